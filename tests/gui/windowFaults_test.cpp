// The real window against what use and attack found: dropped links, navigations no user
// started, the picture after "Next screen >>", the shoot button, the strip's states, the keys
// that move between screens, and the window's own X window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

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
    Js(Header(), "var s=document.querySelector('select[name=lbLayouts]');"
                 "s.selectedIndex=(s.selectedIndex+1)%s.options.length;s.dispatchEvent(new Event('change'));");
    Settle(1500);
    EXPECT_EQ(QString::fromStdString(Editor().Project()->Settings().Layout()), layout);
    Js(Header(), "var s=document.querySelector('select[name=lbLayouts]');s.selectedIndex=0;");
    ASSERT_TRUE(ChooseNextOption(Header(), "select[name=lbLayouts]"));
    EXPECT_TRUE(WaitFor([&] { return QString::fromStdString(Editor().Project()->Settings().Layout()) != layout; }))
        << layout.toStdString();
    EXPECT_TRUE(WaitFor([&] { return BodyHtml(Page()) != first && BodyText(Page()).contains("Plasma"); }));
}

}  // namespace
}  // namespace kelpics
