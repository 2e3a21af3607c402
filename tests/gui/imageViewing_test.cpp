// Looking at a screen's picture in the real window: sharp on a scaled screen, zoomed without
// changing what is stored, the tool strip on the accessibility bus, and the recording bar's
// check box readable on the bar.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "recorder/recordingBar.h"
#include "gui/mainWindow.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/resample.h"
#include "tests/gui/editorWindowFixture.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using namespace guitest;

void Drag(QWidget* on, QPoint from, QPoint to) {
    QTest::mousePress(on, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(on, from + (to - from) * i / 4);
    QTest::mouseRelease(on, Qt::LeftButton, Qt::NoModifier, to);
}

// How many pixels of the shown picture (device pixels of `rect`, a rectangle of the grabbed
// viewport in its own units) are more than `tolerance` from the expected picture in a channel.
struct TDifference {
    int64_t far = 0, all = 0;
};
TDifference Compare(const QImage& grabbed, const QRect& rect, const TBitmap32& expected, int tolerance) {
    TDifference d;
    const qreal dpr = grabbed.devicePixelRatio();
    const int x0 = int(std::lround(rect.left() * dpr)), y0 = int(std::lround(rect.top() * dpr));
    const QImage g = grabbed.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x) {
            if (x0 + x >= g.width() || y0 + y >= g.height()) continue;
            const QRgb got = g.pixel(x0 + x, y0 + y);
            const TColor32 want = expected.Pixel(x, y);
            ++d.all;
            if (std::abs(qRed(got) - int(RedOf(want))) > tolerance ||
                std::abs(qGreen(got) - int(GreenOf(want))) > tolerance ||
                std::abs(qBlue(got) - int(BlueOf(want))) > tolerance)
                ++d.far;
        }
    return d;
}

void CtrlWheel(QWidget* on, int delta) {
    const QPointF at(on->width() / 2.0, on->height() / 2.0);
    QWheelEvent event(at, on->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(on, &event);
}

// A 200 % desktop (QT_SCALE_FACTOR=2; run so by the GuiSharpAtScale2 test): the view's
// picture has a device pixel for every pixel of the capture it is made from, not the display
// size made larger.
TEST_F(EditorWindow, OnAScaledScreenThePictureIsAsSharpAsTheCapture) {
    const qreal dpr = window->devicePixelRatioF();
    if (dpr < 2) GTEST_SKIP() << "needs a screen at 200 % (QT_SCALE_FACTOR=2), this one is at " << dpr * 100 << " %";
    NewArticle("Sharp");
    LoadImage("ui-gtk-file-dialog-1024x700.png");
    TImageView* view = Panel()->ivScreenshot;
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    ASSERT_EQ(Editor().View().DisplaySize(), (TSize{480, 328}));
    const auto capture = LoadImageFile(kImages + "ui-gtk-file-dialog-1024x700.png");
    ASSERT_TRUE(capture);
    Settle(300);
    const QImage grabbed = view->viewport()->grab().toImage();
    ASSERT_DOUBLE_EQ(grabbed.devicePixelRatio(), dpr);
    const QRect rect = view->ImageRect();
    ASSERT_EQ(rect.size(), QSize(480, 328));
    // The capture at the screen's pixels (960 x 656), made from it directly.
    const TBitmap32 expected = ResampleLanczos3(*capture, int(480 * dpr), int(328 * dpr));
    const TDifference d = Compare(grabbed, rect, expected, 8);
    ASSERT_GT(d.all, 50000) << "the part of the picture in the view";
    EXPECT_LT(d.far, d.all / 100) << d.far << " of " << d.all << " device pixels differ from the capture";
    Screenshot(window.get(), "62-picture-at-200-percent", 0);
}

// Ctrl++, Ctrl+-, Ctrl with the wheel, Ctrl+0, Ctrl+9 and the strip's buttons zoom the view;
// the zoomed picture is made from the full-size one; marks drawn while zoomed land where the
// pointer put them; the display size, the picture as rendered and the stored files stay.
TEST_F(EditorWindow, TheViewZoomsAndChangesNothingStored) {
    NewArticle("Zoomed");
    LoadImage("ui-gtk-file-dialog-1024x700.png");
    TImageView* view = Panel()->ivScreenshot;
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    const TSize display = Editor().View().DisplaySize();
    ASSERT_EQ(display, (TSize{480, 328}));
    const TBitmap32 rendered = Editor().View().RenderBitmap();
    Screenshot(window.get(), "60-zoom-100", 300);
    view->setFocus();

    const struct {
        const char* what;
        std::function<void()> act;
        int width;  // of the picture on the screen
    } steps[] = {
        {"Ctrl++", [&] { QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier); }, 600},
        {"Ctrl+=", [&] { QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier); }, 720},
        {"Ctrl+-", [&] { QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier); }, 600},
        {"wheel forward", [&] { CtrlWheel(view->viewport(), 120); }, 720},
        {"wheel back twice", [&] { CtrlWheel(view->viewport(), -240); }, 480},
        {"button in", [&] { view->findChild<QToolButton*>("zoomIn")->click(); }, 600},
        {"Ctrl+0", [&] { QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier); }, 480},
        {"button out", [&] { view->findChild<QToolButton*>("zoomOut")->click(); }, 360},
        {"100 % button", [&] { view->findChild<QToolButton*>("zoomActual")->click(); }, 480},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(view->ImageRect().width(), s.width);
        EXPECT_EQ(Editor().View().DisplaySize(), display);
    }
    // A wheel without Ctrl scrolls, and zooms nothing.
    QWheelEvent plain(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &plain);
    EXPECT_EQ(view->ImageRect().width(), 480);
    // Fit: the whole picture in the view, whatever its size.
    QTest::keyClick(view, Qt::Key_9, Qt::ControlModifier);
    const QRect fitted = view->ImageRect();
    const QSize page = view->viewport()->size();
    EXPECT_TRUE(fitted.width() <= page.width() && fitted.height() <= page.height());
    EXPECT_TRUE(fitted.width() >= page.width() - 12 || fitted.height() >= page.height() - 12)
        << fitted.width() << "x" << fitted.height() << " in " << page.width() << "x" << page.height();

    // At 200 %: the picture is the capture at twice the display size, not the display made larger.
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);  // 125, 150, 200 %
    ASSERT_EQ(view->ImageRect().size(), QSize(960, 656));
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    Settle(200);
    const auto capture = LoadImageFile(kImages + "ui-gtk-file-dialog-1024x700.png");
    ASSERT_TRUE(capture);
    const qreal dpr = view->devicePixelRatioF();
    const TBitmap32 expected = ResampleLanczos3(*capture, int(960 * dpr), int(656 * dpr));
    const QImage grabbed = view->viewport()->grab().toImage();
    const TDifference d = Compare(grabbed, view->ImageRect(), expected, 8);
    ASSERT_GT(d.all, 20000);
    EXPECT_LT(d.far, d.all / 100) << d.far << " of " << d.all;

    // A box dragged at 200 % lies where it was drawn on the picture.
    const QPoint o = view->ImageRect().topLeft();
    QTest::keyClick(view, Qt::Key_B);
    Drag(view->viewport(), o + QPoint(96, 66), o + QPoint(480, 328));
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 1);
    const TMark box = Editor().View().Marks().Others[0];
    EXPECT_NEAR(box.X, 0.1, 0.005);
    EXPECT_NEAR(box.Y, 0.1, 0.005);
    EXPECT_NEAR(box.W, 0.4, 0.005);
    EXPECT_NEAR(box.H, 0.4, 0.005);
    Screenshot(window.get(), "61-zoom-200", 300);
    EXPECT_EQ(Editor().View().DisplaySize(), display);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(Editor().View().Marks().Empty());
    EXPECT_TRUE(Editor().View().RenderBitmap() == rendered) << "the picture as rendered is the same";

    // Stored at the display size, as at 100 %.
    QTest::keyClicks(Panel()->edScreenHeader, "Zoomed");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text().isEmpty(); }));
    TKelScreen* screen = Editor().Project()->Instruction().Screens()[0];
    EXPECT_EQ(screen->Pic().Width(), 480);
    EXPECT_EQ(screen->Pic().Height(), 328);
    const auto web = LoadImageFile(Editor().Project()->Folder() + screen->Pic().WebImageFileName());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->Width(), 480);
    EXPECT_EQ(web->Height(), 328);
}

// The accessible below `from` whose role and name are these, searched as an assistive
// technology walks the tree (children of children), never asked of the widget directly.
QAccessibleInterface* FindAccessible(QAccessibleInterface* from, QAccessible::Role role, const QString& name,
                                     int depth = 0) {
    if (!from || !from->isValid() || depth > 30) return nullptr;
    // The pages' own trees (the web engine's) are not where the view's controls are.
    if (!from->object() || from->object()->inherits("QWebEngineView")) return nullptr;
    if (from->role() == role && from->text(QAccessible::Name) == name) return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QAccessibleInterface* found = FindAccessible(from->child(i), role, name, depth + 1)) return found;
    return nullptr;
}

TEST_F(EditorWindow, TheToolStripAndItsButtonsAreOnTheAccessibilityBus) {
    NewArticle("Spoken");
    LoadImage("ui-gnome-calculator-800x600.png");
    TImageView* view = Panel()->ivScreenshot;
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* strip = FindAccessible(root, QAccessible::Client, "Marking tools");
    ASSERT_NE(strip, nullptr) << "the strip is not reachable from the window";
    const struct {
        const char* name;
        TMarkTool tool;
    } tools[] = {{"Box", TMarkTool::Box},       {"Arrow", TMarkTool::Arrow},      {"Note", TMarkTool::Note},
                 {"Redact", TMarkTool::Redact}, {"Place mark", TMarkTool::Place}, {"Select", TMarkTool::Select}};
    for (const auto& t : tools) {
        SCOPED_TRACE(t.name);
        // A tool is a toggle: one of them is on.
        QAccessibleInterface* button = FindAccessible(strip, QAccessible::CheckBox, t.name);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->state().checkable);
        EXPECT_TRUE(button->text(QAccessible::Description).contains(QString("(%1)").arg(QChar(ToolKey(t.tool)))))
            << button->text(QAccessible::Description).toStdString();
        // Pressed as an assistive technology presses it.
        ASSERT_NE(button->actionInterface(), nullptr);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(view->Tool(), t.tool);
        EXPECT_TRUE(button->state().checked);
    }
    for (const char* name : {"Zoom in", "Zoom out", "Fit", "Zoom 100 %"})
        EXPECT_NE(FindAccessible(strip, QAccessible::Button, name), nullptr) << name;
    for (const char* combo : {"markColour", "redactStyle"}) {
        QAccessibleInterface* found = nullptr;
        for (int i = 0; i < strip->childCount() && !found; ++i)
            if (strip->child(i)->object() == view->findChild<QComboBox*>(combo)) found = strip->child(i);
        ASSERT_NE(found, nullptr) << combo;
        EXPECT_EQ(found->role(), QAccessible::ComboBox);
    }
    // The view's own content is still there: the picture's buttons lie on its viewport.
    EXPECT_NE(FindAccessible(root, QAccessible::Client, "Screen shot"), nullptr);
}

// WCAG's contrast ratio of two colours.
double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The "Whole screen" box on the dark bar: its frame stands out from the bar as a control
// must (at least 3:1), and checked looks clearly unlike unchecked.
TEST(RecordingBarLook, TheWholeScreenBoxIsReadableOnTheBar) {
    TfrmRecordingBar bar(nullptr);
    bar.adjustSize();
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* box = bar.findChild<QCheckBox*>("cbWholeScreen");
    ASSERT_NE(box, nullptr);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->mapTo(&bar, QPoint(0, 0)));
    ASSERT_FALSE(indicator.isEmpty());
    const QRgb background = qRgb(40, 40, 40);
    std::vector<std::vector<QRgb>> looks;
    for (const bool checked : {false, true}) {
        box->setChecked(checked);
        Settle(50);
        const QImage shot = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = shot.devicePixelRatio();
        double best = 1;
        std::vector<QRgb> pixels;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                const QRgb p = shot.pixel(int(x * dpr), int(y * dpr));
                pixels.push_back(p);
                best = std::max(best, Contrast(p, background));
            }
        EXPECT_GE(best, 3.0) << (checked ? "checked" : "unchecked") << ": the box is barely visible on the bar";
        looks.push_back(pixels);
    }
    // Checked and unchecked differ in a good part of the box.
    int differing = 0;
    for (size_t i = 0; i < looks[0].size(); ++i) differing += Contrast(looks[0][i], looks[1][i]) > 2.0;
    EXPECT_GT(differing, int(looks[0].size() / 4)) << differing << " of " << looks[0].size();
    Screenshot(&bar, "63-recording-bar-checked", 0);
}

// The crop tool (C): a drag from just beside the picture, Enter; the full-size picture is cut,
// a mark outside goes, one inside moves with it; Ctrl+Z brings the picture back, Ctrl+Shift+Z
// crops again; the screen's capture and web image are written by the store as for any change.
TEST_F(EditorWindow, CropCutsTheFullSizePictureAndIsUndone) {
    NewArticle("Cropped");
    LoadImage("ui-gtk-file-dialog-1024x700.png");
    TImageView* view = Panel()->ivScreenshot;
    QWidget* vp = view->viewport();
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    ASSERT_EQ(Editor().View().DisplaySize(), (TSize{480, 328}));
    const QPoint o = view->ImageRect().topLeft();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_B);
    Drag(vp, o + QPoint(48, 33), o + QPoint(144, 98));     // inside the crop
    Drag(vp, o + QPoint(300, 200), o + QPoint(400, 300));  // outside it
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 2);

    QTest::keyClick(view, Qt::Key_C);
    ASSERT_EQ(view->Tool(), TMarkTool::Crop);
    Drag(vp, o + QPoint(-4, -4), o + QPoint(240, 164));
    ASSERT_TRUE(view->CropFrame().Frame());
    Screenshot(window.get(), "64-crop-frame", 200);
    // Esc drops the frame and goes back to Select; a new frame, Enter crops.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(view->Tool(), TMarkTool::Select);
    EXPECT_FALSE(view->CropFrame().Frame());
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 328}));
    QTest::keyClick(view, Qt::Key_C);
    Drag(vp, o + QPoint(-4, -4), o + QPoint(240, 164));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(view->Tool(), TMarkTool::Select);
    const TScreenShotLayer* layer = Editor().View().ImageLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->SourceWidth, 512);
    EXPECT_EQ(layer->SourceHeight, 350);
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 328}));
    ASSERT_EQ(Editor().View().Marks().Others.Count(), 1) << "the box outside the crop is dropped";
    EXPECT_NEAR(Editor().View().Marks().Others[0].X, 0.2, 0.01);
    EXPECT_NEAR(Editor().View().Marks().Others[0].W, 0.4, 0.01);
    Screenshot(window.get(), "65-cropped", 200);

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor().View().ImageLayer()->SourceWidth, 1024);
    EXPECT_EQ(Editor().View().Marks().Others.Count(), 2);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Editor().View().ImageLayer()->SourceWidth, 512);

    // Stored through the screen's store: the capture is the cropped picture, the web image
    // its display.
    QTest::keyClicks(Panel()->edScreenHeader, "Cropped");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text().isEmpty(); }));
    TKelScreen* screen = Editor().Project()->Instruction().Screens()[0];
    const auto capture = LoadImageFile(Editor().Project()->Folder() + screen->Pic().ImageFileName());
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->Width(), 512);
    EXPECT_EQ(capture->Height(), 350);
    const auto full = LoadImageFile(kImages + "ui-gtk-file-dialog-1024x700.png");
    ASSERT_TRUE(full);
    EXPECT_EQ(capture->Pixel(100, 100), full->Pixel(100, 100));
    const auto web = LoadImageFile(Editor().Project()->Folder() + screen->Pic().WebImageFileName());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->Width(), 480);
    EXPECT_EQ(web->Height(), 328);
    EXPECT_EQ(MarksOfPic(screen->Pic()).Others.Count(), 1);
}

}  // namespace
}  // namespace kelpics
