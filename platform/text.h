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

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Every line break CR LF: CR LF to LF first, then every LF to CR LF.
std::string NormalizeLineBreaks(std::string_view s);

// Letter or digit in Unicode's classification (as the C library's UTF-8 locale has it).
bool IsLetterOrDigit(char32_t cp);
bool IsWhiteSpace(char32_t cp);

// A 32-bit signed decimal integer: optional blanks before, optional sign, digits, nothing
// after. Anything else (or out of range) gives none.
std::optional<int32_t> ParseInt32(std::string_view s);
std::optional<int64_t> ParseInt64(std::string_view s);

// A decimal number with "." or "," as decimal separator, optional exponent, blanks around
// allowed. Anything else gives none.
std::optional<double> ParseDecimal(std::string_view s);

// Upper-case hexadecimal digits of bytes.
std::string HexUpper(std::string_view bytes);

}  // namespace kelpics::text
