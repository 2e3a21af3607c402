// The screen editor in the real window as a writer meets it: deleting screens and bringing
// them back with Ctrl+Z, loading and dropping a picture on an empty screen, where the keys go
// (the tool keys only into the image view, which shows that it has the focus) and the size
// label under the picture.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/mainWindow.h"
#include "model/kelPicsImages.h"
#include "tests/gui/editorWindowFixture.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using namespace guitest;

class ScreenEditing : public EditorWindow {
protected:
    void SetUp() override {
        EditorWindow::SetUp();
        // The keyboard goes to the active window (with or without a window manager).
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    }
    // The window active again after a dialog closed (no window manager gives it back).
    void Activate() {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    }
    // A screenshot named with the desktop's scale ("-x2" at 200 %).
    void Shot(const QString& name) {
        Screenshot(window.get(), name + QString("-x%1").arg(window->devicePixelRatioF()), 300);
    }
    QAction* ScreensAction(const QString& text) {
        for (QAction* a : window->ScreensMenu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // A key pressed where the keyboard focus is, as the desktop delivers it.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, mods);
    }
    // Screens with a caption and a picture each, made through the window; the editor is left on
    // the new empty screen after them.
    void MakeScreens(const std::vector<QString>& captions) {
        for (const QString& caption : captions) {
            LoadImage("ui-gnome-calculator-800x600.png");
            Panel()->edScreenHeader->setText(caption);
            QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text().isEmpty(); }));
        }
    }
    void Drop(const QList<QUrl>& urls, bool* accepted) {
        QWidget* vp = Panel()->ivScreenshot->viewport();
        auto* data = new QMimeData;
        data->setUrls(urls);
        const QPoint at = vp->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        *accepted = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &drop);
        Settle(200);
        delete data;
    }
    // The panel's pixel just outside the image view's top-left corner (where its focus frame is).
    QColor BesideTheView() {
        const QImage panel = Panel()->grab().toImage();
        const QPoint corner = Panel()->ivScreenshot->geometry().topLeft();
        const qreal dpr = panel.devicePixelRatio();
        return panel.pixelColor(int((corner.x() - 2) * dpr), int((corner.y() + 20) * dpr));
    }
};

// "Delete Current" goes forwards; Ctrl+Z brings back the screen deleted last, and the shot
// deleted last, with their files, in the window.
TEST_F(ScreenEditing, DeleteGoesForwardsAndCtrlZBringsBackScreensAndShots) {
    NewArticle("Deleting");
    MakeScreens({"One", "Two", "Three"});
    QMenu* screens = window->ScreensMenu();
    ASSERT_NE(screens, nullptr);
    // To screen "Two" with the previous button, twice (the empty last screen goes).
    for (const char* caption : {"Three", "Two"}) {
        QTest::mouseClick(Panel()->btnPrevious, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == caption; }));
    }
    const std::string folder = Editor().Project()->Folder();
    const std::string twoBmp = folder + Editor().CurrentScreen()->Pic().ImageFileName();
    ASSERT_TRUE(std::filesystem::exists(twoBmp));

    QAction* remove = ScreensAction("Delete Current");
    ASSERT_NE(remove, nullptr);
    TModalAnswer yes(Press(QMessageBox::Yes));
    remove->trigger();
    ASSERT_TRUE(yes.Answered());
    EXPECT_EQ(Panel()->edScreenHeader->text(), "Three") << "the next screen shows";
    EXPECT_FALSE(std::filesystem::exists(twoBmp));
    Shot("60-deleted-screen");

    // Ctrl+Z in the image view, which has no change of its own to undo.
    Activate();
    Panel()->ivScreenshot->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Panel()->ivScreenshot->hasFocus(); }));
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == "Two"; }))
        << Panel()->edScreenHeader->text().toStdString();
    EXPECT_TRUE(std::filesystem::exists(twoBmp)) << "the screen's files come back";
    EXPECT_TRUE(Editor().View().HasImage());
    ASSERT_EQ(Editor().Project()->Instruction().Screens().Count(), 3);
    EXPECT_EQ(Editor().Project()->Instruction().Screens()[1]->Caption(), "Two");

    // The shot of "Two" deleted from the image view's menu, then brought back from the caption
    // (whose own text has no change to undo).
    TModalAnswer sure(Press(QMessageBox::Yes));
    QMenu* menu = window->BuildImageMenu();
    menu->findChild<QAction*>("pmiDeleteScreenshot")->trigger();
    menu->deleteLater();
    ASSERT_TRUE(sure.Answered());
    ASSERT_FALSE(Editor().View().HasImage());
    EXPECT_FALSE(std::filesystem::exists(twoBmp));
    Activate();
    Panel()->edScreenHeader->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->hasFocus(); }));
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    EXPECT_TRUE(std::filesystem::exists(twoBmp));
    EXPECT_EQ(Panel()->edScreenHeader->text(), "Two");

    // A caption typed: Ctrl+Z undoes the typing first, as in any text field.
    QTest::keyClicks(Panel()->edScreenHeader, "!");
    TModalAnswer again(Press(QMessageBox::Yes));
    remove->trigger();  // "Two" deleted again
    ASSERT_TRUE(again.Answered());
    Activate();
    Panel()->edScreenHeader->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == "Three"; }));
    QTest::keyClicks(Panel()->edScreenHeader, "x");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Panel()->edScreenHeader->text(), "Three") << "the typing undone, nothing else";
    EXPECT_EQ(Editor().Project()->Instruction().Screens().Count(), 2);
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == "Two!"; }));
    EXPECT_EQ(Editor().Project()->Instruction().Screens().Count(), 3);
    Shot("61-screen-back");
}

// An empty screen offers "Load image ..." beside "Take screen shot" and "Record steps ...";
// a picture file dropped on the view is taken, a dropped web link is not.
TEST_F(ScreenEditing, AnEmptyScreenLoadsAPictureAndTakesADroppedFile) {
    NewArticle("Loading");
    TImageView* view = Panel()->ivScreenshot;
    auto* load = view->findChild<QPushButton*>("btnLoadImage");
    ASSERT_NE(load, nullptr) << "no Load image button on the empty view";
    ASSERT_TRUE(WaitFor([&] { return load->isVisible(); }));
    for (const char* name : {"btnShoot", "btnRecordSteps"}) {
        auto* other = view->findChild<QPushButton*>(name);
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(other->isVisible()) << name;
        EXPECT_FALSE(other->geometry().intersects(load->geometry())) << name;
        EXPECT_TRUE(view->viewport()->rect().contains(other->geometry())) << name;
    }
    EXPECT_TRUE(view->viewport()->rect().contains(load->geometry()));
    Shot("62-empty-screen-three-ways");

    // The button opens the open dialog; the picture chosen shows.
    int asked = 0;
    TModalAnswer choose([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        ++asked;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return false;
        name->setText(QString::fromStdString(kImages + "ui-gnome-calculator-800x600.png"));
        QTest::keyClick(name, Qt::Key_Return);
        return !dialog->isVisible();
    });
    QTest::mouseClick(load, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return choose.Answered(); }));
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    EXPECT_EQ(Editor().FullSizeImage().Width(), 800);
    EXPECT_FALSE(load->isVisible());

    // To a new empty screen, then the drops.
    Panel()->edScreenHeader->setText("Loaded");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !Editor().View().HasImage(); }));
    bool accepted = true;
    Drop({QUrl("http://127.0.0.1:9/picture.png")}, &accepted);
    EXPECT_FALSE(accepted) << "a link is not taken";
    EXPECT_FALSE(Editor().View().HasImage());
    Drop({QUrl::fromLocalFile(QString::fromStdString(kImages + "ui-gnome-calculator-800x600.png")),
          QUrl::fromLocalFile(QString::fromStdString(kImages + "photo-like-plasma-640x480.png"))},
         &accepted);
    EXPECT_FALSE(accepted) << "two files are not one picture";
    EXPECT_FALSE(Editor().View().HasImage());
    Drop({QUrl::fromLocalFile(QString::fromStdString(kImages + "photo-like-plasma-640x480.png"))}, &accepted);
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    EXPECT_EQ(Editor().FullSizeImage().Width(), 640);
    Shot("63-dropped-picture");
}

// The tool keys act only in the image view, which shows a focus frame while it has the focus;
// coming back to the editor puts the focus where the user left it, the caption of a new screen.
TEST_F(ScreenEditing, ToolKeysGoOnlyToTheFocusedImageViewAndTheFocusComesBack) {
    NewArticle("Keys");
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), Panel()->edScreenHeader) << "a new screen starts with its caption";
    LoadImage("ui-gnome-calculator-800x600.png");
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    TImageView* view = Panel()->ivScreenshot;
    Activate();
    const QColor unfocused = BesideTheView();

    // A click on the picture gives the view the focus: its frame shows, its keys act.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ImageRect().center());
    ASSERT_TRUE(WaitFor([&] { return view->hasFocus(); }));
    Settle(100);
    const QColor framed = BesideTheView();
    EXPECT_NE(framed, unfocused) << "no focus frame beside the view";
    EXPECT_EQ(framed, Panel()->palette().color(QPalette::Active, QPalette::Highlight));
    Key(Qt::Key_B);
    EXPECT_EQ(view->Tool(), TMarkTool::Box);
    Shot("64-image-view-focused");

    // To the preview and back: the focus is in the view again, S selects, nothing is typed.
    QTest::keyClicks(Panel()->memoAnnotation, "Enter the SMTP server.");
    view->setFocus();
    ASSERT_TRUE(WaitFor([&] { return view->hasFocus(); }));
    window->PreviewAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return !Panel()->isVisible(); }));
    ASSERT_TRUE(WaitFor([&] { return Exists(Page(), "body"); }));
    window->PreviewAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    Key(Qt::Key_S);
    EXPECT_EQ(view->Tool(), TMarkTool::Select);
    EXPECT_EQ(Panel()->memoAnnotation->toPlainText(), "Enter the SMTP server.");
    EXPECT_EQ(Panel()->edScreenHeader->text(), "");

    // The focus in the annotation: the letters are the annotation's, the tools stay.
    Panel()->memoAnnotation->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Panel()->memoAnnotation->hasFocus(); }));
    Settle(100);
    EXPECT_EQ(BesideTheView(), unfocused) << "the frame goes with the focus";
    Key(Qt::Key_P);
    EXPECT_EQ(view->Tool(), TMarkTool::Select);
    EXPECT_TRUE(Panel()->memoAnnotation->toPlainText().endsWith("p"));
}

// The size of the picture is shown under the view, not over the picture's corner.
TEST_F(ScreenEditing, TheSizeLabelIsUnderThePicture) {
    NewArticle("Size");
    LoadImage("ui-gnome-calculator-800x600.png");
    ASSERT_TRUE(WaitFor([&] { return Editor().View().HasImage(); }));
    TImageView* view = Panel()->ivScreenshot;
    const std::string text = Editor().View().InfoBar().Text();
    ASSERT_FALSE(text.empty());
    auto* label = Panel()->findChild<QLabel*>("lblImageSize");
    EXPECT_NE(label, nullptr) << "no size label outside the picture";
    if (label) {
        EXPECT_TRUE(WaitFor([&] { return label->text().toStdString() == text; })) << label->text().toStdString();
        EXPECT_TRUE(label->isVisible());
        EXPECT_GE(label->geometry().top(), view->geometry().bottom()) << "the label lies under the view";
    }

    // The picture's corner shows the picture's own pixels.
    Settle(200);
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const TScreenShotLayer* layer = Editor().View().ImageLayer();
    ASSERT_NE(layer, nullptr);
    const TBitmap32& fit = layer->Bitmap;
    ASSERT_EQ(fit.Width(), view->ImageRect().width()) << "the layer is drawn as it is";
    const QPoint o = view->ImageRect().topLeft();
    const qreal dpr = shown.devicePixelRatio();
    int differing = 0;
    for (int y = 2; y < 18; y += 3)
        for (int x = 4; x < 140; x += 5) {
            const TColor32 want = fit.Pixel(x, y);
            const QColor got = shown.pixelColor(int((o.x() + x) * dpr), int((o.y() + y) * dpr));
            if (std::abs(got.red() - RedOf(want)) > 40 || std::abs(got.green() - GreenOf(want)) > 40 ||
                std::abs(got.blue() - BlueOf(want)) > 40)
                ++differing;
        }
    EXPECT_EQ(differing, 0) << "something is drawn over the picture's corner";
    Shot("65-size-under-the-view");
}

}  // namespace
}  // namespace kelpics
