#pragma once
// Private data in a screen's text: the rules that find what a writer may not mean to publish
// (e-mail and network addresses, access tokens and keys, card numbers, IBANs, the user's own
// login, home folder and host name), all in one table. A rule reads one line of text and gives
// the byte ranges it finds; the words' boxes then give the places in the picture, which the
// editor proposes as redaction areas. GUI-free and independent of the recogniser.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpics {

enum class TPrivateKind {
    EmailAddress,
    AddressWithPassword,
    Ipv4Address,
    Ipv6Address,
    PrivateKey,
    AccessToken,
    Secret,
    CardNumber,
    Iban,
    HomeFolder,
    LoginName,
    HostName,
};

// The kind's name as the window and the tool show it: "e-mail address", "access token", ...
const char* PrivateKindName(TPrivateKind kind);

// What is the user's own: login name, home folder and the machine's host name.
struct TOwnAccount {
    std::string Login;
    std::string Home;
    std::string Host;
    // From the account database (the process's real user) and gethostname.
    static TOwnAccount FromSystem();
};

// A byte range [Begin, End) of a text.
struct TTextSpan {
    size_t Begin = 0;
    size_t End = 0;
    bool operator==(const TTextSpan&) const = default;
};

struct TPrivateDataRule {
    TPrivateKind Kind;
    std::function<std::vector<TTextSpan>(std::string_view line, const TOwnAccount& own)> Find;
};

// Every rule, the more specific first (a token's known form before a secret after "token").
const std::vector<TPrivateDataRule>& PrivateDataRules();

struct TTextFinding {
    TPrivateKind Kind;
    TTextSpan Span;
    bool operator==(const TTextFinding&) const = default;
};

// All rules over one text, in text order; where findings overlap, the longer one is kept (on
// equal length the one of the earlier rule).
std::vector<TTextFinding> FindPrivateText(std::string_view text, const TOwnAccount& own);

// The checks the rules use, for the tests and the benchmark.
bool LuhnValid(std::string_view digits);           // digits only
bool IbanCheckDigitsValid(std::string_view iban);  // letters and digits, no spaces
// A value that looks random: long enough, with letters and digits (or signs) mixed and
// few repeats, unlike a word such as "required" or "********".
bool LooksRandom(std::string_view value, size_t minLength);

// The shown form of a finding's text: its middle replaced by "*" (a quarter of its
// characters, at most four, kept at each end; a text of fewer than four characters all "*").
std::string MaskMiddle(std::string_view text);

// ---- Findings in recognised words ------------------------------------------------------------

// A recognised word and its box in picture pixels.
struct TOcrWord {
    std::string Text;
    int X = 0, Y = 0, W = 0, H = 0;
    int Confidence = 0;  // 0..100
    bool operator==(const TOcrWord&) const = default;
};

struct TOcrLine {
    std::vector<TOcrWord> Words;
    bool operator==(const TOcrLine&) const = default;
};

// A screen's recognised text: its lines in reading order.
struct TOcrText {
    int Width = 0, Height = 0;  // of the picture read
    std::vector<TOcrLine> Lines;
    bool operator==(const TOcrText&) const = default;
    // The text, one line a line, words separated by one space.
    std::string PlainText() const;
};

// A finding in the picture: its kind, the box (picture pixels) covering the words it lies
// in, and the text found.
struct TPrivateFinding {
    TPrivateKind Kind;
    int X = 0, Y = 0, W = 0, H = 0;
    std::string Text;
    bool operator==(const TPrivateFinding&) const = default;
};

// The rules over every line (words joined by one space). A private key's block reaches from
// its BEGIN line to its END line (or, without one, the next 60 lines). Boxes are grown by a
// margin of a fifth of the line's height, held to the picture.
std::vector<TPrivateFinding> FindPrivateData(const TOcrText& text, const TOwnAccount& own);

}  // namespace kelpics
