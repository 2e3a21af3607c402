// Fuzz target: the address helpers of the blog client and of the pages. The input is an end
// point address, optionally followed by a line feed and a home page address.
//   - SplitAddress: nothing thrown but kelpics::Exception; the host holds no "/" (and is empty
//     without "://"); the path begins and ends with "/"; the document holds no "/".
//   - TWordPressClient::SetEndPoint: throws kelpics::Exception when both addresses are empty
//     and nothing else ever; the host holds no "/"; the end point path begins with "/" and,
//     taken from the home page, ends with "xmlrpc.php"; TLS for "https" with no port gives 443.
//   - NormalizeHttpUrl: empty exactly for a blank text, else beginning with "http://" or
//     "https://", splitting with that scheme, and unchanged when normalized again.
//   - UrlEncode / UrlDecode: the encoding holds letters, digits, "+" and "%XX" only and
//     decodes back to well-formed UTF-8 without NUL; a decoding is empty or well-formed UTF-8.
//   - PathToUrlPath / UrlPathToPath: no "\" and no ":" in the address; a path without "\" and
//     "|" comes back.
// With KELPICS_FUZZ_PORT_DIGITS=1 in the environment the port SplitAddress gives must also be
// all digits or empty (and SetEndPoint's port 0..65535).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/text.h"
#include "publish/MetaWeblogClient.h"
#include "render/kelPicsUtils.h"

namespace {

bool strictPort = false;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "addressSplitter_fuzz: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsHexUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void CheckSplit(const std::string& address) {
    kelpics::TParsedAddress a;
    try {
        a = kelpics::SplitAddress(address);
    } catch (const kelpics::Exception&) {
        return;
    }
    if (a.host.find('/') != std::string::npos) Fail("host with \"/\"", address);
    if (address.find("://") == std::string::npos && !a.host.empty()) Fail("host without \"://\"", address);
    if (a.path.empty() || a.path.front() != '/' || a.path.back() != '/') Fail("path not within \"/\"", address);
    if (a.document.find('/') != std::string::npos) Fail("document with \"/\"", address);
    if (strictPort && !AllDigits(a.port)) Fail("port not all digits", address);
}

void CheckEndPoint(const std::string& endPoint, const std::string& homePage) {
    kelpics::TWordPressClient client;
    try {
        client.SetEndPoint(endPoint, homePage);
    } catch (const kelpics::Exception&) {
        return;  // refused; with both addresses empty it must be
    }
    if (endPoint.empty() && homePage.empty()) Fail("no address accepted", "");
    const std::string& address = endPoint.empty() ? homePage : endPoint;
    if (client.Host.find('/') != std::string::npos) Fail("end point host with \"/\"", address);
    if (client.EndPointPath.empty() || client.EndPointPath.front() != '/') Fail("end point path", address);
    if (endPoint.empty() && !client.EndPointPath.ends_with("xmlrpc.php")) Fail("home page end point", address);
    kelpics::TParsedAddress parts;
    try {
        parts = kelpics::SplitAddress(address);
    } catch (const kelpics::Exception&) {
        return;
    }
    if (client.UseTls != kelpics::text::EqualsIgnoreAsciiCase(parts.scheme, "https")) Fail("TLS", address);
    if (parts.port.empty() && client.Port != (client.UseTls ? 443 : 80)) Fail("default port", address);
    if (strictPort && (client.Port < 0 || client.Port > 65535)) Fail("port out of range", address);
}

void CheckNormalize(std::string_view text) {
    const std::string url = kelpics::NormalizeHttpUrl(text);
    if (kelpics::text::Trim(text).empty()) {
        if (!url.empty()) Fail("blank address normalized", text);
        return;
    }
    if (!kelpics::text::StartsWithIgnoreAsciiCase(url, "http://") &&
        !kelpics::text::StartsWithIgnoreAsciiCase(url, "https://"))
        Fail("normalized address without http", url);
    if (kelpics::NormalizeHttpUrl(url) != url) Fail("normalizing twice changes the address", url);
    try {
        const auto parts = kelpics::SplitAddress(url);
        if (!kelpics::text::EqualsIgnoreAsciiCase(parts.scheme, "http") &&
            !kelpics::text::EqualsIgnoreAsciiCase(parts.scheme, "https"))
            Fail("normalized address splits to another scheme", url);
    } catch (const kelpics::Exception&) {
    }
}

void CheckEncoding(std::string_view text) {
    const std::string encoded = kelpics::UrlEncode(text);
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+') continue;
        if (c != '%' || i + 2 >= encoded.size() || !IsHexUpper(encoded[i + 1]) || !IsHexUpper(encoded[i + 2]))
            Fail("encoded text with a stray character", encoded);
        i += 2;
    }
    if (kelpics::WebOpenUrl(text) != "kelpics://web_open/?url=" + encoded) Fail("web open address", text);
    const std::string decoded = kelpics::UrlDecode(encoded);
    const bool roundTrips = kelpics::text::IsValidUtf8(text) && text.find('\0') == std::string_view::npos;
    if (roundTrips && decoded != text) Fail("encoding does not decode back", text);
    if (!roundTrips && !decoded.empty() && !kelpics::text::IsValidUtf8(decoded)) Fail("decoding", text);

    const std::string plain = kelpics::UrlDecode(text);
    if (!plain.empty() && !kelpics::text::IsValidUtf8(plain)) Fail("decoding not UTF-8", text);
}

void CheckPaths(std::string_view path) {
    const std::string url = kelpics::PathToUrlPath(path);
    if (url.find_first_of("\\:") != std::string::npos) Fail("path address with \"\\\" or \":\"", url);
    if (path.find_first_of("\\|") == std::string_view::npos && kelpics::UrlPathToPath(url) != path)
        Fail("path does not come back", path);
    (void)kelpics::ShowUrl(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* strict = std::getenv("KELPICS_FUZZ_PORT_DIGITS");
    strictPort = strict && std::string_view(strict) == "1";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lf = input.find('\n');
    const std::string endPoint = input.substr(0, lf);
    const std::string homePage = lf == std::string::npos ? std::string() : input.substr(lf + 1);

    CheckSplit(input);
    CheckSplit(endPoint);
    CheckSplit(homePage);
    CheckEndPoint(endPoint, homePage);
    CheckEndPoint(std::string(), endPoint);
    CheckNormalize(endPoint);
    CheckNormalize(homePage);
    CheckEncoding(input);
    CheckPaths(endPoint);
    return 0;
}
