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
    EXPECT_EQ(MakeValidUtf8("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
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

// Every character that shows nothing is taken out, at each end of its range, wherever it stands;
// the characters beside them (those that show, bytes that are not UTF-8) stay as they were.
TEST(Text, InvisibleCharactersAreRemoved) {
    const char32_t invisible[] = {0x200B, 0x200D, 0xFEFF, 0x2060, 0x00AD,  0x180E,  0xFFF9,  0xFFFA,
                                  0xFFFB, 0x206A, 0x206D, 0x206F, 0xE0000, 0xE0001, 0xE0041, 0xE007F,
                                  0x061C, 0x200E, 0x200F, 0x202A, 0x202E,  0x2066,  0x2069};
    for (const char32_t cp : invisible) {
        SCOPED_TRACE(static_cast<uint32_t>(cp));
        std::string c;
        AppendUtf8(c, cp);
        EXPECT_TRUE(IsInvisibleFormat(cp));
        EXPECT_EQ(RemoveInvisible(c + "Sa" + c + c + "ve" + c), "Save");
        EXPECT_EQ(RemoveInvisible(c), "");
    }
    // Their neighbours show (or join letters where a script needs it) and are kept.
    const char32_t shown[] = {0x00AC, 0x00AE, 0x180D, 0x180F, 0x200A,  0x200C,  0x2010,  0x205F, 0x2070, 0xFEFE,
                              0xFF00, 0xFFF8, 0xFFFC, 0xFFFD, 0xDFFFF, 0xE0080, 0xE0100, U'a',   U' '};
    for (const char32_t cp : shown) {
        SCOPED_TRACE(static_cast<uint32_t>(cp));
        std::string c;
        AppendUtf8(c, cp);
        EXPECT_FALSE(IsInvisibleFormat(cp));
        EXPECT_EQ(RemoveInvisible("x" + c + "y"), "x" + c + "y");
    }
    EXPECT_EQ(RemoveInvisible("a\xFF\xE2\x80\x8B"
                              "b\xC3"),
              "a\xFF"
              "b\xC3");
    // A tag sequence (U+E0001, tag letters, U+E007F) hides a whole text in a name.
    EXPECT_EQ(RemoveInvisible("OK\xF3\xA0\x80\x81\xF3\xA0\x81\x88\xF3\xA0\x81\x89\xF3\xA0\x81\xBF"), "OK");
}

TEST(Text, NumberParsing) {
    struct Case {
        const char* in;
        std::optional<int32_t> out;
    } cases[] = {
        {"0", 0},
        {"-1", -1},
        {"+7", 7},
        {" 12", 12},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1x", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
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
