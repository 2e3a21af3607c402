// Marking up a screen in the real window: a box dragged, place marks clicked, a note typed,
// undo and redo, delete, the tenth place mark refused, and the stored web image's pixels.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "gui/mainWindow.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "render/markPainter.h"
#include "tests/gui/editorWindowFixture.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using namespace guitest;

// The marks' red, also through a JPEG's chroma: strong red, little green and blue.
bool IsRed(TColor32 c) { return RedOf(c) > 150 && RedOf(c) - std::max(GreenOf(c), BlueOf(c)) > 90; }

void Drag(QWidget* on, QPoint from, QPoint to) {
    QTest::mousePress(on, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(on, from + (to - from) * i / 4);
    QTest::mouseRelease(on, Qt::LeftButton, Qt::NoModifier, to);
}

TEST_F(EditorWindow, MarkingUpAScreenWithTheMouseAndTheKeys) {
    NewArticle("Marked up");
    LoadImage("ui-gnome-calculator-800x600.png");
    TImageView* view = Panel()->ivScreenshot;
    QWidget* vp = view->viewport();
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 360}));
    const QPoint o = view->ImageRect().topLeft();
    view->setFocus();

    // A box: its key, then a drag.
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(view->Tool(), TMarkTool::Box);
    EXPECT_TRUE(view->ToolButton(TMarkTool::Box)->isChecked());
    Drag(vp, o + QPoint(40, 60), o + QPoint(200, 140));
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 1);
    const TMark box = Editor().View().Marks().Others[0];
    EXPECT_EQ(box.Kind, TMarkKind::Box);
    EXPECT_NEAR(box.X * 480, 40, 1);
    EXPECT_NEAR((box.X + box.W) * 480, 200, 1);
    EXPECT_NEAR((box.Y + box.H) * 360, 140, 1);

    // Three place marks by clicks, with the tool's button.
    QTest::mouseClick(view->ToolButton(TMarkTool::Place), Qt::LeftButton);
    const QPoint clicks[] = {{300, 80}, {360, 200}, {420, 300}};
    for (const QPoint& at : clicks) QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, o + at);
    ASSERT_EQ(Editor().View().Marks().Places.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Editor().View().Marks().Places[size_t(i)].X, clicks[i].x() / 480.0, 0.01) << i;
        EXPECT_NEAR(Editor().View().Marks().Places[size_t(i)].Y, clicks[i].y() / 360.0, 0.01) << i;
    }

    // A note, typed into its dialog.
    QTest::keyClick(view, Qt::Key_N);
    TModalAnswer type([](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (!dialog) return false;
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        if (!edit) return false;
        QTest::keyClicks(edit, "Press =");
        dialog->accept();
        return true;
    });
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, o + QPoint(30, 250));
    ASSERT_TRUE(WaitFor([&] { return type.Answered(); }));
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 2);
    EXPECT_EQ(Editor().View().Marks().Others[1].Text, "Press =");
    Screenshot(window.get(), "20-marked-up", 300);

    // Undo takes the note away, redo brings it back.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor().View().Marks().Others.Count(), 1);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor().View().Marks().Places.size(), 2u);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Editor().View().Marks().Others.Count(), 2);
    EXPECT_EQ(Editor().View().Marks().Places.size(), 3u);

    // Place mark 2 selected with the select tool and deleted: the third becomes the second.
    QTest::keyClick(view, Qt::Key_S);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, o + clicks[1] + QPoint(3, 3));
    ASSERT_TRUE(view->SelectedMark().has_value());
    EXPECT_EQ(*view->SelectedMark(), (TMarkRef{true, 1}));
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(Editor().View().Marks().Places.size(), 2u);
    EXPECT_NEAR(Editor().View().Marks().Places[1].X, clicks[2].x() / 480.0, 0.01);

    // The box moved by a drag of its outline.
    Drag(vp, o + QPoint(120, 61), o + QPoint(130, 71));
    EXPECT_NEAR(Editor().View().Marks().Others[0].X * 480, 50, 1.5);

    // Nine place marks at most: the tenth is refused in words.
    QTest::keyClick(view, Qt::Key_P);
    for (int i = 0; i < 7; ++i) QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, o + QPoint(250 + 25 * i, 30));
    ASSERT_EQ(Editor().View().Marks().Places.size(), 9u);
    TModalAnswer refused(Press(QMessageBox::Ok));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, o + QPoint(250, 330));
    ASSERT_TRUE(WaitFor([&] { return refused.Answered(); }));
    ASSERT_EQ(refused.Texts.size(), 1u);
    EXPECT_EQ(refused.Texts[0], "A screen has at most 9 place marks.");
    EXPECT_EQ(Editor().View().Marks().Places.size(), 9u);
    // Back to the two place marks.
    for (int i = 0; i < 7; ++i) QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(Editor().View().Marks().Places.size(), 2u);
    Screenshot(window.get(), "21-marked-up-edited", 300);

    // Stored with "Next screen >>": the project keeps the marks, the web image shows them.
    const TScreenMarks shown = Editor().View().Marks();
    QTest::keyClicks(Panel()->edScreenHeader, "Marked");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text().isEmpty(); }));
    TKelScreen* screen = Editor().Project()->Instruction().Screens()[0];
    const TScreenMarks stored = MarksOfPic(screen->Pic());
    EXPECT_EQ(stored.Others, shown.Others);
    ASSERT_EQ(stored.Places.size(), 2u);
    const std::string folder = Editor().Project()->Folder();
    const TBitmap32 web = *LoadImageFile(folder + screen->Pic().WebImageFileName());
    ASSERT_EQ(web.Width(), 480);
    const TMark& movedBox = stored.Others[0];
    EXPECT_TRUE(IsRed(web.Pixel(int((movedBox.X + movedBox.W / 2) * 480), int(movedBox.Y * 360) + 1)))
        << "the box's top edge";
    for (size_t i = 0; i < stored.Places.size(); ++i) {
        const int x = int(stored.Places[i].X * 480), y = int(stored.Places[i].Y * 360);
        EXPECT_TRUE(IsRed(web.Pixel(x + 8, y)) && IsRed(web.Pixel(x - 8, y))) << "place mark " << i + 1;
    }
    const TRectF note = MarkFrame(stored, {false, 1}, 480, 360);
    EXPECT_TRUE(IsRed(web.Pixel(int(note.Left) + 2, int(note.Top) + 2))) << "the note's label";
    EXPECT_NEAR(note.Left, 30, 1);

    // Back on the screen: its marks come with it, and nothing is left to undo.
    QTest::mouseClick(Panel()->btnPrevious, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == "Marked"; }));
    EXPECT_EQ(Editor().View().Marks().Others, shown.Others);
    EXPECT_FALSE(Editor().View().CanUndo());
    Screenshot(window.get(), "22-marked-up-stored", 300);
}

// The redaction tool: a new area is solid black whatever the colour of boxes is, the style
// chosen in the strip (Pixelate) applies to the next area and to the selected one, a colour
// chosen with an area selected fills it; the stored web image shows each as chosen.
TEST_F(EditorWindow, RedactionAreasAreCoveredAsChosenInTheToolStrip) {
    NewArticle("Redacted");
    LoadImage("ui-gnome-calculator-800x600.png");
    TImageView* view = Panel()->ivScreenshot;
    QWidget* vp = view->viewport();
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    const QPoint o = view->ImageRect().topLeft();
    auto* colour = view->findChild<QComboBox*>("markColour");
    auto* style = view->findChild<QComboBox*>("redactStyle");
    ASSERT_TRUE(colour && style);
    EXPECT_EQ(style->currentText(), "Solid");
    view->setFocus();

    QTest::keyClick(view, Qt::Key_R);
    Drag(vp, o + QPoint(40, 40), o + QPoint(200, 100));
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 1);
    EXPECT_EQ(Editor().View().Marks().Others[0].Kind, TMarkKind::Redact);
    EXPECT_EQ(Editor().View().Marks().Others[0].Colour, TMarkColour::Black) << "black, not the boxes' red";
    EXPECT_EQ(Editor().View().Marks().Others[0].Style, TRedactStyle::Solid);

    // With nothing selected the style is for the areas to come.
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_FALSE(view->SelectedMark().has_value());
    style->setCurrentIndex(1);
    emit style->activated(1);
    EXPECT_EQ(Editor().View().Marks().Others[0].Style, TRedactStyle::Solid);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_R);
    Drag(vp, o + QPoint(40, 200), o + QPoint(300, 300));
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 2);
    EXPECT_EQ(Editor().View().Marks().Others[1].Style, TRedactStyle::Pixelate);

    // The first area selected and made white.
    QTest::keyClick(view, Qt::Key_S);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, o + QPoint(120, 70));
    ASSERT_EQ(view->SelectedMark(), (std::optional<TMarkRef>{TMarkRef{false, 0}}));
    colour->setCurrentIndex(int(TMarkColour::White));
    emit colour->activated(int(TMarkColour::White));
    EXPECT_EQ(Editor().View().Marks().Others[0].Colour, TMarkColour::White);
    EXPECT_EQ(Editor().View().Marks().Others[0].Style, TRedactStyle::Solid) << "the style is chosen apart";

    QTest::keyClicks(Panel()->edScreenHeader, "Redacted");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text().isEmpty(); }));
    TKelScreen* screen = Editor().Project()->Instruction().Screens()[0];
    const TScreenMarks stored = MarksOfPic(screen->Pic());
    ASSERT_EQ(stored.Others.Count(), 2);
    EXPECT_EQ(stored.Others[0].Colour, TMarkColour::White);
    EXPECT_EQ(stored.Others[1].Style, TRedactStyle::Pixelate);
    const TBitmap32 web = *LoadImageFile(Editor().Project()->Folder() + screen->Pic().WebImageFileName());
    const TPixelRect white = RedactionRect(stored.Others[0], web.Width(), web.Height());
    int notWhite = 0;
    for (int y = white.Top; y < white.Bottom; ++y)
        for (int x = white.Left; x < white.Right; ++x) notWhite += (web.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_EQ(notWhite, 0);
    TMarks pixelated;
    pixelated.Add(stored.Others[1]);
    const auto blocks = RedactionBlocks(pixelated, web.Width(), web.Height(), web.Width(), web.Height());
    EXPECT_GT(blocks.size(), 20u);
    for (const TPixelRect& b : blocks) {
        int other = 0;
        for (int y = b.Top; y < b.Bottom; ++y)
            for (int x = b.Left; x < b.Right; ++x) other += web.Pixel(x, y) != web.Pixel(b.Left, b.Top);
        EXPECT_EQ(other, 0) << "block at " << b.Left << "," << b.Top;
    }
    Screenshot(window.get(), "23-redaction-styles", 300);
}

// Ctrl+C in the view and "Copy picture" in its menu put the picture on the clipboard as it will
// be published: the marks drawn, the redaction area covered, the web image's very pixels.
TEST_F(EditorWindow, CtrlCAndTheMenuCopyThePictureAsItWillBePublished) {
    NewArticle("Copied");
    LoadImage("ui-gnome-calculator-800x600.png");
    TImageView* view = Panel()->ivScreenshot;
    QWidget* vp = view->viewport();
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    const QPoint o = view->ImageRect().topLeft();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_R);
    Drag(vp, o + QPoint(40, 40), o + QPoint(200, 100));
    QTest::keyClick(view, Qt::Key_B);
    Drag(vp, o + QPoint(220, 150), o + QPoint(400, 300));
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 2);
    QTest::keyClick(view, Qt::Key_Escape);

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const TBitmap32 byKey = FromQImage(clipboard->image());
    clipboard->setText("before");
    std::unique_ptr<QMenu> menu(window->BuildImageMenu());
    QAction* copy = menu->findChild<QAction*>("pmiCopyImage");
    ASSERT_TRUE(copy && copy->isVisible());
    copy->trigger();
    const TBitmap32 byMenu = FromQImage(clipboard->image());

    QTest::keyClicks(Panel()->edScreenHeader, "Copied");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text().isEmpty(); }));
    TKelScreen* screen = Editor().Project()->Instruction().Screens()[0];
    const auto web = LoadImageFile(Editor().Project()->Folder() + screen->Pic().WebImageFileName());
    ASSERT_TRUE(web && web->Width() == 480);
    ASSERT_EQ(byKey.Width(), 480);
    ASSERT_EQ(byKey.Height(), 360);
    EXPECT_TRUE(byKey == *web) << "the clipboard holds the web image's pixels";
    EXPECT_TRUE(byMenu == *web);
    const TPixelRect area = RedactionRect(MarksOfPic(screen->Pic()).Others[0], 480, 360);
    EXPECT_EQ(byKey.Pixel((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2) & 0xFFFFFF, 0u) << "covered in black";
}

}  // namespace
}  // namespace kelpics
