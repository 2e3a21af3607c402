#include "platform/text.h"

#include <gtest/gtest.h>

namespace kelpics::text {
namespace {

TEST(Text, Utf8ValidityAndCounting) {
    EXPECT_TRUE(IsValidUtf8("abc \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));              // truncated
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_EQ(Length("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(Left("a\xC3\xA4\xE2\x82\xAC", 2), "a\xC3\xA4");
    EXPECT_EQ(Left("ab", 5), "ab");
    EXPECT_EQ(MakeValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, TrimAndCase) {
    EXPECT_EQ(Trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_TRUE(EqualsIgnoreAsciiCase("Project2", "pROJECT2"));
    EXPECT_TRUE(StartsWithIgnoreAsciiCase("HTTPS://x", "https://"));
    EXPECT_EQ(ReplaceAll("a\r\nb\r\n", "\r\n", "\n"), "a\nb\n");
}

TEST(Text, LetterOrDigitUsesUnicodeClasses) {
    EXPECT_TRUE(IsLetterOrDigit(U'a'));
    EXPECT_TRUE(IsLetterOrDigit(U'7'));
    EXPECT_TRUE(IsLetterOrDigit(U'\u00E9'));  // e acute
    EXPECT_TRUE(IsLetterOrDigit(U'\u0416'));  // Cyrillic Zhe
    EXPECT_FALSE(IsLetterOrDigit(U'-'));
    EXPECT_FALSE(IsLetterOrDigit(U'\u2014'));  // em dash
}

TEST(Text, NumberParsing) {
    struct Case { const char* in; std::optional<int32_t> out; } cases[] = {
        {"0", 0}, {"-1", -1}, {"+7", 7}, {" 12", 12}, {"2147483647", 2147483647},
        {"2147483648", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {"1x", std::nullopt}, {"-", std::nullopt}, {"1.5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.in), c.out) << c.in;

    EXPECT_DOUBLE_EQ(*ParseDecimal("0.25"), 0.25);
    EXPECT_DOUBLE_EQ(*ParseDecimal("0,25"), 0.25);
    EXPECT_DOUBLE_EQ(*ParseDecimal(" -1.5e1 "), -15.0);
    EXPECT_FALSE(ParseDecimal("1,2.3"));
    EXPECT_FALSE(ParseDecimal("nan"));
    EXPECT_FALSE(ParseDecimal("x"));
    EXPECT_FALSE(ParseDecimal(""));
}

}  // namespace
}  // namespace kelpics::text
