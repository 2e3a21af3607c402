#pragma once
// A list of texts with the usual string-list settings: kept sorted or in insertion order,
// duplicates accepted, ignored or refused (only a sorted list checks), compared with or
// without regard to letter case (every Unicode letter, not only ASCII).
#include <string>
#include <string_view>
#include <vector>

namespace kelpics {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool cs);

    // Adds a text and returns its index. A sorted list that ignores duplicates returns the
    // index of the text already there; one that refuses them throws kelpics::Exception.
    int Add(const std::string& s);
    // Adds many texts as Add would one by one (a list that refuses duplicates keeps the first
    // and drops the rest instead of throwing), in O(n log n) for a sorted list.
    void AddStrings(const std::vector<std::string>& texts);
    void Insert(int index, const std::string& s);  // unsorted lists only
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOf(std::string_view s) const;  // -1 when absent

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Items() const { return items_; }
    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

    // The items joined by CR LF, as the classic Text property gives them (with a final CR LF).
    std::string Text() const;

    friend bool operator==(const TStringList& a, const TStringList& b) { return a.items_ == b.items_; }

private:
    int Compare(std::string_view a, std::string_view b) const;
    // Position where s belongs in a sorted list, and whether an equal item is there.
    bool Find(std::string_view s, int& index) const;
    void Sort();

    std::vector<std::string> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

}  // namespace kelpics
