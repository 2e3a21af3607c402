#pragma once
// The settings, destination and sign-in pages and the page parts they share with the
// new-article and publish forms: the profile box with its details, the proxy block and the
// categories box; and the reading of a submitted proxy block.
#include <string>
#include <string_view>

#include "editor/kelPicsConsts.h"
#include "settings/publisherInfo.h"
#include "settings/proxySettings.h"

namespace kelpics {

// What the password field of the proxy block holds in place of a stored password: the page
// never carries the password itself. Sent back unchanged, it keeps the stored one.
inline constexpr std::string_view kStoredPasswordMark =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// The style rules of the profile box, shared by every page that holds one.
inline constexpr std::string_view kProfileBoxCss =
    ".profile {margin-left: 20px;}.profile a {color: #669; text-decoration: none;}.profile a:visited{color: "
    "#779;}.profile a:hover{color: #66c; background-color: #fff; text-decoration: underline;}.profile "
    "#profile_details {font-size: small;}.profile h3 {font-size: large; color: #333; padding: 5px;}";

std::string ProfileDetails(const TPublisherInfo* profile);
std::string ProfilesBox(const TPublisherLibrary& profiles, const TPublisherInfo* selected);
// With no profile, an unsaved WordPress profile (id -1) stands in for it.
std::string DestinationBlock(TPublisherLibrary& profiles, const TPublisherInfo* profile);
std::string ProxyBlock(const TProxySettings& proxy);
// For a WordPress profile; empty for any other.
// `ticked`: the categories whose boxes come ticked (letter case ignored).
std::string CategoriesBox(const TPublisherInfo* profile, const TStringList* ticked = nullptr);

std::string SettingsPage(TPublisherLibrary& profiles, const TProxySettings& proxy, std::string_view back);
std::string DestinationPage(TPublisherLibrary& profiles, const TPublisherInfo* profile, const TProxySettings& proxy,
                            bool withProxy, std::string_view back);
std::string SignInPage(std::string_view back);

// The proxy fields of a submitted form into the settings; nothing when the form had no proxy
// block ("hdnProxy"). The port falls back to 8080 when it is no number.
void SaveProxyFields(const TCommandQuery& query, TProxySettings& proxy);

}  // namespace kelpics
