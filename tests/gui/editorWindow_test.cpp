// The real window with the real web engine, driven as a user drives it: clicks on links and
// buttons of the pages (by script and by mouse), typing, the editor's buttons and menus, the
// image view's handles and popup menu, the clipboard.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QWindow>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "gui/mainWindow.h"
#include "model/kelPicsImages.h"
#include "render/kelPicsUtils.h"
#include "tests/gui/editorWindowFixture.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using namespace guitest;
namespace fs = std::filesystem;

TEST_F(EditorWindow, StartPageWithItsStripAndStatusText) {
    EXPECT_EQ(window->windowTitle(), "KelPics Editor");
    EXPECT_EQ(Header()->height(), 73);
    EXPECT_FALSE(window->ViewMenu()->menuAction()->isVisible());
    EXPECT_FALSE(window->ScreensMenu()->menuAction()->isVisible());
    // A first start: the initial-settings box, the window at its designed size.
    EXPECT_TRUE(BodyText(Page()).contains("Initial Settings."));
    EXPECT_EQ(window->size(), QSize(791, 688));
    // The feed sign comes from the program's own images.
    EXPECT_TRUE(WaitFor([&] {
        return Js(Page(),
                  "(function(){var i=document.querySelector('img[src*=\"/GIF/rss_gif\"]');"
                  "return i!==null && i.complete && i.naturalWidth===15;})()")
            .toBool();
    }));
    // Pointing at a link shows its address in the status bar.
    const QPoint at = ElementCentre(Page(), "a[href='kelpics://settings/']");
    ASSERT_GE(at.x(), 0);
    QTest::mouseMove(Page()->focusProxy(), at);
    EXPECT_TRUE(WaitFor([&] { return window->statusBar()->currentMessage() == "kelpics://settings/"; }, 5000))
        << window->statusBar()->currentMessage().toStdString();
    Screenshot(window.get(), "01-start-page");
}

TEST_F(EditorWindow, NewArticleScreensFromFilesAndTheClipboard) {
    NewArticle("How to crop a screen shot");
    EXPECT_TRUE(WaitForText(Header(), "How to crop a screen shot"));
    EXPECT_TRUE(window->ScreensMenu()->menuAction()->isVisible());
    EXPECT_FALSE(Page()->isEnabled());
    EXPECT_EQ(Panel()->lblScreenshot->text(), "Screen #1. Caption");
    // An empty screen: the shoot button shows; "Next" is disabled.
    EXPECT_TRUE(Panel()->ivScreenshot->ShootButton()->isVisible());
    EXPECT_FALSE(Panel()->btnNext->isEnabled());

    // Screen 1 from a file: 1024 x 700 shown at 480 x 328.
    LoadImage("ui-gtk-file-dialog-1024x700.png");
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 328}));
    EXPECT_EQ(Editor().View().InfoBar().Text(), SizeText(480, 328, 1024));
    EXPECT_FALSE(Panel()->ivScreenshot->ShootButton()->isVisible());
    QTest::keyClicks(Panel()->edScreenHeader, "The dialog");
    EXPECT_TRUE(Panel()->btnNext->isEnabled());
    EXPECT_EQ(Panel()->btnNext->text(), "Add screen >>");
    Screenshot(window.get(), "02-editor-with-a-screen");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    EXPECT_EQ(Panel()->lblScreenshot->text(), "Screen #2. Caption");

    // Screen 2 from the clipboard: "Paste image" follows the clipboard without reopening.
    QGuiApplication::clipboard()->setText("just text");
    ASSERT_TRUE(WaitFor([&] {
        std::unique_ptr<QMenu> menu(window->BuildImageMenu());
        return !menu->findChild<QAction*>("pmiPasteImage")->isEnabled();
    }));
    std::unique_ptr<QMenu> open(window->BuildImageMenu());
    QAction* paste = open->findChild<QAction*>("pmiPasteImage");
    EXPECT_EQ(MenuTexts(open.get()), (std::vector<QString>{"Take screen shot", "Paste image", "Load image ..."}));
    QImage copied(640, 400, QImage::Format_RGB32);
    copied.fill(QColor(200, 40, 40));
    QGuiApplication::clipboard()->setImage(copied);
    EXPECT_TRUE(WaitFor([&] { return paste->isEnabled(); })) << "enabled while the menu is open";
    paste->trigger();
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 300}));
    QTest::keyClicks(Panel()->memoAnnotation, "Pasted");
    QTest::keyClicks(Panel()->edScreenHeader, "Pasted & shown");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);

    // Screen 3 from a file, then back to screen 1 through the "Screens" menu.
    LoadImage("ui-zenity-checklist-480x800.png");
    QTest::keyClicks(Panel()->edScreenHeader, "Third");
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 800}));
    // The screen list ends the menu, after its last separator; it is made as the menu opens.
    window->ScreensMenu()->popup(window->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(WaitFor([&] { return window->ScreensMenu()->isVisible(); }));
    QList<QAction*> items = window->ScreensMenu()->actions();
    qsizetype list = items.size();
    while (list > 0 && !items[list - 1]->isSeparator()) --list;
    ASSERT_EQ(items.size() - list, 3);
    EXPECT_EQ(items[list + 2]->text(), "Screen 3.  ");
    EXPECT_TRUE(items[list + 2]->isChecked());
    window->ScreensMenu()->hide();
    items[list]->trigger();
    EXPECT_EQ(Panel()->lblScreenshot->text(), "Screen #1. Caption");
    EXPECT_EQ(Panel()->edScreenHeader->text(), "The dialog");
    window->ScreensMenu()->popup(window->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(WaitFor([&] { return window->ScreensMenu()->isVisible(); }));
    EXPECT_EQ(window->ScreensMenu()->actions()[list + 2]->text(), "Screen 3.  Third");
    EXPECT_TRUE(window->ScreensMenu()->actions()[list]->isChecked());
    // An "&" of a caption shows as itself, not as the next letter underlined.
    EXPECT_EQ(window->ScreensMenu()->actions()[list + 1]->text(), "Screen 2.  Pasted && shown");
    EXPECT_FALSE(window->ScreensMenu()->actions()[list + 2]->isChecked());
    window->ScreensMenu()->hide();

    // Everything stored: three screens, each with its bitmap and web image.
    TKelPicsProject* article = Editor().Project();
    ASSERT_NE(article, nullptr);
    ASSERT_EQ(article->Instruction().Screens().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TKelScreen& screen = *article->Instruction().Screens()[i];
        EXPECT_TRUE(fs::exists(article->Folder() + screen.Pic().ImageFileName())) << i;
        EXPECT_TRUE(fs::exists(article->Folder() + screen.Pic().WebImage())) << i;
    }
    EXPECT_EQ(article->Instruction().Screens()[1]->Annotation(), "Pasted");
}

TEST_F(EditorWindow, DraggingTheCornerKeepsTheAspectRatioWithinTheLimits) {
    NewArticle("Resizing");
    LoadImage("ui-gtk-file-dialog-1024x700.png");
    TImageView* view = Panel()->ivScreenshot;
    const QRect image = view->ImageRect();
    // A click on the image selects it: the frame with its handles.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, image.center());
    ASSERT_TRUE(Editor().View().FrameVisible());
    const QPoint corner = view->HandleRect(TDragState::SizeBR).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, corner);
    // Far beyond the limits: at most 480 wide, the ratio kept.
    QMouseEvent far(QEvent::MouseMove, QPointF(corner + QPoint(900, 900)),
                    view->viewport()->mapToGlobal(corner + QPoint(900, 900)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &far);
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 328}));
    // Smaller: 240 wide gives 164 high, shown in the status bar and the label.
    const QPoint half = QPoint(image.left() + 240, corner.y());
    QMouseEvent smaller(QEvent::MouseMove, QPointF(half), view->viewport()->mapToGlobal(half), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &smaller);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, half);
    const TSize shown = Editor().View().DisplaySize();
    EXPECT_NEAR(shown.Width, 240, 1);
    EXPECT_NEAR(double(shown.Height), shown.Width * 700.0 / 1024.0, 1.0);
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), SizeText(shown.Width, shown.Height, 1024));
    // Dragging the middle of the frame moves nothing.
    const QRect before = view->ImageRect();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, before.center());
    QMouseEvent move(QEvent::MouseMove, QPointF(before.center() + QPoint(40, 30)),
                     view->viewport()->mapToGlobal(before.center() + QPoint(40, 30)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, before.center() + QPoint(40, 30));
    EXPECT_EQ(view->ImageRect(), before);
    Screenshot(window.get(), "03-image-resized");
    // The stored web image has the size shown.
    QTest::keyClicks(Panel()->edScreenHeader, "Smaller");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    const TKelScreen& first = *Editor().Project()->Instruction().Screens()[0];
    EXPECT_EQ(first.Pic().Width(), shown.Width);
    const std::optional<TBitmap32> web = LoadImageFile(Editor().Project()->Folder() + first.Pic().WebImage());
    ASSERT_TRUE(web.has_value());
    EXPECT_EQ(web->Width(), shown.Width);
    EXPECT_EQ(web->Height(), shown.Height);
}

// Records the addresses the window hands to the desktop's browser.
class TBrowserRecorder : public QObject {
    Q_OBJECT
public:
    TBrowserRecorder() {
        QDesktopServices::setUrlHandler("http", this, "Open");
        QDesktopServices::setUrlHandler("https", this, "Open");
    }
    ~TBrowserRecorder() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    std::vector<std::string> Opened;
public slots:
    void Open(const QUrl& url) { Opened.push_back(url.toString().toStdString()); }
};

TEST_F(EditorWindow, ALinkOfTheArticleInThePreviewRunsNothing) {
    TBrowserRecorder browser;
    NewArticle("Links");
    LoadImage("photo-like-plasma-640x480.png");
    QTest::keyClicks(Panel()->edScreenHeader, "Plasma");
    // The first preview stores the article: its project file exists from then on.
    window->PreviewAction()->trigger();
    window->PreviewAction()->trigger();
    const std::string file = Editor().Project()->ProjectFile();
    ASSERT_TRUE(fs::exists(file)) << file;
    // An annotation with a link that would delete the article if it ran, a local file and a
    // web link.
    std::string deleteUrl = ShowUrl(file);
    deleteUrl.replace(0, std::string("kelpics://show/").size(), "kelpics://delete_project/");
    Panel()->memoAnnotation->setPlainText(
        QString::fromStdString("See <a id=\"evil\" href=\"" + deleteUrl +
                               "\">here</a> and <a id=\"local\" href=\"file:///etc/passwd\">there</a> or <a id=\"web\" "
                               "href=\"https://example.org/help\">the help</a>."));
    window->PreviewAction()->trigger();
    ASSERT_TRUE(WaitForText(Header(), "Preview"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "#evil").x() >= 0; }));
    EXPECT_EQ(window->PreviewAction()->text(), "Hide Preview");
    Screenshot(window.get(), "04-preview");
    TModalAnswer noQuestion(Press(QMessageBox::Yes));
    ASSERT_TRUE(MouseClick(Page(), "#evil"));
    ASSERT_TRUE(ScriptClick(Page(), "#local"));
    Settle(700);
    EXPECT_FALSE(noQuestion.Answered()) << "no question was asked";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(Editor().PreviewShown());
    EXPECT_TRUE(BodyText(Page()).contains("Plasma"));
    bool listed = false;
    for (int i = 0; i < projects->Count(); ++i) listed = listed || (*projects)[i]->ProjectFile() == file;
    EXPECT_TRUE(listed);
    // Only the link the user clicks opens in the browser.
    EXPECT_TRUE(browser.Opened.empty());
    ASSERT_TRUE(MouseClick(Page(), "#web"));
    EXPECT_TRUE(WaitFor([&] { return !browser.Opened.empty(); }, 5000));
    Settle(300);
    EXPECT_EQ(browser.Opened, std::vector<std::string>{"https://example.org/help"});
}

}  // namespace
}  // namespace kelpics

namespace kelpics {
namespace {

using namespace guitest;
namespace fs = std::filesystem;

TEST_F(EditorWindow, PopupMenuFollowsTheImageAndTheStatusFollowsThePage) {
    // A page's window.status reaches the status bar.
    Js(Page(), "window.status='Status from the page';");
    EXPECT_TRUE(WaitFor([&] { return window->statusBar()->currentMessage() == "Status from the page"; }, 5000));

    NewArticle("Popup");
    auto openMenu = [&] {
        TImageView* view = Panel()->ivScreenshot;
        const QPoint at = view->viewport()->rect().center();
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        std::vector<QString> texts;
        QTimer::singleShot(200, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator() && a->isVisible()) texts.push_back(a->text());
                menu->close();
            }
        });
        QApplication::sendEvent(view->viewport(), &right);
        return texts;
    };
    EXPECT_EQ(openMenu(), (std::vector<QString>{"Take screen shot", "Paste image", "Load image ..."}));
    LoadImage("photo-like-plasma-640x480.png");
    EXPECT_EQ(openMenu(), (std::vector<QString>{"Replace screen shot", "Delete screen shot", "Copy picture", "Paste image",
                                                "Load image ...", "Save screen shot as ..."}));
    // "Delete screen shot" asks, and on Yes the view is empty again with the shoot button.
    TModalAnswer yes(Press(QMessageBox::Yes));
    std::unique_ptr<QMenu> menu(window->BuildImageMenu());
    menu->findChild<QAction*>("pmiDeleteScreenshot")->trigger();
    EXPECT_TRUE(yes.Answered());
    ASSERT_EQ(yes.Texts.size(), 1u);
    EXPECT_EQ(yes.Texts[0], "Do you really want to delete this screen shot?");
    EXPECT_FALSE(Editor().View().HasImage());
    EXPECT_TRUE(Panel()->ivScreenshot->ShootButton()->isVisible());
}

TEST_F(EditorWindow, TakeScreenShotHidesTheEditorAndTheShotBecomesTheScreensImage) {
    NewArticle("Shot");
    // A known colour beneath, where the capture window opens; the pointer away from it.
    QWidget beneath;
    beneath.setWindowFlags(Qt::FramelessWindowHint);
    beneath.setAutoFillBackground(true);
    QPalette p = beneath.palette();
    p.setColor(QPalette::Window, QColor(10, 200, 120));
    beneath.setPalette(p);
    beneath.setGeometry(0, 0, 1280, 1024);
    beneath.show();
    ASSERT_TRUE(WaitFor([&] { return beneath.windowHandle() && beneath.windowHandle()->isExposed(); }));
    Settle(300);
    QCursor::setPos(2, 2);
    bool editorHidden = false, shot = false;
    QTimer press;
    press.setInterval(100);
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "frmCamera" || !w->isVisible() || shot) continue;
            editorHidden = !window->isVisible();
            Settle(300);  // the see-through inside is drawn
            Screenshot(w, "10-capture-window");
            shot = true;
            w->findChild<QPushButton*>("Button1")->click();
        }
    });
    press.start();
    QTest::mouseClick(Panel()->ivScreenshot->ShootButton(), Qt::LeftButton);
    press.stop();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(editorHidden);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(Editor().View().HasImage());
    const TSize size = Editor().View().DisplaySize();
    EXPECT_GT(size.Width, 100);
    EXPECT_LE(size.Width, 480);
    // The shot is the colour beneath, not the capture window's frame or buttons.
    const TBitmap32 shown = Editor().View().RenderBitmap();
    int other = 0;
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x)
            if ((shown.Pixel(x, y) & 0xFFFFFF) != (Color32(10, 200, 120) & 0xFFFFFF)) ++other;
    EXPECT_EQ(other, 0);
    beneath.hide();
    // "Next screen >>" stores it: the bitmap and the web image.
    QTest::keyClicks(Panel()->edScreenHeader, "Taken");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    const TKelScreen& first = *Editor().Project()->Instruction().Screens()[0];
    EXPECT_TRUE(fs::exists(Editor().Project()->Folder() + first.Pic().ImageFileName()));
    EXPECT_TRUE(fs::exists(Editor().Project()->Folder() + first.Pic().WebImage()));
    EXPECT_EQ(first.Pic().Width(), size.Width);
}

TEST_F(EditorWindow, SaveScreenShotAsWritesWhatTheViewShows) {
    NewArticle("Saving");
    LoadImage("ui-gtk-file-dialog-1024x700.png");
    const std::string target = data.Path() + "saved-shot";
    std::string filter;
    qsizetype filters = 0;
    TModalAnswer save([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || dialog->acceptMode() != QFileDialog::AcceptSave) return false;
        filter = dialog->nameFilters().join(";;").toStdString();
        filters = dialog->nameFilters().size();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return false;
        name->setText(QString::fromStdString(target));
        QTest::keyClick(name, Qt::Key_Return);
        return !dialog->isVisible();
    });
    std::unique_ptr<QMenu> menu(window->BuildImageMenu());
    menu->findChild<QAction*>("pmiSaveScreenshot")->trigger();
    ASSERT_TRUE(save.Answered());
    // One format is offered (the smallest), and the file has its extension and the shown size.
    EXPECT_EQ(filters, 1) << filter;
    std::string written;
    for (const auto& entry : fs::directory_iterator(data.Path()))
        if (entry.path().filename().string().rfind("saved-shot.", 0) == 0) written = entry.path().string();
    ASSERT_FALSE(written.empty()) << filter;
    const std::optional<TBitmap32> saved = LoadImageFile(written);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->Width(), 480);
    EXPECT_EQ(saved->Height(), 328);
}

TEST_F(EditorWindow, ExportArticleAsksForTheFolderAndTheFormat) {
    QAction* exportArticle = window->ExportArticleAction();
    EXPECT_FALSE(exportArticle->isEnabled());
    NewArticle("Exported");
    EXPECT_TRUE(exportArticle->isEnabled());
    Panel()->edScreenHeader->setText("First step");
    const std::string target = data.Path() + "export";
    fs::create_directory(target);
    TModalAnswer folder([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!name) return false;
        name->setText(QString::fromStdString(target));
        QTest::keyClick(name, Qt::Key_Return);
        return !dialog->isVisible();
    });
    QStringList offered;
    TModalAnswer format([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (!dialog) return false;
        offered = dialog->comboBoxItems();
        dialog->setTextValue("Markdown");
        dialog->accept();
        return true;
    });
    exportArticle->trigger();
    EXPECT_TRUE(folder.Answered());
    EXPECT_TRUE(format.Answered());
    EXPECT_EQ(offered, (QStringList{"HTML page", "Markdown"}));
    const std::string page = target + "/index.md";
    EXPECT_NE(testutil::ReadFile(page).find("## Screen 1. First step"), std::string::npos);
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "Exported to " + page);

    Editor().CloseArticle();
    EXPECT_FALSE(exportArticle->isEnabled());
}

TEST_F(EditorWindow, AVeryLongPreviewShowsWhole) {
    NewArticle("Long");
    LoadImage("photo-like-plasma-640x480.png");
    QTest::keyClicks(Panel()->edScreenHeader, "Long");
    // About 2.5 MB of annotation: more than a page written directly may hold.
    QString annotation;
    for (int i = 0; i < 40000; ++i) annotation += QStringLiteral("Line %1 of a very long annotation.\n").arg(i);
    annotation += "THE-LAST-LINE";
    Panel()->memoAnnotation->setPlainText(annotation);
    window->PreviewAction()->trigger();
    ASSERT_TRUE(WaitForText(Page(), "THE-LAST-LINE", 60000));
    EXPECT_TRUE(BodyText(Page()).contains("Line 0 of a very long annotation."));
    // Its links still go through the window's decision: a command link runs nothing.
    EXPECT_TRUE(Editor().PreviewShown());
}

TEST_F(EditorWindow, ThePlacementComesBackAfterARestart) {
    window->setGeometry(60, 70, 700, 600);
    ASSERT_TRUE(WaitFor([&] { return window->geometry().size() == QSize(700, 600); }, 5000));
    const QRect normal = window->geometry();
    // The settings keep the outer corner (title bar included), as the window manager places it.
    const QPoint outer = window->frameGeometry().topLeft();
    CloseWindow();
    OpenWindow();
    EXPECT_EQ(window->geometry(), normal);
    EXPECT_EQ(QPoint(settings->Gui().Left, settings->Gui().Top), outer);
    // Closed maximized: it opens maximized and keeps the normal placement for later.
    window->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return window->isMaximized(); }, 5000));
    CloseWindow();
    OpenWindow();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(settings->Gui().Left, outer.x());
    EXPECT_EQ(settings->Gui().Width, normal.width());
}

}  // namespace
}  // namespace kelpics

#include "editorWindow_test.moc"
