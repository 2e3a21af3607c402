/*
 * Matches a navigation address against the command table and splits what follows into name=value
 * items. ParseCommandUrl finds the command and hands the rest to ParseQuery, whose TCommandQuery
 * the window then reads by name with Value, Has and Number.
 */
#include "editor/kelPicsConsts.h"

#include "platform/text.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

// The entries follow the enum's order, each at the place equal to its command number.
const std::array<TRegisteredUrlMap, kRegisteredUrlCount> RegisteredUrls = {{
    {kcNotRegistered, "not registered"},
    {kcWebOpen, "kelpics://web_open/"},
    {kcStart, "kelpics://start/"},
    {kcLogin, "kelpics://login/"},
    {kcLogout, "kelpics://logout/"},
    {kcSignup, "kelpics://signup/"},
    {kcSettings, "kelpics://settings/"},
    {kcSaveSettings, "kelpics://save_settings/"},
    {kcNew, "kelpics://new/"},
    {kcShow, "kelpics://show/"},
    {kcProject, "kelpics://project/"},
    {kcProjectRename, "kelpics://project_rename/"},
    {kcDeleteProject, "kelpics://delete_project/"},
    {kcProjectDestination, "kelpics://project_destination/"},
    {kcPublish, "kelpics://publish/"},
    {kcPublishStart, "kelpics://publish_start/"},
    {kcPublishRetry, "kelpics://publish_retry/"},
    {kcPreview, "kelpics://preview/"},
    {kcHidePreview, "kelpics://hide_preview/"},
    {kcClipboard, "kelpics://clipboard/"},
    {kcProfileNew, "kelpics://profile_new/"},
    {kcProfileChanged, "kelpics://profile_changed/"},
    {kcProfileEdit, "kelpics://profile_edit/"},
    {kcProfileDelete, "kelpics://profile_delete/"},
    {kcProfileChoose, "kelpics://profile_choose/"},
    {kcProfileCategoryNew, "kelpics://profile_category_new/"},
    {kcProfileCategoriesLoad, "kelpics://profile_categories_load/"},
    {kcLayoutChanged, "kelpics://layout_changed"},
}};

namespace {
// A blank or a control character: neither occurs in an encoded query.
bool IsBlankOrControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
}
}  // namespace

// Linear search; a repeated name answers with its first value.
std::string TCommandQuery::Value(std::string_view name) const {
    for (const auto& [n, v] : items_)
        if (n == name) return v;
    return {};
}

// An absent item and an empty value both give -1, since Value returns an empty string for each.
int TCommandQuery::Number(std::string_view name) const { return text::ParseInt32(Value(name)).value_or(-1); }

void ParseQuery(std::string_view text, TCommandQuery& query) {
    query.Clear();
    const size_t question = text.find('?');
    // Without a "?" the whole text is the query: "a=1" and "x?a=1" give the same item.
    std::string_view rest = question == std::string_view::npos ? text : text.substr(question + 1);
    if (rest.empty()) return;
    while (true) {
        const size_t amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        size_t start = 0;
        while (start < item.size() && IsBlankOrControl(item[start])) ++start;
        size_t end = start;
        while (end < item.size() && !IsBlankOrControl(item[end])) ++end;
        item = item.substr(start, end - start);
        const size_t equals = item.find('=');
        std::string name(item.substr(0, equals));
        std::string value = equals == std::string_view::npos ? std::string() : std::string(item.substr(equals + 1));
        // "flag" gives the name "flag" and an empty value, which Has reports as absent; an item
        // without a name, such as "=x", is still added, its value left undecoded.
        if (!name.empty()) value = UrlDecode(value);
        query.Add(std::move(name), std::move(value));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
}

int ParseCommandUrl(std::string_view url, TCommandQuery& query) {
    // No entry stops the loop; the query is refilled for each match, so the last matching entry
    // decides both the command and the query.
    int command = kcNotRegistered;
    for (const auto& entry : RegisteredUrls) {
        const std::string_view prefix = entry.Url;
        if (url.substr(0, prefix.size()) == prefix) {
            command = entry.Command;
            ParseQuery(url.substr(prefix.size()), query);
        }
    }
    return command;
}

bool IsOwnLoad(std::string_view url) { return url == "about:blank" || url.starts_with("res://") || url.starts_with("C:"); }

}  // namespace kelpics
