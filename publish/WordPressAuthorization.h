#pragma once
// Signing in to a WordPress blog with an application password (WordPress 5.6 and later).
//
// The blog's REST index names its authorization page (authentication > application-passwords >
// endpoints > authorization). The editor opens that page with our app_name and app_id and a
// success_url of a scheme of our own; the user logs in and approves on the blog's page, and
// the blog sends the browser to
//   kelpics-auth://done?state=S&site_url=..&user_login=..&password=..
// or, refused, to the same address with success=false. The view catches that address and never
// loads it; these functions build the page's address and read the address the blog sent.
#include <string>
#include <string_view>

namespace kelpics::wpauth {

inline constexpr std::string_view kScheme = "kelpics-auth";
inline constexpr std::string_view kAppName = "KelPics Editor";
// Ours for good: WordPress lists the passwords it made for us under this id.
inline constexpr std::string_view kAppId = "3f6b2c1e-8d47-4a59-9e0b-7c21d5a8f604";
// Addresses longer than this are not read.
inline constexpr size_t kMaxCallbackBytes = 4096;
// WordPress's user_login is at most 60 characters.
inline constexpr size_t kMaxUserLoginBytes = 60;

// The blog's authorization page with our parameters. `state` (NewState) goes into
// success_url and reject_url so that an answer is matched to this sign-in. Empty when the
// endpoint is not an https address (WordPress offers the page over http only on a local
// development site; this editor signs in over https only).
std::string AuthorizationPageUrl(std::string_view authorizationEndpoint, std::string_view state);
// 32 random lower-case hexadecimal digits.
std::string NewState();
// The origin ("https://host[:port]", host in lower case, the default port left out) of an
// http or https address; empty for anything else.
std::string OriginOf(std::string_view url);

enum class TOutcome { Approved, Refused, Invalid };

struct TCallback {
    TOutcome outcome = TOutcome::Invalid;
    std::string userLogin;
    std::string password;  // the application password, 24 letters and digits
    // For Invalid: why, in words that never quote the values.
    std::string problem;
};

// Reads the address the blog sent. Approved only when: the address is ours
// (kelpics-auth://done), no longer than kMaxCallbackBytes, each parameter once, the state is
// `expectedState`, site_url has the origin `blogOrigin`, user_login is 1 to 60 bytes of UTF-8
// without control characters, and password is an application password as WordPress sends it (24 letters and
// digits, plain or as six groups of four with one blank between them). success=false (with
// the right state) is Refused; anything else is Invalid.
TCallback ReadCallback(std::string_view address, std::string_view expectedState, std::string_view blogOrigin);

// An application password as the blog shows it ("abcd EFGH 1234 ...": 24 letters and
// digits, blanks anywhere ignored): true and the 24 characters in `out`; false otherwise
// (out emptied).
bool NormalizeApplicationPassword(std::string_view typed, std::string& out);

// Percent-decodes a query value ('+' is a blank). False on a malformed escape.
bool DecodeQueryValue(std::string_view text, std::string& out);

}  // namespace kelpics::wpauth
