#pragma once
// The command addresses of the generated pages: every link and form of a page the program
// writes navigates to an address of the private "kelpics://" scheme, which the window
// recognises by this fixed table, parses and cancels.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpics {

// The command numbers, equal to their place in the table.
enum TKelPicsCommand : uint8_t {
    kcNotRegistered = 0,
    kcWebOpen,
    kcStart,
    kcLogin,
    kcLogout,
    kcSignup,
    kcSettings,
    kcSaveSettings,
    kcNew,
    kcShow,
    kcProject,
    kcProjectRename,
    kcDeleteProject,
    kcProjectDestination,
    kcPublish,
    kcPublishStart,
    kcPublishRetry,
    kcPreview,
    kcHidePreview,
    kcClipboard,
    kcProfileNew,
    kcProfileChanged,
    kcProfileEdit,
    kcProfileDelete,
    kcProfileChoose,
    kcProfileCategoryNew,
    kcProfileCategoriesLoad,
    kcLayoutChanged,
};

struct TRegisteredUrlMap {
    uint8_t Command;
    const char* Url;
};

inline constexpr int kRegisteredUrlCount = 28;
// Entry 0 ("not registered") is the result for every address no other entry begins.
extern const std::array<TRegisteredUrlMap, kRegisteredUrlCount> RegisteredUrls;

// The query of one navigation: name=value items in their order.
class TCommandQuery {
public:
    void Clear() { items_.clear(); }
    void Add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

    // The value of the first item of that name; empty when there is none.
    std::string Value(std::string_view name) const;
    // A parameter is present when its value is not empty.
    bool Has(std::string_view name) const { return !Value(name).empty(); }
    // The value as a decimal integer; -1 when it is none.
    int Number(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// The command whose table address `url` begins with (compared with case), 0 for none; the
// query is filled from what follows that address.
int ParseCommandUrl(std::string_view url, TCommandQuery& query);
// Fills the query from the text after the command's address: the part after the first "?"
// (the whole text without one), split at "&"; blanks and control characters before an item
// are skipped and end it; an item with a name gets its value URL-decoded once.
void ParseQuery(std::string_view text, TCommandQuery& query);
// The navigations a view loads itself instead of running a command: "about:blank", "res://"
// addresses, and "C:" ones (the program's own files, as the pages name them).
bool IsOwnLoad(std::string_view url);

}  // namespace kelpics
