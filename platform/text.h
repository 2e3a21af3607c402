#pragma once
// UTF-8 text helpers. Every text of the program is a UTF-8 std::string; where a rule
// counts characters it counts Unicode code points, never bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpics::text {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool IsValidUtf8(std::string_view s);

// Decodes one code point at s[pos]; advances pos. Invalid bytes decode as U+FFFD, one byte each.
char32_t NextCodePoint(std::string_view s, size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);
std::u32string ToUtf32(std::string_view s);
std::string FromUtf32(std::u32string_view s);

// Invalid sequences replaced by U+FFFD.
std::string MakeValidUtf8(std::string_view s);

// Number of code points.
size_t Length(std::string_view s);
// The first n code points (never cuts inside a sequence).
std::string Left(std::string_view s, size_t n);

// Leading and trailing characters up to and including the blank (control characters
// and spaces) removed.
std::string Trim(std::string_view s);
bool IsBlank(std::string_view s);

std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreAsciiCase(std::string_view s, std::string_view prefix);
// Compares code point by code point with every letter folded to lower case (Unicode's
// mapping, as the C library's UTF-8 locale has it): "Ã" (U+00DC) equals "Ã¼" (U+00FC).
// Negative, zero or positive. For ASCII texts the order is that of AsciiLower.
int CompareIgnoreCase(std::string_view a, std::string_view b);
char32_t FoldCase(char32_t cp);

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Every line break CR LF: CR LF to LF first, then every LF to CR LF.
std::string NormalizeLineBreaks(std::string_view s);

// Letter or digit in Unicode's classification (as the C library's UTF-8 locale has it).
bool IsLetterOrDigit(char32_t cp);
bool IsWhiteSpace(char32_t cp);

// A character that shows nothing where it stands and that a name or a note of ours has no use
// for: the zero-width space and joiner, the word joiner (U+2060), the byte-order mark, the soft
// hyphen, the Mongolian vowel separator, the interlinear annotation marks (U+FFF9 to U+FFFB),
// the deprecated format controls (U+206A to U+206F), the tag characters (U+E0000 to U+E007F)
// and the marks that turn the direction of the text (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069). Another program's name or a pasted note can hide text in them, or make
// two names that read alike differ.
bool IsInvisibleFormat(char32_t cp);
// `s` without those characters; everything else, bytes that are not UTF-8 included, as it was.
std::string RemoveInvisible(std::string_view s);

// A 32-bit signed decimal integer: optional blanks before, optional sign, digits, nothing
// after. Anything else (or out of range) gives none.
std::optional<int32_t> ParseInt32(std::string_view s);
std::optional<int64_t> ParseInt64(std::string_view s);

// A decimal number with "." or "," as decimal separator, optional exponent, blanks around
// allowed. Anything else gives none.
std::optional<double> ParseDecimal(std::string_view s);

// Splits an address's "host[:port]" part at the port's colon. An IPv6 literal in brackets
// ("[::1]:8080") keeps its brackets in `host`; `port` is what follows the colon, empty when
// there is none.
void SplitHostPort(std::string_view authority, std::string& host, std::string& port);
// A host as it stands in an address: an IPv6 literal without brackets ("::1") gets them.
std::string UrlHost(std::string_view host);
// An IPv6 literal, with or without brackets.
bool IsIpv6Literal(std::string_view host);

// Upper-case hexadecimal digits of bytes.
std::string HexUpper(std::string_view bytes);

}  // namespace kelpics::text
