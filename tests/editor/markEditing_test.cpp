// Marking up a shown picture without a window: each rule of the pointer's tools on a real
// screen-shot view (its marks, its undo), points given as the window gives them.
#include "editor/markEditing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelpics {
namespace {

constexpr int kW = 400, kH = 200;  // the picture, shown at this size (within the limits)

struct MarkEditing : ::testing::Test {
    TScreenShotView view;
    TMarkEditor editor{view};
    std::vector<std::string> asked;  // the texts a note's question was shown
    std::optional<std::string> answer;

    void SetUp() override {
        view.ShowImage(TBitmap32(kW, kH, Color32(250, 250, 250)));
        ASSERT_EQ(view.DisplaySize(), (TSize{kW, kH}));
        editor.AskNoteText = [this](const std::string& text) {
            asked.push_back(text);
            return answer;
        };
    }

    // Pixels of the picture as the ratios the window passes.
    TMarkEdit Press(TMarkTool tool, double px, double py) { return editor.Press(tool, px / kW, py / kH); }
    TMarkEdit MoveTo(double px, double py) { return editor.Move(px / kW, py / kH); }
    TMarkEdit Drag(TMarkTool tool, double x0, double y0, double x1, double y1) {
        Press(tool, x0, y0);
        for (int i = 1; i <= 4; ++i) MoveTo(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
        return editor.Release();
    }
    const TScreenMarks& Marks() const { return view.Marks(); }
    const TMark& Other(int i) const { return view.Marks().Others[i]; }
};

TEST(MarkTools, EachToolHasItsOwnLetterKey) {
    std::string keys;
    for (TMarkTool tool : kMarkTools) {
        const char key = ToolKey(tool);
        keys += key;
        EXPECT_EQ(ToolOfKey(char32_t(key)), tool) << key;
    }
    EXPECT_EQ(keys, "SPBANR");
    for (char32_t other : {U'X', U's', U'1', U' ', char32_t(0x01000000)}) EXPECT_FALSE(ToolOfKey(other)) << int(other);
}

TEST(MarkTools, ANoteOfWhiteSpaceOnlyIsBlank) {
    const struct {
        const char* text;
        bool blank;
    } cases[] = {
        {"", true},
        {" \t\r\n", true},
        {"\xC2\xA0", true} /* no-break space */,
        {"\xE3\x80\x80", true} /* ideographic space */,
        {"\xE2\x80\xA8", true} /* line separator */,
        {"\xC2\x85", true},
        {"a", false},
        {"  x  ", false},
        {"\xE2\x80\x8B", false} /* zero width space: no white space */,
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBlankNoteText(c.text), c.blank) << c.text;
}

TEST_F(MarkEditing, APlaceMarkGoesWhereTheClickIsAndTheTenthIsRefused) {
    const TMarkEdit first = Press(TMarkTool::Place, 80, 50);
    EXPECT_EQ(first.Effect, TMarkEffect::Added);
    EXPECT_TRUE(first.Taken);
    EXPECT_EQ(first.Mark, (TMarkRef{true, 0}));
    ASSERT_EQ(Marks().Places.size(), 1u);
    EXPECT_NEAR(Marks().Places[0].X, 0.2, 1e-6);  // kept as the file keeps it
    EXPECT_NEAR(Marks().Places[0].Y, 0.25, 1e-6);
    for (int i = 1; i < kMaxPlaceMarks; ++i) EXPECT_EQ(Press(TMarkTool::Place, 20 * i, 100).Effect, TMarkEffect::Added);
    const TScreenMarks nine = Marks();
    const TMarkEdit tenth = Press(TMarkTool::Place, 300, 150);
    EXPECT_EQ(tenth.Effect, TMarkEffect::Refused);
    EXPECT_EQ(tenth.Refusal, "A screen has at most 9 place marks.");
    EXPECT_EQ(Marks(), nine);
}

// Beside the picture a marking tool takes the press (the picture's frame does not start a
// drag) and makes nothing; the select tool lets it go. A drag tool's press just beside it
// starts a drag on its edge, which a release without a move drops.
TEST_F(MarkEditing, APressBesideThePictureMakesNothing) {
    const struct {
        double x, y;
        bool near;
    } beside[] = {{-1, 50, true},
                  {kW, 50, true},
                  {50, -1, true},
                  {50, kH, true},
                  {kW + 30, kH + 30, false},
                  {-kMarkDragReach - 1, 50, false},
                  {50, kH + kMarkDragReach, false}};
    for (TMarkTool tool : kMarkTools)
        for (const auto& at : beside) {
            const bool drags = tool == TMarkTool::Box || tool == TMarkTool::Arrow || tool == TMarkTool::Redact;
            const TMarkEdit edit = Press(tool, at.x, at.y);
            EXPECT_EQ(edit.Effect, drags && at.near ? TMarkEffect::Started : TMarkEffect::None)
                << int(tool) << " at " << at.x << "," << at.y;
            EXPECT_EQ(edit.Taken, tool != TMarkTool::Select) << int(tool);
            EXPECT_EQ(editor.Release().Effect, drags && at.near ? TMarkEffect::Dropped : TMarkEffect::None);
        }
    EXPECT_TRUE(Marks().Empty());
    EXPECT_TRUE(asked.empty()) << "no note asked for";
    EXPECT_FALSE(view.CanUndo());
    // The last pixel of the picture is on it.
    EXPECT_EQ(Press(TMarkTool::Place, kW - 1, kH - 1).Effect, TMarkEffect::Added);
}

// A drag aimed at the picture's edge that starts a few pixels past it is taken: the mark
// starts on the edge and keeps to the picture.
TEST_F(MarkEditing, ADragStartingJustBesideThePictureStartsOnItsEdge) {
    const struct {
        TMarkTool tool;
        double x0, y0, x1, y1;
        struct {
            TMarkKind Kind;
            double X, Y, W, H;
        } expected;
    } cases[] = {
        {TMarkTool::Box, -5, 50, 100, 150, {TMarkKind::Box, 0, 0.25, 0.25, 0.5}},
        {TMarkTool::Box, kW + kMarkDragReach - 1, kH + 3, 300, 100, {TMarkKind::Box, 0.75, 0.5, 0.25, 0.5}},
        {TMarkTool::Redact, 200, -kMarkDragReach, 300, 100, {TMarkKind::Redact, 0.5, 0, 0.25, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0));
        view.ShowImage(TBitmap32(kW, kH, Color32(250, 250, 250)));
        editor.Reset();
        EXPECT_EQ(Drag(c.tool, c.x0, c.y0, c.x1, c.y1).Effect, TMarkEffect::Added);
        ASSERT_EQ(Marks().Others.Count(), 1);
        EXPECT_EQ(Other(0).Kind, c.expected.Kind);
        EXPECT_NEAR(Other(0).X, c.expected.X, 1e-9);
        EXPECT_NEAR(Other(0).Y, c.expected.Y, 1e-9);
        EXPECT_NEAR(Other(0).W, c.expected.W, 1e-9);
        EXPECT_NEAR(Other(0).H, c.expected.H, 1e-9);
    }
    // An arrow's tail on the edge it was aimed at.
    view.ShowImage(TBitmap32(kW, kH, Color32(250, 250, 250)));
    editor.Reset();
    EXPECT_EQ(Drag(TMarkTool::Arrow, kW + 3, 100, 200, 100).Effect, TMarkEffect::Added);
    ASSERT_EQ(Marks().Others.Count(), 1);
    EXPECT_DOUBLE_EQ(Other(0).X, 1.0);
    EXPECT_DOUBLE_EQ(Other(0).X2, 0.5);
    // Farther away the press is still taken, but nothing is drawn.
    EXPECT_EQ(Drag(TMarkTool::Box, -kMarkDragReach - 1, 50, 100, 150).Effect, TMarkEffect::None);
    EXPECT_EQ(Marks().Others.Count(), 1);
}

TEST_F(MarkEditing, ADragMakesTheMarkOfItsToolInTheChosenLook) {
    editor.SetNewLook(TMarkColour::Blue, TRedactStyle::Pixelate);
    const struct {
        TMarkTool tool;
        TMarkKind kind;
        TMarkColour colour;
    } cases[] = {{TMarkTool::Box, TMarkKind::Box, TMarkColour::Blue},
                 {TMarkTool::Arrow, TMarkKind::Arrow, TMarkColour::Blue},
                 // Black, whatever the colour of boxes, until coloured once made.
                 {TMarkTool::Redact, TMarkKind::Redact, TMarkColour::Black}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tool));
        view.ShowImage(TBitmap32(kW, kH, Color32(250, 250, 250)));
        editor.Reset();
        // Dragged from the bottom right to the top left.
        const TMarkEdit started = Press(c.tool, 240, 150);
        EXPECT_EQ(started.Effect, TMarkEffect::Started);
        EXPECT_EQ(MoveTo(40, 50).Effect, TMarkEffect::Resized);
        const TMarkEdit made = editor.Release();
        EXPECT_EQ(made.Effect, TMarkEffect::Added);
        EXPECT_EQ(made.Mark, (TMarkRef{false, 0}));
        EXPECT_EQ(editor.Selected(), made.Mark);
        ASSERT_EQ(Marks().Others.Count(), 1);
        const TMark& m = Other(0);
        EXPECT_EQ(m.Kind, c.kind);
        EXPECT_EQ(m.Colour, c.colour);
        if (c.kind == TMarkKind::Arrow) {
            // Tail where the drag started, head where it ended.
            EXPECT_DOUBLE_EQ(m.X, 0.6);
            EXPECT_DOUBLE_EQ(m.Y, 0.75);
            EXPECT_DOUBLE_EQ(m.X2, 0.1);
            EXPECT_DOUBLE_EQ(m.Y2, 0.25);
        } else {
            EXPECT_DOUBLE_EQ(m.X, 0.1);
            EXPECT_DOUBLE_EQ(m.Y, 0.25);
            EXPECT_DOUBLE_EQ(m.W, 0.5);
            EXPECT_DOUBLE_EQ(m.H, 0.5);
        }
        if (c.kind == TMarkKind::Redact) {
            EXPECT_EQ(m.Style, TRedactStyle::Pixelate);
        }
        // One undo takes the whole mark away.
        EXPECT_EQ(editor.Undo().Effect, TMarkEffect::Changed);
        EXPECT_TRUE(Marks().Others.Empty());
        EXPECT_FALSE(view.CanUndo());
    }
}

// A drag shorter than 4 pixels (of the picture as shown) is not meant: nothing is made and
// nothing is left to undo.
TEST_F(MarkEditing, ADragShorterThanTheLeastMakesNothing) {
    const struct {
        TMarkTool tool;
        double dx, dy;
        bool made;
    } cases[] = {
        {TMarkTool::Box, 0, 0, false},     {TMarkTool::Box, 3.5, 0, false},  {TMarkTool::Box, 2.8, 2.8, false},
        {TMarkTool::Box, 4.5, 0, true},    {TMarkTool::Box, 2.9, 2.9, true}, {TMarkTool::Arrow, 0, -3.5, false},
        {TMarkTool::Arrow, 0, -4.5, true}, {TMarkTool::Redact, 3, 2, false}, {TMarkTool::Redact, 3, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.tool) << " by " << c.dx << "," << c.dy);
        view.ShowImage(TBitmap32(kW, kH, Color32(250, 250, 250)));
        editor.Reset();
        const TMarkEdit edit = Drag(c.tool, 100, 100, 100 + c.dx, 100 + c.dy);
        EXPECT_EQ(edit.Effect, c.made ? TMarkEffect::Added : TMarkEffect::Dropped);
        EXPECT_EQ(Marks().Others.Count(), c.made ? 1 : 0);
        EXPECT_EQ(view.CanUndo(), c.made);
        EXPECT_EQ(editor.Selected().has_value(), c.made);
    }
}

// The least drag is measured at the size the picture is shown at, not at its ratios.
TEST_F(MarkEditing, TheLeastDragIsInPixelsOfThePictureAsShown) {
    view.ShowImage(TBitmap32(40, 20, Color32(250, 250, 250)));
    // 3 of 40 pixels: a ratio of 0.075, long at 400 wide but short here.
    EXPECT_EQ(editor.Press(TMarkTool::Box, 0.5, 0.5).Effect, TMarkEffect::Started);
    editor.Move(0.575, 0.5);
    EXPECT_EQ(editor.Release().Effect, TMarkEffect::Dropped);
}

TEST_F(MarkEditing, PastTheMarksLimitNoMarkIsMade) {
    TScreenMarks full;
    TMark box;
    box.Kind = TMarkKind::Box;
    box.X = box.Y = 0.1;
    box.W = box.H = 0.01;
    for (int i = 0; i < kMaxMarks; ++i) full.Others.Add(box);
    view.SetMarks(full);
    answer = "A note";
    for (TMarkTool tool : {TMarkTool::Box, TMarkTool::Arrow, TMarkTool::Redact, TMarkTool::Note}) {
        const TMarkEdit edit = Press(tool, 300, 150);
        EXPECT_EQ(edit.Effect, TMarkEffect::Refused) << int(tool);
        EXPECT_EQ(edit.Refusal, "A screen has at most 500 marks besides its place marks.");
        editor.Move(380, 190);
        editor.Release();
        EXPECT_EQ(Marks().Others.Count(), kMaxMarks);
    }
    EXPECT_FALSE(view.CanUndo());
    // Place marks are counted apart.
    EXPECT_EQ(Press(TMarkTool::Place, 300, 150).Effect, TMarkEffect::Added);
}

TEST_F(MarkEditing, ANoteTakesTheTextAskedForAndADoubleClickEditsIt) {
    editor.SetNewLook(TMarkColour::Green, TRedactStyle::Solid);
    // No answer, or white space only: no note.
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>(" \n ")}) {
        answer = none;
        EXPECT_EQ(Press(TMarkTool::Note, 40, 40).Effect, TMarkEffect::None);
    }
    EXPECT_TRUE(Marks().Others.Empty());
    answer = "Press\t=\x01";
    const TMarkEdit made = Press(TMarkTool::Note, 40, 60);
    EXPECT_EQ(made.Effect, TMarkEffect::Added);
    ASSERT_EQ(Marks().Others.Count(), 1);
    EXPECT_EQ(Other(0).Kind, TMarkKind::Note);
    EXPECT_EQ(Other(0).Text, CleanNoteText("Press\t=\x01"));
    EXPECT_EQ(Other(0).Colour, TMarkColour::Green);
    EXPECT_DOUBLE_EQ(Other(0).X, 0.1);
    EXPECT_DOUBLE_EQ(Other(0).Y, 0.3);
    EXPECT_EQ(editor.Selected(), (TMarkRef{false, 0}));
    EXPECT_EQ(asked, (std::vector<std::string>{"", "", ""}));

    // A double click with another tool, or of the same text, changes nothing.
    EXPECT_FALSE(editor.DoubleClick(TMarkTool::Box).Taken);
    answer = Other(0).Text;
    EXPECT_EQ(editor.DoubleClick(TMarkTool::Select).Effect, TMarkEffect::None);
    answer = "Then OK";
    const TMarkEdit edited = editor.DoubleClick(TMarkTool::Select);
    EXPECT_TRUE(edited.Taken);
    EXPECT_EQ(edited.Effect, TMarkEffect::Changed);
    EXPECT_EQ(Other(0).Text, "Then OK");
    EXPECT_EQ(asked.back(), CleanNoteText("Press\t=\x01")) << "asked with the present text";
    editor.Undo();
    EXPECT_EQ(Other(0).Text, CleanNoteText("Press\t=\x01"));
}

TEST_F(MarkEditing, TheSelectToolTakesTheTopmostMarkAndLetsEmptyPlacesGo) {
    Drag(TMarkTool::Box, 100, 50, 300, 150);
    Press(TMarkTool::Place, 200, 100);  // in the box's inside
    editor.ToolChosen(TMarkTool::Place);
    const TScreenMarks marks = Marks();
    EXPECT_FALSE(editor.Selected()) << "a marking tool leaves nothing selected";
    const struct {
        double x, y;
        std::optional<TMarkRef> hit;
    } cases[] = {
        {100, 100, TMarkRef{false, 0}},  // the box's outline
        {200, 100, TMarkRef{true, 0}},   // the place mark over the box's inside
        {150, 80, std::nullopt},         // the inside of a box reaches what is under it
        {20, 20, std::nullopt},
    };
    for (const auto& c : cases) {
        const TMarkEdit edit = Press(TMarkTool::Select, c.x, c.y);
        EXPECT_EQ(edit.Taken, c.hit.has_value()) << c.x << "," << c.y;
        EXPECT_EQ(edit.Effect, c.hit ? TMarkEffect::Selected : TMarkEffect::None);
        EXPECT_EQ(editor.Selected(), c.hit);
        editor.Release();
    }
    EXPECT_EQ(Marks(), marks) << "a click moves nothing";
}

// A mark dragged stays on the picture: a box whole, an arrow with both ends, a place mark its
// centre. One undo brings back where it was; a click that moved nothing leaves no undo.
TEST_F(MarkEditing, AMovedMarkStaysOnThePictureAndUndoesInOneStep) {
    Drag(TMarkTool::Box, 100, 50, 200, 100);    // 0.25..0.5 x 0.25..0.5
    Drag(TMarkTool::Arrow, 300, 20, 360, 180);  // 0.75,0.1 -> 0.9,0.9
    Press(TMarkTool::Place, 40, 100);
    editor.Release();
    const TScreenMarks before = Marks();

    // Each dragged far to the right and down.
    const struct {
        double x, y;  // where it is taken
        TMarkRef ref;
    } cases[] = {{100, 70, {false, 0}}, {330, 100, {false, 1}}, {40, 100, {true, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref.Index);
        ASSERT_EQ(Press(TMarkTool::Select, c.x, c.y).Effect, TMarkEffect::Selected);
        EXPECT_EQ(MoveTo(c.x + 30, c.y + 10).Effect, TMarkEffect::Moved);
        MoveTo(c.x + 2000, c.y + 2000);
        EXPECT_EQ(editor.Release().Effect, TMarkEffect::Moved);
    }
    const TMark& box = Other(0);
    EXPECT_NEAR(box.X, 0.75, 1e-9);
    EXPECT_NEAR(box.Y, 0.75, 1e-9);
    EXPECT_NEAR(box.W, 0.25, 1e-9) << "its size kept";
    const TMark& arrow = Other(1);
    EXPECT_NEAR(std::max(arrow.X, arrow.X2), 1, 1e-9);
    EXPECT_NEAR(std::max(arrow.Y, arrow.Y2), 1, 1e-9);
    EXPECT_NEAR(arrow.X2 - arrow.X, 0.15, 1e-9) << "its ends move together";
    EXPECT_NEAR(arrow.Y2 - arrow.Y, 0.8, 1e-9);
    EXPECT_EQ(Marks().Places[0], (TMarkPoint{1, 1}));

    // A click on the box that moves nothing: nothing to undo for it.
    Press(TMarkTool::Select, 300, 170);
    EXPECT_EQ(editor.Release().Effect, TMarkEffect::None);
    for (int i = 0; i < 3; ++i) editor.Undo();
    EXPECT_EQ(Marks(), before);
}

// The selected box's corners and the arrow's ends are handles: taken within 6 pixels (beside
// the picture too), the corner follows the pointer and the opposite one stays.
TEST_F(MarkEditing, AHandleIsTakenNearItAndPullsItsCorner) {
    Drag(TMarkTool::Box, 100, 50, 400, 200);  // its bottom-right corner on the picture's
    ASSERT_EQ(editor.Selected(), (TMarkRef{false, 0}));
    const std::vector<TMarkPoint> handles = editor.Handles();
    ASSERT_EQ(handles.size(), 4u);
    EXPECT_EQ(handles[3], (TMarkPoint{1, 1}));
    const struct {
        double x, y;
        bool taken;
    } near[] = {{400, 200, true}, {406, 206, true}, {394, 194, true}, {407, 200, false}, {400, 193, false}};
    for (const auto& c : near) {
        const TMarkEdit edit = Press(TMarkTool::Select, c.x, c.y);
        EXPECT_EQ(edit.Effect == TMarkEffect::Grabbed, c.taken) << c.x << "," << c.y;
        editor.Release();
        editor.Press(TMarkTool::Select, 0.5, 0.25);  // the box's top edge: selected again
        editor.Release();
    }
    // The bottom-right corner pulled past the top-left one: the box turns round it.
    ASSERT_EQ(Press(TMarkTool::Select, 400, 200).Effect, TMarkEffect::Grabbed);
    EXPECT_EQ(MoveTo(60, 30).Effect, TMarkEffect::Resized);
    EXPECT_EQ(editor.Release().Effect, TMarkEffect::Resized);
    EXPECT_NEAR(Other(0).X, 0.15, 1e-9);
    EXPECT_NEAR(Other(0).Y, 0.15, 1e-9);
    EXPECT_NEAR(Other(0).W, 0.1, 1e-9);
    EXPECT_NEAR(Other(0).H, 0.1, 1e-9);

    // An arrow's head handle moves the head alone.
    Drag(TMarkTool::Arrow, 200, 100, 300, 150);
    ASSERT_EQ(editor.Handles().size(), 2u);
    ASSERT_EQ(Press(TMarkTool::Select, 302, 148).Effect, TMarkEffect::Grabbed);
    MoveTo(380, 20);
    editor.Release();
    EXPECT_DOUBLE_EQ(Other(1).X, 0.5);
    EXPECT_DOUBLE_EQ(Other(1).X2, 0.95);
    EXPECT_DOUBLE_EQ(Other(1).Y2, 0.1);
}

TEST_F(MarkEditing, TheSelectedMarkTakesTheColourAndARedactionTheStyle) {
    Press(TMarkTool::Place, 40, 40);
    Drag(TMarkTool::Box, 100, 50, 200, 100);
    Drag(TMarkTool::Redact, 250, 50, 350, 150);
    const struct {
        std::optional<TMarkRef> select;
        bool colours, styles;
    } cases[] = {{std::nullopt, false, false},
                 {TMarkRef{true, 0}, false, false},
                 {TMarkRef{false, 0}, true, false},
                 {TMarkRef{false, 1}, true, true}};
    const struct { double x, y; } where[] = {{0, 0}, {40, 40}, {100, 75}, {300, 100}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        editor.Press(TMarkTool::Select, where[i].x / kW, where[i].y / kH);
        editor.Release();
        ASSERT_EQ(editor.Selected(), cases[i].select);
        const TScreenMarks before = Marks();
        EXPECT_EQ(editor.SetSelectedColour(TMarkColour::Yellow).Effect,
                  cases[i].colours ? TMarkEffect::Changed : TMarkEffect::None);
        EXPECT_EQ(editor.SetSelectedStyle(TRedactStyle::Pixelate).Effect,
                  cases[i].styles ? TMarkEffect::Changed : TMarkEffect::None);
        if (cases[i].colours) {
            EXPECT_EQ(Other(cases[i].select->Index).Colour, TMarkColour::Yellow);
            // The same again changes nothing and leaves nothing more to undo.
            EXPECT_EQ(editor.SetSelectedColour(TMarkColour::Yellow).Effect, TMarkEffect::None);
        } else {
            EXPECT_EQ(Marks(), before);
        }
    }
    EXPECT_EQ(Other(1).Style, TRedactStyle::Pixelate);
    EXPECT_EQ(Other(0).Style, TRedactStyle::Solid);
}

TEST_F(MarkEditing, DeleteTakesTheSelectedMarkAndEscapeLeavesIt) {
    for (double x : {40.0, 120.0, 200.0}) Press(TMarkTool::Place, x, 100);
    EXPECT_EQ(editor.DeleteSelected().Effect, TMarkEffect::None) << "nothing selected";
    EXPECT_FALSE(editor.Escape(TMarkTool::Select));
    EXPECT_TRUE(editor.Escape(TMarkTool::Place)) << "back to the select tool";
    Press(TMarkTool::Select, 120, 100);
    editor.Release();
    ASSERT_EQ(editor.Selected(), (TMarkRef{true, 1}));
    EXPECT_EQ(editor.DeleteSelected().Effect, TMarkEffect::Changed);
    ASSERT_EQ(Marks().Places.size(), 2u);
    EXPECT_NEAR(Marks().Places[1].X, 0.5, 1e-6) << "the third became the second";
    EXPECT_FALSE(editor.Selected());
    Press(TMarkTool::Select, 40, 100);
    editor.Release();
    EXPECT_TRUE(editor.Escape(TMarkTool::Select));
    EXPECT_FALSE(editor.Selected());
    EXPECT_EQ(editor.Undo().Effect, TMarkEffect::Changed);
    EXPECT_EQ(Marks().Places.size(), 3u);
    EXPECT_EQ(editor.Redo().Effect, TMarkEffect::Changed);
    EXPECT_EQ(Marks().Places.size(), 2u);
}

// Undo and redo keep the selected mark selected, so Delete still takes it; a mark undone
// away is no longer selected.
TEST_F(MarkEditing, UndoAndRedoKeepTheSelection) {
    Drag(TMarkTool::Box, 40, 40, 120, 120);
    Drag(TMarkTool::Arrow, 200, 40, 300, 120);
    ASSERT_EQ(Marks().Others.Count(), 2);
    // The box selected and moved.
    Press(TMarkTool::Select, 80, 40);
    MoveTo(100, 60);
    editor.Release();
    ASSERT_EQ(editor.Selected(), (TMarkRef{false, 0}));
    const TMarkRef box{false, 0};
    const struct {
        const char* step;
        TMarkEdit (TMarkEditor::*call)();
        double x;
    } steps[] = {{"undo", &TMarkEditor::Undo, 0.1}, {"redo", &TMarkEditor::Redo, 0.15}, {"undo", &TMarkEditor::Undo, 0.1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const TMarkEdit edit = (editor.*s.call)();
        EXPECT_EQ(edit.Effect, TMarkEffect::Changed);
        EXPECT_EQ(edit.Mark, box);
        EXPECT_EQ(editor.Selected(), box);
        EXPECT_NEAR(Other(0).X, s.x, 1e-9);
        EXPECT_EQ(editor.Handles().size(), 4u);
    }
    EXPECT_EQ(editor.DeleteSelected().Effect, TMarkEffect::Changed);
    ASSERT_EQ(Marks().Others.Count(), 1);
    EXPECT_EQ(Other(0).Kind, TMarkKind::Arrow);

    // The arrow, selected as it was made, goes with the undo of its making: nothing selected.
    editor.Undo();  // the delete
    ASSERT_EQ(Marks().Others.Count(), 2);
    Press(TMarkTool::Select, 250, 80);
    editor.Release();
    ASSERT_EQ(editor.Selected(), (TMarkRef{false, 1}));
    editor.Undo();  // the arrow's making
    EXPECT_EQ(Marks().Others.Count(), 1);
    EXPECT_FALSE(editor.Selected());
    EXPECT_EQ(editor.DeleteSelected().Effect, TMarkEffect::None);
    EXPECT_EQ(Marks().Others.Count(), 1);
}

TEST_F(MarkEditing, WithoutAPictureNothingIsTaken) {
    view.ClearView();
    for (TMarkTool tool : kMarkTools) {
        const TMarkEdit edit = editor.Press(tool, 0.5, 0.5);
        EXPECT_FALSE(edit.Taken);
        EXPECT_EQ(edit.Effect, TMarkEffect::None);
        EXPECT_FALSE(editor.Dragging());
    }
    EXPECT_TRUE(Marks().Empty());
}

}  // namespace
}  // namespace kelpics
