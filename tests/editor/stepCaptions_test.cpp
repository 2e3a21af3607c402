/*
 * Tests two caption functions from a table of cases run in one loop per test. StepCaption turns a
 * clicked object into a one-line instruction; it takes the object's role, name, window title, menu
 * path, container and checked state. CaptionName cleans a single name: it trims it, joins runs of
 * white space into one space, drops control, direction and invisible characters, and cuts anything
 * over 80 characters to 79 plus an ellipsis. StepCaption applies the same cleaning to names,
 * titles and whole menu paths. Each failing case is reported with its label.
 */
#include "editor/stepCaptions.h"

#include <gtest/gtest.h>

#include <string>

namespace kelpics {
namespace {

// Builds an object marked as found; the default title "Settings" is what the unnamed-object cases
// fall back to, giving "Click in \"Settings\"".
TClickedObject Clicked(std::string role, std::string name, std::string title = "Settings") {
    TClickedObject clicked;
    clicked.Found = true;
    clicked.Role = std::move(role);
    clicked.Name = std::move(name);
    clicked.WindowTitle = std::move(title);
    return clicked;
}

// The menu path lists the enclosing menus outermost first; the caption joins them with " > "
// before the item's own name.
TClickedObject MenuItem(std::string name, std::vector<std::string> path, std::string role = "menu item") {
    auto clicked = Clicked(std::move(role), std::move(name));
    clicked.MenuPath = std::move(path);
    return clicked;
}

// The container is the list, tree or combo box holding the item; it only appears in the caption as
// "in \"...\"" when its cleaned name is not empty.
TClickedObject Item(std::string role, std::string name, std::string container) {
    auto clicked = Clicked(std::move(role), std::move(name));
    clicked.Container = std::move(container);
    return clicked;
}

// Checked is the state after the click, so true reads "Check" and false reads "Uncheck".
TClickedObject CheckBox(std::string name, bool checked, std::string role = "check box") {
    auto clicked = Clicked(std::move(role), std::move(name));
    clicked.Checked = checked;
    return clicked;
}

// Found is left unset here, and the cases show that any window title is then ignored and the
// caption is plain "Click".
TClickedObject Nothing(std::string title = "") {
    TClickedObject clicked;
    clicked.WindowTitle = std::move(title);
    return clicked;
}

// k81 is one character over the limit and k80 sits exactly on it. kCut is what a cut leaves: 79
// characters plus the three-byte ellipsis, so 80 characters in all.
const std::string k81 = std::string(81, 'a');
const std::string k80 = std::string(80, 'b');
const std::string kCut = std::string(79, 'a') + "\xE2\x80\xA6";
// 81 two-byte characters (é): the cut falls on a character, never inside one.
std::string Accents(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xC3\xA9";
    return text;
}

// The cut applies to the finished text, not to each piece. A menu path of k80 plus "Open" joins to
// more than 80 characters, so only 79 'b' and the ellipsis remain. For 78 'a' then " bbb", the cut
// at 79 ends on the space, and the space is dropped before the ellipsis.
TEST(StepCaptions, CaptionByRoleNameAndState) {
    struct Case {
        const char* what;
        TClickedObject clicked;
        std::string expected;
    } cases[] = {
        {"push button", Clicked("push button", "Save"), "Click \"Save\""},
        {"toggle button", Clicked("toggle button", "Bold"), "Click \"Bold\""},
        {"link", Clicked("link", "Read more"), "Click \"Read more\""},
        {"a role without its own wording", Clicked("label", "Status"), "Click \"Status\""},
        {"closed combo box", Clicked("combo box", "Colour"), "Click \"Colour\""},
        {"menu item with its menus", MenuItem("Open", {"File"}), "Select \"File > Open\""},
        {"menu item two menus deep", MenuItem("Recent", {"File", "Open"}), "Select \"File > Open > Recent\""},
        {"menu bar item", MenuItem("File", {}), "Select \"File\""},
        {"submenu", MenuItem("Recent", {"File"}, "menu"), "Select \"File > Recent\""},
        {"named popup menu", MenuItem("Edit", {}, "popup menu"), "Select \"Edit\""},
        {"unnamed menus are left out of the path", MenuItem("Open", {"", "File", " "}), "Select \"File > Open\""},
        {"radio menu item", MenuItem("Large", {"View", "Size"}, "radio menu item"), "Select \"View > Size > Large\""},
        {"check menu item unchecked by the click", MenuItem("Toolbar", {"View"}, "check menu item"),
         "Uncheck \"View > Toolbar\""},
        {"check box checked by the click", CheckBox("Remember me", true), "Check \"Remember me\""},
        {"check box unchecked by the click", CheckBox("Remember me", false), "Uncheck \"Remember me\""},
        {"text field", Clicked("text", "Search"), "Click in \"Search\""},
        {"password field", Clicked("password text", "Password"), "Click in \"Password\""},
        {"entry", Clicked("entry", "Address"), "Click in \"Address\""},
        {"spin button", Clicked("spin button", "Width"), "Click in \"Width\""},
        {"combo box item", Item("list item", "Blue", "Colour"), "Select \"Blue\" in \"Colour\""},
        {"list item", Item("list item", "Downloads", "Places"), "Select \"Downloads\" in \"Places\""},
        {"tree item", Item("tree item", "src", "Files"), "Select \"src\" in \"Files\""},
        {"list item of an unnamed list", Item("list item", "Blue", ""), "Select \"Blue\""},
        {"radio button", Clicked("radio button", "Large"), "Select \"Large\""},
        {"page tab", Clicked("page tab", "Downloads"), "Open the \"Downloads\" tab"},
        {"unnamed object: the window's title", Clicked("push button", ""), "Click in \"Settings\""},
        {"unnamed text field", Clicked("text", "  "), "Click in \"Settings\""},
        {"unnamed check box", CheckBox("", true), "Click in \"Settings\""},
        {"unnamed object in an untitled window", Clicked("push button", "", ""), "Click"},
        {"no accessible object", Nothing(), "Click"},
        {"no accessible object, whatever the title", Nothing("Settings"), "Click"},
        {"names are trimmed", Clicked("push button", "  Save \n"), "Click \"Save\""},
        {"inner white space is one space", Clicked("push button", "Save\t\tand\n close"), "Click \"Save and close\""},
        {"no-break spaces are white space",
         Clicked("push button",
                 "Save\xC2\xA0\xC2\xA0"
                 "all"),
         "Click \"Save all\""},
        {"quotes inside names are kept", Clicked("push button", "Say \"Hi\""), "Click \"Say \"Hi\"\""},
        {"other characters are kept", Clicked("push button", "Enregistrer l'\xC3\xA9t\xC3\xA9"),
         "Click \"Enregistrer l'\xC3\xA9t\xC3\xA9\""},
        {"80 characters are kept", Clicked("push button", k80), "Click \"" + k80 + "\""},
        {"81 characters are cut", Clicked("push button", k81), "Click \"" + kCut + "\""},
        {"cut on a character boundary", Clicked("push button", Accents(81)), "Click \"" + Accents(79) + "\xE2\x80\xA6\""},
        {"no space before the ellipsis", Clicked("push button", std::string(78, 'a') + " bbb"),
         "Click \"" + std::string(78, 'a') + "\xE2\x80\xA6\""},
        {"a long menu path is cut as a whole", MenuItem("Open", {k80}),
         "Select \"" + std::string(79, 'b') + "\xE2\x80\xA6\""},
        {"both names of an item are cut", Item("list item", k81, k81), "Select \"" + kCut + "\" in \"" + kCut + "\""},
        {"a long title is cut", Clicked("push button", "", k81), "Click in \"" + kCut + "\""},
        // A name of characters that show nothing is no name.
        {"an invisible name: the window's title", Clicked("push button", "\xE2\x80\x8B\xEF\xBB\xBF\xC2\xAD"),
         "Click in \"Settings\""},
        {"an invisible name in an invisible title", Clicked("push button", "\xE2\x80\x8B", "\xE2\x81\xA0 "), "Click"},
        {"an invisible menu is left out of the path", MenuItem("Open", {"\xE2\x80\x8D", "File"}), "Select \"File > Open\""},
        {"an invisible list name", Item("list item", "Blue", "\xF3\xA0\x80\x81"), "Select \"Blue\""},

    };
    // The label streamed after EXPECT_EQ names the failing case, since the loop itself gives no
    // line to tell them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(StepCaption(c.clicked), c.expected) << c.what;
    }
}

// Invisible characters are removed before length is counted. So 80 'a' followed by two invisible
// characters stays at 80 and is not cut. Removing them also lets the white space on both sides
// collapse to a single space.
TEST(StepCaptions, CaptionNameCleansAndCuts) {
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"", ""},
        {" \t\n ", ""},
        {"Save", "Save"},
        {"  Remember   me  ", "Remember me"},
        {"a\r\nb", "a b"},
        {"\"quoted\"", "\"quoted\""},
        {k80, k80},
        {k81, kCut},
        {Accents(80), Accents(80)},
        {Accents(81), Accents(79) + "\xE2\x80\xA6"},
        // Controls and direction marks a program put into a name are left out.
        {"Sa\x1B[31mve\x7F", "Sa[31mve"},
        {"\xE2\x80\xAE"
         "evaS\xE2\x80\xAC",
         "evaS"},
        {"a\xC2\x85"
         "b\xE2\x81\xA7"
         "c\xE2\x80\x8F",
         "abc"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"Remember \x01 me \x02", "Remember me"},
        // Characters that show nothing are left out, also where they would join two runs of
        // white space or make the name longer than it shows.
        {"Sa\xE2\x80\x8Bve\xE2\x80\x8D", "Save"},
        {"\xEF\xBB\xBF"
         "Save\xC2\xAD"
         "all\xE2\x81\xA0",
         "Saveall"},
        {"Save \xE2\x80\x8B all", "Save all"},
        {"\xE1\xA0\x8E"
         "a\xEF\xBF\xB9"
         "b\xEF\xBF\xBB"
         "c\xE2\x81\xAA"
         "d\xE2\x81\xAF",
         "abcd"},
        {"OK\xF3\xA0\x80\x81\xF3\xA0\x81\x88\xF3\xA0\x81\xBF", "OK"},
        {std::string(80, 'a') + "\xE2\x80\x8B\xE2\x80\x8B", std::string(80, 'a')},
        // A stray byte (not UTF-8) counts as one character and is kept.
        {"a\xFF"
         "b",
         "a\xFF"
         "b"},
    };
    // The raw input is the failure label here, so control bytes in a label may show oddly in test
    // output.
    for (const auto& c : cases) {
        EXPECT_EQ(CaptionName(c.name), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kelpics
