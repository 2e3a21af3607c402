// The sign-in with an application password: the authorization page's address and the strict
// reading of the address the blog sends back, crafted answers included.
#include "publish/WordPressAuthorization.h"

#include <gtest/gtest.h>

namespace kelpics::wpauth {
namespace {

constexpr const char* kState = "0123456789abcdef0123456789abcdef";
constexpr const char* kOrigin = "https://127.0.0.1:18443";
constexpr const char* kPassword = "AbCdEfGhIjKlMnOpQrStUvWx";

std::string Answer(const std::string& query) { return "kelpics-auth://done?" + query; }
std::string Good(const std::string& extra = {}) {
    return Answer(std::string("state=") + kState +
                  "&site_url=https%3A%2F%2F127.0.0.1%3A18443&user_login=writer&password=" + kPassword + extra);
}

// AuthorizationPageUrl appends a fixed app name and app id to the given page address, then two
// return addresses that each carry the state.
TEST(WordPressAuthorization, PageAddressCarriesOurNameIdAndReturnAddresses) {
    // The host keeps the letter case it was given, and nothing is lowered or rewritten; only the
    // query is added.
    const std::string url = AuthorizationPageUrl("https://Blog.Example/wp-admin/authorize-application.php", kState);
    // The return addresses are percent-encoded whole, so the state and the '&' of the reject
    // address reach WordPress as parts of one value. The reject address adds success=false, which
    // ReadCallback later takes as a refusal.
    EXPECT_EQ(url,
              "https://Blog.Example/wp-admin/authorize-application.php?app_name=KelPics%20Editor"
              "&app_id=3f6b2c1e-8d47-4a59-9e0b-7c21d5a8f604"
              "&success_url=kelpics-auth%3A%2F%2Fdone%3Fstate%3D0123456789abcdef0123456789abcdef"
              "&reject_url=kelpics-auth%3A%2F%2Fdone%3Fstate%3D0123456789abcdef0123456789abcdef%26success%3Dfalse");
    // A page address that already has a query (a site without pretty permalinks) gets '&'.
    EXPECT_NE(AuthorizationPageUrl("https://b.example/?page=auth", kState).find("?page=auth&app_name="), std::string::npos);
    // Each of these gives an empty string instead of a page address: plain http, another scheme,
    // empty input, user info, an empty host and a fragment.
    for (const char* refused : {"http://blog.example/wp-admin/authorize-application.php", "ftp://x/", "",
                                "https://user@blog.example/", "https:///nohost", "https://b.example/#frag"})
        EXPECT_EQ(AuthorizationPageUrl(refused, kState), "") << refused;
    // Each call makes a fresh state, so a sign-in can tell its own answer from an earlier one's.
    EXPECT_NE(NewState(), NewState());
    EXPECT_EQ(NewState().size(), 32u);
}

TEST(WordPressAuthorization, OriginOfAddresses) {
    // OriginOf lowers the scheme and host, drops a default port (443 for https, 80 for http), and
    // cuts whatever follows the host. User info, a scheme other than http or https, a missing
    // scheme or a blank in the host all give an empty origin.
    const std::pair<const char*, const char*> cases[] = {
        {"https://127.0.0.1:18443/wp", "https://127.0.0.1:18443"},
        {"HTTPS://Blog.Example:443/", "https://blog.example"},
        {"http://blog.example:80?x", "http://blog.example"},
        {"https://blog.example#a", "https://blog.example"},
        {"https://evil@blog.example/", ""},
        {"javascript://blog.example/", ""},
        {"blog.example", ""},
        {"https://bl og.example/", ""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(OriginOf(url), origin) << url;
}

TEST(WordPressAuthorization, ApprovalGivesTheUserAndThePassword) {
    // With the expected state and origin, each value of the query comes back decoded.
    const TCallback got = ReadCallback(Good(), kState, kOrigin);
    ASSERT_EQ(got.outcome, TOutcome::Approved) << got.problem;
    EXPECT_EQ(got.userLogin, "writer");
    EXPECT_EQ(got.password, kPassword);
    // As WordPress writes it: after a '/', the site's own path, encoded user names.
    const TCallback other =
        ReadCallback(std::string("kelpics-auth://done/?state=") + kState +
                         "&site_url=https%3A%2F%2F127.0.0.1%3A18443%2Fblog&user_login=J%C3%BCrgen+K&password=" + kPassword,
                     kState, kOrigin);
    // Neither the slash after done nor the path in site_url stops the approval, because only
    // site_url's origin is compared with kOrigin.
    ASSERT_EQ(other.outcome, TOutcome::Approved) << other.problem;
    // The decoder reads %C3%BC as its two UTF-8 bytes and '+' as a blank, as form encoding does.
    EXPECT_EQ(other.userLogin, "J\xC3\xBCrgen K");
    // WordPress 6.1 sends the password in groups of four (blanks as %20 or '+').
    for (const char* grouped : {"AbCd%20EfGh%20IjKl%20MnOp%20QrSt%20UvWx", "AbCd+EfGh+IjKl+MnOp+QrSt+UvWx"}) {
        // Blanks are allowed only between groups of four, one at a time, either encoded or as '+'.
        // They are removed, so the password read back equals kPassword.
        const TCallback got =
            ReadCallback(std::string("kelpics-auth://done?state=") + kState +
                             "&site_url=https%3A%2F%2F127.0.0.1%3A18443&user_login=admin&password=" + grouped,
                         kState, kOrigin);
        ASSERT_EQ(got.outcome, TOutcome::Approved) << grouped << ": " << got.problem;
        EXPECT_EQ(got.password, kPassword);
    }
}

TEST(WordPressAuthorization, RefusalLeavesNothingToTake) {
    // A refusal carries only the state and success=false. Its outcome is Refused, not Invalid, and
    // it yields neither user nor password.
    const TCallback got = ReadCallback(Answer(std::string("state=") + kState + "&success=false"), kState, kOrigin);
    EXPECT_EQ(got.outcome, TOutcome::Refused);
    EXPECT_EQ(got.userLogin, "");
    EXPECT_EQ(got.password, "");
}

// Crafted answers: each is refused, and its problem text never quotes what it carried.
TEST(WordPressAuthorization, CraftedAnswersAreRefused) {
    const std::string s = std::string("state=") + kState;
    const std::string site = "&site_url=https%3A%2F%2F127.0.0.1%3A18443";
    const std::string pw = std::string("&password=") + kPassword;
    // Each case departs from a valid approval in one way: a field is missing, duplicated,
    // conflicting, out of range or badly encoded.
    const std::pair<std::string, const char*> cases[] = {
        {Answer(site + "&user_login=writer" + pw), "no state"},
        {Answer("state=ffffffffffffffffffffffffffffffff" + site + "&user_login=writer" + pw), "another sign-in's state"},
        {Answer(s + "&user_login=writer" + pw), "no site_url"},
        {Answer(s + "&site_url=https%3A%2F%2Fevil.example" + "&user_login=writer" + pw), "another site"},
        {Answer(s + "&site_url=http%3A%2F%2F127.0.0.1%3A18443" + "&user_login=writer" + pw), "http of the same host"},
        {Answer(s + "&site_url=https%3A%2F%2F127.0.0.1%3A18443%40evil.example" + "&user_login=writer" + pw), "user info"},
        {Answer(s + site + pw), "no user"},
        {Answer(s + site + "&user_login=" + pw), "empty user"},
        {Answer(s + site + "&user_login=" + std::string(61, 'a') + pw), "user of 61 bytes"},
        {Answer(s + site + "&user_login=wri%0Ater" + pw), "line feed in the user"},
        {Answer(s + site + "&user_login=wri%00ter" + pw), "NUL in the user"},
        {Answer(s + site + "&user_login=wri%7Fter" + pw), "DEL in the user"},
        {Answer(s + site + "&user_login=%C3%28" + pw), "not UTF-8"},
        {Answer(s + site + "&user_login=writer"), "no password"},
        {Answer(s + site + "&user_login=writer&password="), "empty password"},
        {Answer(s + site + "&user_login=writer&password=AbCdEfGhIjKlMnOpQrStUvW"), "23 characters"},
        {Answer(s + site + "&user_login=writer&password=AbCdEfGhIjKlMnOpQrStUvWxY"), "25 characters"},
        {Answer(s + site + "&user_login=writer&password=AbCdE+fGh+IjKl+MnOp+QrSt+UvWx"), "blanks out of place"},
        {Answer(s + site + "&user_login=writer&password=AbCd++EfGh+IjKl+MnOp+QrSt+UvW"), "two blanks"},
        {Answer(s + site + "&user_login=writer&password=+AbCd+EfGh+IjKl+MnOp+QrSt+UvWx"), "leading blank"},
        {Answer(s + site + "&user_login=writer&password=AbCdEfGhIjKlMnOpQrStUv%0A"), "control character"},
        {Answer(s + site + "&user_login=writer&password=AbCdEfGhIjKlMnOpQrStUv%2"), "broken escape"},
        {Good("&user_login=admin"), "user named twice"},
        {Good("&password=ZZZZZZZZZZZZZZZZZZZZZZZZ"), "password named twice"},
        {Good("&success=false"), "refusal with a password"},
        {Good("&success=true"), "success other than false"},
        {Good("&pad=" + std::string(kMaxCallbackBytes, 'x')), "huge"},
        {"kelpics-auth://other?" + s + site + "&user_login=writer" + pw, "another address of our scheme"},
        {"https://127.0.0.1:18443/?" + s + site + "&user_login=writer" + pw, "not our scheme"},
        {"kelpics-auth://done", "no values"},
    };
    // For every crafted answer the outcome is Invalid and both credentials stay empty. The problem
    // text says why without repeating the password or user name the answer carried.
    for (const auto& [address, what] : cases) {
        const TCallback got = ReadCallback(address, kState, kOrigin);
        EXPECT_EQ(got.outcome, TOutcome::Invalid) << what;
        EXPECT_EQ(got.password, "") << what;
        EXPECT_EQ(got.userLogin, "") << what;
        EXPECT_FALSE(got.problem.empty()) << what;
        EXPECT_EQ(got.problem.find(kPassword), std::string::npos) << what;
        EXPECT_EQ(got.problem.find("writer"), std::string::npos) << what;
    }
    // No state expected (none was made) or no origin known: never approved.
    EXPECT_EQ(ReadCallback(Good(), "", kOrigin).outcome, TOutcome::Invalid);
    EXPECT_EQ(ReadCallback(Good(), kState, "").outcome, TOutcome::Invalid);
}

TEST(WordPressAuthorization, PastedApplicationPasswords) {
    // Blanks between groups and around the whole are dropped. A wrong length, dashes or a tab make
    // the normalization fail.
    const std::pair<const char*, const char*> cases[] = {
        {"AbCd EfGh IjKl MnOp QrSt UvWx", kPassword},
        {"  AbCdEfGhIjKlMnOpQrStUvWx ", kPassword},
        {"AbCd EfGh IjKl MnOp QrSt UvW", ""},
        {"AbCd EfGh IjKl MnOp QrSt UvWx Y", ""},
        {"AbCd-EfGh-IjKl-MnOp-QrSt-UvWx", ""},
        {"AbCd\tEfGh IjKl MnOp QrSt UvWx", ""},
        {"", ""},
    };
    for (const auto& [typed, expected] : cases) {
        // out starts non-empty, so the check shows that a failure leaves it empty rather than
        // keeping what it held.
        std::string out = "previous";
        // The result is true exactly for the cases where a non-empty password is expected.
        EXPECT_EQ(NormalizeApplicationPassword(typed, out), *expected != '\0') << typed;
        EXPECT_EQ(out, expected) << typed;
    }
}

}  // namespace
}  // namespace kelpics::wpauth
