/*
 * Tests the new-category dialog. Ask shows the dialog through a callback that returns true for OK.
 * When OK was enabled, Ask copies the edit's text, blanks included, into the caller's string and
 * returns true. Unlike the login dialog, a single blank is enough to enable OK. The text stays in
 * the dialog from one Ask to the next.
 */
#include "dialogs/newCategoryDialog.h"

#include <gtest/gtest.h>

namespace kelpics {
namespace {

TEST(NewCategoryDialog, OkNeedsAnyTextBlanksIncluded) {
    struct Case {
        const char* text;
        bool enabled;
    } cases[] = {{"", false}, {" ", true}, {"News", true}};
    TNewCategoryDialog dlg;
    EXPECT_FALSE(dlg.OkEnabled());
    for (const auto& c : cases) {
        dlg.SetText(c.text);
        EXPECT_EQ(dlg.OkEnabled(), c.enabled) << "'" << c.text << "'";
    }
}

// The second Ask is cancelled: it shows the text left from the first and leaves its output string
// untouched.
TEST(NewCategoryDialog, GivesTheTextUntrimmedAndKeepsItForTheNextUse) {
    TNewCategoryDialog dlg;
    std::string name = "unchanged";
    ASSERT_TRUE(dlg.Ask(name, [&] {
        dlg.SetText("  News ");
        return true;
    }));
    EXPECT_EQ(name, "  News ");

    std::string second = "unchanged";
    std::string shown;
    EXPECT_FALSE(dlg.Ask(second, [&] {
        shown = dlg.Text();
        return false;
    }));
    EXPECT_EQ(shown, "  News ");
    EXPECT_EQ(second, "unchanged");
}

TEST(NewCategoryDialog, OkWithAnEmptyEditGivesNothing) {
    TNewCategoryDialog dlg;
    std::string name = "unchanged";
    // The edit is empty, so OK is disabled; the returned true is ignored, and name keeps its
    // value.
    EXPECT_FALSE(dlg.Ask(name, [] { return true; }));
    EXPECT_EQ(name, "unchanged");
}

}  // namespace
}  // namespace kelpics
