#include "platform/stringList.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/text.h"

namespace kelpics {

int TStringList::Compare(std::string_view a, std::string_view b) const {
    if (caseSensitive_) return a.compare(b);
    return text::CompareIgnoreCase(a, b);
}

bool TStringList::Find(std::string_view s, int& index) const {
    int lo = 0;
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(items_[static_cast<size_t>(mid)], s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

void TStringList::SetSorted(bool sorted) {
    if (sorted && !sorted_) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool cs) {
    caseSensitive_ = cs;
    if (sorted_) Sort();
}

int TStringList::Add(const std::string& s) {
    if (!sorted_) {
        items_.push_back(s);
        return Count() - 1;
    }
    int index = 0;
    if (Find(s, index)) {
        if (duplicates_ == TDuplicates::dupIgnore) return index;
        if (duplicates_ == TDuplicates::dupError) throw Exception("String list does not allow duplicates");
    }
    items_.insert(items_.begin() + index, s);
    return index;
}

void TStringList::AddStrings(const std::vector<std::string>& texts) {
    if (!sorted_) {
        items_.insert(items_.end(), texts.begin(), texts.end());
        return;
    }
    if (duplicates_ == TDuplicates::dupAccept) {
        // Equal texts go in front of the ones already there, one by one.
        for (const auto& t : texts) Add(t);
        return;
    }
    // The list's own items first, then the new ones in their order: a stable sort keeps the
    // first of equal texts in front, which is the one Add keeps.
    items_.insert(items_.end(), texts.begin(), texts.end());
    Sort();
    auto same = [this](const std::string& a, const std::string& b) { return Compare(a, b) == 0; };
    items_.erase(std::unique(items_.begin(), items_.end(), same), items_.end());
}

void TStringList::Insert(int index, const std::string& s) {
    if (sorted_) throw Exception("Operation not allowed on sorted list");
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(std::string_view s) const {
    if (sorted_) {
        int index = 0;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(items_[static_cast<size_t>(i)], s) == 0) return i;
    return -1;
}

std::string TStringList::Text() const {
    std::string out;
    for (const auto& s : items_) {
        out += s;
        out += "\r\n";
    }
    return out;
}

}  // namespace kelpics
