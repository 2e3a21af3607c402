// The real window against what use and attack found: dropped links, navigations no user
// started, the picture after "Next screen >>", the shoot button, the strip's states, the keys
// that move between screens, and the window's own X window.
#include <QAccessible>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMenu>
#include <QSizeGrip>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "capture/cameraForm.h"
#include "gui/mainWindow.h"
#include "model/kelPicsImages.h"
#include "render/kelPicsUtils.h"
#include "tests/gui/editorWindowFixture.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using namespace guitest;
namespace fs = std::filesystem;

// A link dropped on a view as a browser or a file manager drops it.
void DropLink(QWidget* target, const QString& url) {
    QMimeData data;
    data.setUrls({QUrl(url)});
    data.setText(url);
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

const QString kProxyLink =
    "kelpics://save_settings/?hdnProxy=1&chkProxy=on&edProxyServer=127.0.0.66&edProxyPort=3128&btnSave=Save";

TEST_F(EditorWindow, DroppedLinksAndNavigationsNoUserStartedRunNothing) {
    // A dropped link on the page area and on the strip.
    for (THtmlView* view : {Page(), Header()}) {
        DropLink(view->focusProxy(), kProxyLink);
        DropLink(view, kProxyLink);
    }
    // A script's navigation with no user action: at once and from a timer.
    Js(Page(), "document.location='kelpics://settings/';");
    Js(Header(), "setTimeout(function(){document.location='" + kProxyLink + "';}, 100);");
    Settle(1500);
    EXPECT_FALSE(settings->Proxy().IsInUse());
    EXPECT_TRUE(BodyText(Header()).contains("KelPics Editor"));
    EXPECT_TRUE(BodyText(Page()).contains("Start new article")) << BodyText(Page()).toStdString();

    // With an article open, a dropped "publish_retry" on the strip publishes nothing and the
    // editor stays.
    NewArticle("Private draft");
    QTest::keyClicks(Panel()->edScreenHeader, "Not for the blog");
    DropLink(Header()->focusProxy(), "kelpics://publish_retry/");
    DropLink(Page()->focusProxy(), "kelpics://publish/");
    Js(Header(), "document.location='kelpics://publish/';");
    Settle(1500);
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_FALSE(Editor().Project()->Publishing());
    EXPECT_TRUE(BodyText(Header()).contains("Private draft"));

    // The user's own click on the same strip does run.
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://preview/']"));
    EXPECT_TRUE(WaitForText(Header(), "Preview"));
}

// The preview's layout chosen by the user in the strip's selection box (a real choice with the
// keyboard) changes the page; the same change made by a script alone does not.
TEST_F(EditorWindow, TheLayoutSelectorRunsOnTheUsersChoiceOnly) {
    NewArticle("Layouts");
    LoadImage("photo-like-plasma-640x480.png");
    QTest::keyClicks(Panel()->edScreenHeader, "Plasma");
    window->PreviewAction()->trigger();
    ASSERT_TRUE(WaitForText(Header(), "Preview"));
    ASSERT_TRUE(WaitForText(Page(), "Plasma"));
    const QString first = BodyHtml(Page());
    const QString layout = QString::fromStdString(Editor().Project()->Settings().Layout());
    Js(Header(),
       "var s=document.querySelector('select[name=lbLayouts]');"
       "s.selectedIndex=(s.selectedIndex+1)%s.options.length;s.dispatchEvent(new Event('change'));");
    Settle(1500);
    EXPECT_EQ(QString::fromStdString(Editor().Project()->Settings().Layout()), layout);
    Js(Header(), "var s=document.querySelector('select[name=lbLayouts]');s.selectedIndex=0;");
    ASSERT_TRUE(ChooseNextOption(Header(), "select[name=lbLayouts]"));
    EXPECT_TRUE(WaitFor([&] { return QString::fromStdString(Editor().Project()->Settings().Layout()) != layout; }))
        << layout.toStdString();
    EXPECT_TRUE(WaitFor([&] { return BodyHtml(Page()) != first && BodyText(Page()).contains("Plasma"); }));
}

QImage Solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The colour the image view shows at a point of its picture.
QColor ShownAt(TImageView* view, QPoint at) { return view->viewport()->grab().toImage().pixelColor(at); }

// A picture pasted from the clipboard through the image view's menu.
void Paste(TfrmEditor* window, const QImage& image) {
    QGuiApplication::clipboard()->setImage(image);
    ASSERT_TRUE(WaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }, 5000));
    std::unique_ptr<QMenu> menu(window->BuildImageMenu());
    menu->findChild<QAction*>("pmiPasteImage")->trigger();
}

// "Next screen >>" and back show each screen's own picture, its shoot button and no size text
// of another screen; the empty view shows the view's background colour.
TEST_F(EditorWindow, EachScreenShowsItsOwnPictureAndShootButton) {
    NewArticle("Two pictures");
    TImageView* view = Panel()->ivScreenshot;
    Settle(300);
    EXPECT_EQ(ShownAt(view, QPoint(20, 20)), QColor(224, 243, 253)) << "the empty view's background";
    EXPECT_TRUE(view->ShootButton()->isVisible());
    Paste(window.get(), Solid(320, 200, QColor(200, 0, 0)));
    QTest::keyClicks(Panel()->edScreenHeader, "Red");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text().isEmpty(); }));
    EXPECT_TRUE(view->ShootButton()->isVisible()) << "a new empty screen";
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    Paste(window.get(), Solid(480, 300, QColor(0, 0, 200)));
    QTest::keyClicks(Panel()->edScreenHeader, "Blue");
    EXPECT_FALSE(view->ShootButton()->isVisible());
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(Panel()->btnPrevious, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == "Red"; }));
        Settle(100);
        EXPECT_EQ(ShownAt(view, QPoint(300, 190)), QColor(200, 0, 0)) << round;
        EXPECT_FALSE(view->ShootButton()->isVisible());
        QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == "Blue"; }));
        Settle(100);
        EXPECT_EQ(ShownAt(view, QPoint(300, 190)), QColor(0, 0, 200)) << round << ": screen 2's picture after Next";
        EXPECT_EQ(ShownAt(view, QPoint(470, 290)), QColor(0, 0, 200)) << round;
        EXPECT_FALSE(view->ShootButton()->isVisible());
    }
    // The view's size grip is there.
    auto* grip = view->findChild<QSizeGrip*>("sizeGrip");
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
}

// A crafted size in the project file: the window paints the picture within the limits and an
// unchanged screen's files stay as they were.
TEST_F(EditorWindow, ACraftedSizeIsHeldToTheLimitsAndRewritesNothing) {
    NewArticle("Crafted");
    Paste(window.get(), Solid(320, 200, QColor(0, 150, 0)));
    QTest::keyClicks(Panel()->edScreenHeader, "Green");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    const std::string file = Editor().Project()->ProjectFile();
    CloseWindow();
    // The project file as a hostile sender would make it.
    std::string xml = testutil::ReadFile(file);
    const auto at = xml.find("Width=\"320\" Height=\"200\"");
    ASSERT_NE(at, std::string::npos) << xml;
    xml.replace(at, std::string("Width=\"320\" Height=\"200\"").size(), "Width=\"100000\" Height=\"100000\"");
    testutil::WriteFile(file, xml);
    const std::string folder = fs::path(file).parent_path().string() + "/";
    std::string web;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() != ".bmp" && entry.path().extension() != ".xml") web = entry.path().string();
    ASSERT_FALSE(web.empty());
    const std::string webBytes = testutil::ReadFile(web);
    OpenWindow();
    ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://show/']"));
    ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
    EXPECT_EQ(Editor().View().DisplaySize(), (TSize{480, 480}));
    Screenshot(window.get(), "11-crafted-size", 300);
    EXPECT_EQ(ShownAt(Panel()->ivScreenshot, QPoint(400, 100)), QColor(0, 150, 0));
    CloseWindow();
    EXPECT_EQ(testutil::ReadFile(web), webBytes) << "the web image was rewritten";
    OpenWindow();
}

// Every state of the strip shows whole, at the default size and at the smallest.
TEST_F(EditorWindow, TheStripShowsEveryStateWhole) {
    NewArticle("A title long enough to wrap when the window is as narrow as it can be made, and then some");
    const auto bottomOf = [&](const QString& selector) {
        return Js(Header(), "(function(){var e=document.querySelector(" + JsString(selector) +
                                ");return e?Math.ceil(e.getBoundingClientRect().bottom+window.scrollY):-1;})()")
            .toInt();
    };
    for (const QSize size : {QSize(791, 688), QSize(400, 500)}) {
        window->resize(size);
        ASSERT_TRUE(WaitFor([&] { return window->size() == size; }, 5000));
        Editor().SetHeader("Operation completed", "with errors");
        ASSERT_TRUE(WaitForText(Header(), "with errors"));
        // Whole: it ends within the strip, and nothing of it lies outside the strip's width or
        // is clipped away (the element at its centre is itself).
        EXPECT_TRUE(WaitFor([&] { return bottomOf(".subheader") > 0 && bottomOf(".subheader") <= Header()->height(); }))
            << size.width() << ": the subtitle ends at " << bottomOf(".subheader") << ", the strip at "
            << Header()->height();
        for (const char* part : {"h1", ".subheader"})
            EXPECT_TRUE(Js(Header(), QString("(function(){var e=document.querySelector('%1');var g=document.createRange();"
                                             "g.selectNodeContents(e);var r=g.getBoundingClientRect();"
                                             "var hit=document.elementFromPoint(r.left+r.width/2,r.top+r.height/2);"
                                             "return r.left>=0&&r.right<=window.innerWidth&&r.bottom<=window.innerHeight"
                                             "&&hit!==null&&(hit===e||e.contains(hit));})()")
                                         .arg(part))
                            .toBool())
                << size.width() << ": " << part;
        Screenshot(window.get(), QString("12-strip-with-errors-%1").arg(size.width()), 300);
        Editor().ReturnToEditor();
        ASSERT_TRUE(WaitFor([&] { return Exists(Header(), "a[href='kelpics://preview/']"); }));
        EXPECT_TRUE(WaitFor([&] { return bottomOf("a[href='kelpics://preview/']") <= Header()->height(); }))
            << size.width() << ": the preview link ends at " << bottomOf("a[href='kelpics://preview/']");
    }
}

// Page Up and Page Down move between screens in the editor only; on a page they reach the page.
TEST_F(EditorWindow, PageKeysMoveBetweenScreensOnlyInTheEditor) {
    NewArticle("Keys");
    // Shortcuts act in the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClicks(Panel()->edScreenHeader, "One");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    QTest::keyClicks(Panel()->edScreenHeader, "Two");
    QTest::keyClick(Panel()->edScreenHeader, Qt::Key_PageUp);
    ASSERT_TRUE(WaitFor([&] { return Panel()->edScreenHeader->text() == "One"; })) << "in the editor they move";
    // The rename page: the keys go to the page, the screen stays.
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://project_rename/']"));
    ASSERT_TRUE(WaitFor([&] { return !Panel()->isVisible() && Exists(Page(), "input[name=edTitle]"); }));
    Js(Page(), "window.keysSeen=[];document.addEventListener('keydown',function(e){window.keysSeen.push(e.key);});");
    const TKelScreen* shown = Editor().CurrentScreen();
    QTest::keyClick(Page()->focusProxy(), Qt::Key_PageDown);
    QTest::keyClick(Page()->focusProxy(), Qt::Key_PageUp);
    Settle(500);
    EXPECT_EQ(Editor().CurrentScreen(), shown);
    EXPECT_EQ(Js(Page(), "window.keysSeen.join(',')").toString(), "PageDown,PageUp");
    // The settings page too.
    Editor().ShowSettingsPage();
    ASSERT_TRUE(WaitFor([&] { return !Panel()->isVisible() && Exists(Page(), "select[name=lbProfiles]"); }));
    const TKelScreen* before = Editor().CurrentScreen();
    QTest::keyClick(Page()->focusProxy(), Qt::Key_PageDown);
    Settle(500);
    EXPECT_EQ(Editor().CurrentScreen(), before);
    EXPECT_FALSE(Panel()->isVisible());
}

// The capture window's title is the shot's size alone; the main window's is the program's.
TEST_F(EditorWindow, TitlesAreTheProgramsOwn) {
    const auto xTitle = [](QWidget* w) {
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(w->winId()), "_NET_WM_NAME"});
        xprop.waitForFinished(5000);
        return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(xTitle(window.get()), "_NET_WM_NAME(UTF8_STRING) = \"KelPics Editor\"");
    TfrmCamera camera;
    camera.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&camera));
    EXPECT_TRUE(xTitle(&camera).endsWith("= \"325x197\"")) << xTitle(&camera).toStdString();
    camera.hide();
}

// The accessibility tree as the bus shows it. (The interfaces come from Qt's own plugin, whose
// type information the sanitizer's vptr check cannot see.)
__attribute__((no_sanitize("vptr"))) bool HasAccessibleButton(QAccessibleInterface* node, const QString& name, int depth) {
    if (!node || depth > 40) return false;
    if (node->role() == QAccessible::Button && node->text(QAccessible::Name) == name && !node->state().invisible)
        return true;
    for (int i = 0; i < node->childCount(); ++i)
        if (HasAccessibleButton(node->child(i), name, depth + 1)) return true;
    return false;
}

__attribute__((no_sanitize("vptr"))) std::vector<QString> AccessibleChildNames(QAccessibleInterface* node) {
    std::vector<QString> names;
    for (int i = 0; node && i < node->childCount(); ++i)
        if (!node->child(i)->state().invisible) names.push_back(node->child(i)->text(QAccessible::Name));
    return names;
}

// The image view's button and its menu are reachable through the accessibility tree (what the
// desktop's accessibility bus shows) and from the keyboard.
TEST_F(EditorWindow, TheShootButtonAndTheImageMenuAreReachableWithoutTheMouse) {
    NewArticle("Accessible");
    EXPECT_TRUE(HasAccessibleButton(QAccessible::queryAccessibleInterface(window.get()), "Take screen shot", 0));
    // The view takes the focus from the keyboard; the menu key opens its menu.
    TImageView* view = Panel()->ivScreenshot;
    EXPECT_NE(view->focusPolicy() & Qt::TabFocus, 0);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitFor([&] { return view->hasFocus(); }, 5000));
    std::vector<QString> items;
    QTimer::singleShot(300, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            items = AccessibleChildNames(QAccessible::queryAccessibleInterface(menu));
            menu->close();
        }
    });
    QTest::keyClick(window->windowHandle(), Qt::Key_Menu);
    Settle(600);
    EXPECT_NE(std::find(items.begin(), items.end(), QString("Take screen shot")), items.end())
        << "the menu did not open from the keyboard";
}

// The window's X window is made once: the one of the first show stays (no flicker, no
// window id that dies), under a window manager too.
TEST_F(EditorWindow, TheXWindowIsMadeOnceAndKept) {
    CloseWindow();
    settings = std::make_unique<TKelPicsSettings>(data.Path());
    projects = std::make_unique<TKelPicsProjectList>(data.Path());
    settings->Load();
    projects->Load();
    window = std::make_unique<TfrmEditor>(*settings, *projects);
    // Every native window the toolkit makes for the main window, from its start on.
    struct TWindowIds : QObject {
        std::vector<WId> made;
        QWidget* watched = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (o == watched && e->type() == QEvent::WinIdChange && watched->internalWinId())
                made.push_back(watched->internalWinId());
            return false;
        }
    } ids;
    ids.watched = window.get();
    window->installEventFilter(&ids);
    window->Start();
    ASSERT_TRUE(WaitForText(Page(), "Start new article"));
    Settle(2000);
    window->removeEventFilter(&ids);
    EXPECT_EQ(ids.made.size(), 1u) << "the main window's X window was made again after it showed";
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), "_NET_WM_NAME"});
    xprop.waitForFinished(5000);
    EXPECT_EQ(xprop.exitCode(), 0);
}

}  // namespace
}  // namespace kelpics
