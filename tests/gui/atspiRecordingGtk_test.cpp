// Recording real GTK 3 programs from Debian's packages (mousepad, gtk3-widget-factory, yad,
// zenity) with two other programs on the desktop, clicked with real pointer events held as a
// hand holds them (XTest: the button down for 150 ms): menus of a menu bar, notebook tabs,
// combo boxes and their open lists, popovers, dialog buttons that close their dialog, and
// unnamed objects. The objects' places are read from the bus by the test's own walk.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/screenGrab.h"
#include "recorder/atspiLookup.h"
#include "recorder/clickListener.h"
#include "recorder/stepRecorder.h"
#include "editor/recordedSteps.h"
#include "tests/gui/atspiSignIn.h"
#include "tests/support/testServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelpics {
namespace {

// AT-SPI's role numbers of the objects the cases click.
constexpr unsigned kCheckBox = 7, kPasswordText = 40, kEntry = 79, kLink = 88, kComboBox = 11, kMenu = 33, kMenuItem = 35,
                   kPageTab = 37, kPushButton = 43, kText = 61, kToggleButton = 62;

QRect ExtentsOf(guitest::TBusProbe& probe, const QString& service, const QString& path) {
    const QList<QVariant> box = probe.Call(service, path, "org.a11y.atspi.Component", "GetExtents", {0u});
    if (box.isEmpty()) return {};
    const QDBusArgument arg = box.front().value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}

QString NameOf(guitest::TBusProbe& probe, const QString& service, const QString& path) {
    const QList<QVariant> reply = probe.Call(service, path, "org.freedesktop.DBus.Properties", "Get",
                                             {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    return reply.isEmpty() ? QString() : reply.front().value<QDBusVariant>().variant().toString();
}

// The place on the screen of the first showing object of the program `service` with the role
// and name (a name starting with `name`: toolkits add mnemonics' underlines and accelerators).
QRect FindShowing(guitest::TBusProbe& probe, const QString& service, unsigned role, const QString& name) {
    std::deque<std::pair<QString, int>> queue{{"/org/a11y/atspi/accessible/root", 0}};
    for (int looked = 0; !queue.empty() && looked < 3000; ++looked) {
        const auto [path, depth] = queue.front();
        queue.pop_front();
        const QList<QVariant> states = probe.Call(service, path, "org.a11y.atspi.Accessible", "GetState");
        bool showing = depth < 2;
        if (!states.isEmpty()) {
            const QDBusArgument arg = states.front().value<QDBusArgument>();
            uint first = 0;
            arg.beginArray();
            if (!arg.atEnd()) arg >> first;
            while (!arg.atEnd()) {
                uint rest = 0;
                arg >> rest;
            }
            arg.endArray();
            showing = showing || ((first >> 25) & 1U);
        }
        if (!showing) continue;
        if (probe.Call(service, path, "org.a11y.atspi.Accessible", "GetRole").value(0).toUInt() == role &&
            NameOf(probe, service, path).startsWith(name)) {
            const QRect r = ExtentsOf(probe, service, path);
            if (r.width() > 0 && r.height() > 0 && r.left() > -10000) return r;
        }
        if (depth < 30)
            for (const auto& [s, p] : probe.Children(service, path))
                if (s == service) queue.emplace_back(p, depth + 1);
    }
    return {};
}

// What a case clicks: an object found by role and name, or a point of the window found that way.
struct TTarget {
    unsigned Role;
    QString Name;
    QPoint Offset;  // from the object's centre
};

struct TCase {
    const char* Why;
    QStringList Program;  // the program and its arguments
    std::vector<TTarget> Clicks;
    std::vector<std::string> Captions;  // one per click
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Why; }

class RealPrograms : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override {
        Address = camera::TAtspiLookup::FindBusAddress(1000);
        if (Address.isEmpty())
            GTEST_SKIP()
                << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
        Probe = std::make_unique<guitest::TBusProbe>(Address);
        // Two other programs on the desktop, on the bus as well.
        Start({"yad", "--title=Notes", "--text-info", "--geometry=300x200+900+760"});
        Start({"zenity", "--entry", "--title=Reminder", "--text=Later"});
    }

    void TearDown() override {
        for (auto& program : Programs) {
            if (program->state() == QProcess::NotRunning) continue;
            program->kill();
            program->waitForFinished(5000);
        }
    }

    // Starts a program; its service on the bus once it has come there within `waitMs` (empty:
    // it did not).
    QString Start(const QStringList& command, int waitMs = 15000) {
        const QString path = QStandardPaths::findExecutable(command.front());
        if (path.isEmpty()) return {};
        auto program = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("GDK_BACKEND", "x11");
        env.remove("NO_AT_BRIDGE");
        env.remove("GDK_SCALE");
        env.insert("GTK_THEME", "Adwaita");
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(path, command.mid(1));
        if (!program->waitForStarted(10000)) return {};
        QString service;
        const qint64 pid = program->processId();
        Programs.push_back(std::move(program));
        if (waitMs > 0) guitest::WaitFor([&] { return !(service = Probe->ServiceOf(pid)).isEmpty(); }, waitMs);
        return service;
    }

    // Moves the pointer to `point`, holds the left button there for `holdMs` as a hand does.
    static void Click(Display* dpy, QPoint point, int holdMs) {
        XTestFakeMotionEvent(dpy, -1, point.x(), point.y(), 0);
        XSync(dpy, False);
        usleep(250000);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        usleep(useconds_t(holdMs) * 1000);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
    }

    QString Address;
    std::unique_ptr<guitest::TBusProbe> Probe;
    std::vector<std::unique_ptr<QProcess>> Programs;
};

TEST_P(RealPrograms, CaptionNamesWhatLayAtThePress) {
    const TCase& c = GetParam();
    const QString service = Start(c.Program);
    if (service.isEmpty()) GTEST_SKIP() << c.Program.front().toStdString() << " is not installed (scripts/install-deps.sh)";
    // The program's window shown and its first object placed.
    QRect first;
    ASSERT_TRUE(guitest::WaitFor(
        [&] { return !(first = FindShowing(*Probe, service, c.Clicks[0].Role, c.Clicks[0].Name)).isEmpty(); }, 20000))
        << "not found on the bus: " << c.Clicks[0].Name.toStdString();
    guitest::Settle(800);

    camera::TStepRecorder recorder;
    recorder.Scale = 1.0;  // GTK is not scaled here: the bus's units are the screen's pixels
    ASSERT_TRUE(recorder.Start()) << recorder.Error();
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    usleep(300000);
    for (size_t i = 0; i < c.Clicks.size(); ++i) {
        const TTarget& target = c.Clicks[i];
        QRect at;
        // What a click opened (a menu, a list) shows after it: looked for until it is there.
        guitest::WaitFor([&] { return !(at = FindShowing(*Probe, service, target.Role, target.Name)).isEmpty(); }, 5000);
        ASSERT_FALSE(at.isEmpty()) << "click " << i << ": not found on the bus: " << target.Name.toStdString();
        Click(dpy, at.center() + target.Offset, 150);
        usleep(700000);
    }
    XCloseDisplay(dpy);
    guitest::WaitFor([&] { return recorder.Count() == int(c.Clicks.size()) && recorder.Pending() == 0; }, 15000);
    recorder.Stop();
    const std::vector<TRecordedStep> steps = recorder.TakeSteps();
    ASSERT_EQ(steps.size(), c.Captions.size());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].Caption, c.Captions[i]) << "step " << i;
}

const TCase kCases[] = {
    {"menu bar",
     {"mousepad", "--disable-server"},
     {{kMenu, "File", {}}, {kMenuItem, "New", {}}},
     {"Select \"File\"", "Select \"File > New\""}},
    {"menu bar, an item further down",
     {"mousepad", "--disable-server"},
     {{kMenu, "File", {}}, {kMenuItem, "Save", {}}},
     {"Select \"File\"", "Select \"File > Save\""}},
    {"notebook tab", {"gtk3-widget-factory"}, {{kPageTab, "page 2", {}}}, {"Open the \"page 2\" tab"}},
    {"unnamed entry", {"gtk3-widget-factory"}, {{kText, "", {-40, 0}}}, {"Click in \"gtk3-widget-factory\""}},
    {"popover over a list",
     {"gtk3-widget-factory"},
     {{kToggleButton, "Menu", {}}, {kPushButton, "Get Busy", {}}},
     {"Click \"Menu\"", "Click \"Get Busy\""}},
    {"combo box and its open list",
     {"yad", "--form", "--title=Paint", "--geometry=260x110+200+200", "--field=Colour:CB", "Red!Green!Blue"},
     {{kComboBox, "", {}}, {kMenuItem, "Blue", {}}},
     {"Click \"Colour\"", "Select \"Blue\" in \"Colour\""}},
    {"button that closes its dialog",
     {"zenity", "--info", "--title=Done", "--text=Saved."},
     {{kPushButton, "OK", {}}},
     {"Click \"OK\""}},
};

// Named so that the recording's CTest runs (AtspiRecording*) take it.
INSTANTIATE_TEST_SUITE_P(AtspiRecordingGtk, RealPrograms, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             std::string name;
                             for (const char* c = info.param.Why; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The shot of a press shows the window as it was while the pointer rested on what it pressed.
// Holding the press back makes the X server tell the program that the pointer left its window
// (the grab's crossing events), and GTK draws a button without its hover look at once: a shot
// copied after that redraw shows a button the user never saw. Pressed several times, since that
// redraw and the copy race. The button's look is read by the test itself (the screen before the
// press), away from the pointer drawn into the shot.
class AtspiRecordingShots : public RealPrograms {};

TEST_F(AtspiRecordingShots, ShotShowsTheHoveredButtonAsItWasBeforeThePress) {
    const QString service = Start(
        {"yad", "--form", "--title=Apply", "--geometry=320x120+300+300", "--field=Apply:BTN", "true"});
    if (service.isEmpty()) GTEST_SKIP() << "yad is not installed (scripts/install-deps.sh)";
    QRect button;
    ASSERT_TRUE(
        guitest::WaitFor([&] { return !(button = FindShowing(*Probe, service, kPushButton, "Apply")).isEmpty(); }, 20000));
    guitest::Settle(800);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    // The pointer near the button's left end; the part compared lies right of the pointer image.
    const QPoint at(button.left() + 6, button.center().y());
    const camera::TRect part{button.left() + 40, button.top(), button.width() - 40, button.height()};
    ASSERT_GT(part.Width, 10) << "the button is too narrow to compare beside the pointer";
    XTestFakeMotionEvent(dpy, -1, button.right() + 200, button.bottom() + 200, 0);
    XSync(dpy, False);
    usleep(400000);
    const TBitmap32 away = camera::GrabScreenArea(dpy, part);
    XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), 0);
    XSync(dpy, False);
    usleep(400000);
    const TBitmap32 hovered = camera::GrabScreenArea(dpy, part);
    ASSERT_FALSE(hovered.Empty());
    ASSERT_NE(hovered, away) << "the button looks the same hovered and not: nothing here tells a late shot";

    camera::TClickListener listener;
    ASSERT_TRUE(listener.Start()) << listener.Error();
    usleep(300000);
    constexpr int kPresses = 8;
    int late = 0;
    for (int i = 0; i < kPresses; ++i) {
        // Away and back, so the button is hovered afresh, and the screen read just before the press.
        XTestFakeMotionEvent(dpy, -1, button.right() + 200, button.bottom() + 200, 0);
        XSync(dpy, False);
        usleep(300000);
        XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), 0);
        XSync(dpy, False);
        // The button's look settled (GTK animates the change to hovered): read twice alike.
        TBitmap32 before = camera::GrabScreenArea(dpy, part);
        bool settled = false;
        for (int tries = 0; tries < 30 && !settled; ++tries) {
            usleep(150000);
            TBitmap32 again = camera::GrabScreenArea(dpy, part);
            settled = again == before;
            before = std::move(again);
        }
        ASSERT_TRUE(settled) << "press " << i << ": the button's look did not settle";
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        usleep(150000);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        const std::optional<camera::TPress> press = listener.Next(5000);
        ASSERT_TRUE(press.has_value()) << "press " << i << " not seen";
        const camera::TRect& area = press->Area;
        ASSERT_TRUE(part.Left >= area.Left && part.Top >= area.Top && part.Left + part.Width <= area.Left + area.Width &&
                    part.Top + part.Height <= area.Top + area.Height);
        int differ = 0;
        for (int y = 0; y < part.Height; ++y)
            for (int x = 0; x < part.Width; ++x)
                differ += (press->Shot.Pixel(part.Left - area.Left + x, part.Top - area.Top + y) | 0xFF000000u) !=
                          (before.Pixel(x, y) | 0xFF000000u);
        if (differ) ++late;
        EXPECT_EQ(differ, 0) << "press " << i << ": the shot shows the button redrawn after the press";
        usleep(300000);
    }
    listener.Stop();
    XCloseDisplay(dpy);
    EXPECT_EQ(late, 0) << late << " of " << kPresses << " shots late";
}

// A page in Debian's chromium, served on 127.0.0.1 by the test: its link, text field, password
// field, check box, button and select give the captions a desktop program's would, and every
// shot of the page has its password field covered. Chromium puts a page on the bus when an
// assistive technology is said to be at work as it starts (org.a11y.Status, which the recorder
// sets while it records, also for a browser started before): with --force-renderer-accessibility
// it gives the page's objects, without it only its own window's.
class AtspiRecordingBrowser : public RealPrograms {};

const char kSignInPage[] = R"(<!doctype html><html><head><title>Shop sign-in</title></head><body>
<h1>Sign in</h1>
<p><a href="#terms">Read the terms</a></p>
<form><p><label for="user">User name</label> <input id="user" type="text"></p>
<p><label for="pw">Password</label> <input id="pw" type="password"></p>
<p><label><input type="checkbox" id="keep"> Keep me signed in</label></p>
<p><button type="button">Send</button></p>
<p><label for="col">Colour</label> <select id="col"><option>Red</option><option>Blue</option></select></p>
</form><p id="terms">Terms.</p></body></html>)";

TEST_F(AtspiRecordingBrowser, PageClicksGiveDesktopCaptionsAndPasswordsAreCovered) {
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    // Xlib's Status macro hides the reply's own maker of a status answer.
    kelpics::testutil::TestServer server([](const kelpics::testutil::RecordedRequest& r) {
        kelpics::testutil::Reply reply = kelpics::testutil::Reply::Ok(kSignInPage, "text/html; charset=utf-8");
        if (r.requestLine.rfind("GET /page ", 0) != 0) reply.status = 404, reply.reason = "Not Found", reply.body.clear();
        return reply;
    });
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QStringList command{"chromium",
                        "--user-data-dir=" + profile.path(),
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--password-store=basic",
                        "--disable-gpu",
                        "--disable-dev-shm-usage",
                        "--ozone-platform=x11",
                        "--force-renderer-accessibility",
                        "--window-position=40,40",
                        "--window-size=900,700"};
    if (geteuid() == 0) command << "--no-sandbox";  // chromium's sandbox refuses to run as root
    command << QString::fromStdString(server.Url("/page"));
    // The browser runs before the recording starts, while the session says no assistive
    // technology is at work: it comes on the bus when the recorder says one is.
    Start(command, 0);
    ASSERT_FALSE(Programs.empty()) << "chromium did not start";
    const qint64 pid = Programs.back()->processId();
    camera::TStepRecorder recorder;
    recorder.Scale = 1.0;
    ASSERT_TRUE(recorder.Start()) << recorder.Error();
    QString service;
    ASSERT_TRUE(guitest::WaitFor([&] { return !(service = Probe->ServiceOf(pid)).isEmpty(); }, 30000))
        << "chromium did not come on the bus while recording";

    struct TPageClick {
        unsigned Role;
        QString Name;
        std::string Caption;
    };
    const std::vector<TPageClick> clicks = {
        {kLink, "Read the terms", "Click \"Read the terms\""},
        {kEntry, "User name", "Click in \"User name\""},
        {kPasswordText, "Password", "Click in \"Password\""},
        {kCheckBox, "Keep me signed in", "Check \"Keep me signed in\""},
        {kPushButton, "Send", "Click \"Send\""},
        {kComboBox, "Colour", "Click \"Colour\""},
    };
    // The page loaded and placed (its last object is there).
    ASSERT_TRUE(guitest::WaitFor([&] { return !FindShowing(*Probe, service, kComboBox, "Colour").isEmpty(); }, 30000))
        << "the page's objects are not on the bus";
    guitest::Settle(1000);
    const QRect password = FindShowing(*Probe, service, kPasswordText, "Password");
    ASSERT_FALSE(password.isEmpty());

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    usleep(300000);
    std::vector<QPoint> at;
    for (const TPageClick& click : clicks) {
        const QRect r = FindShowing(*Probe, service, click.Role, click.Name);
        ASSERT_FALSE(r.isEmpty()) << "not found on the bus: " << click.Name.toStdString();
        at.push_back(r.center());
        Click(dpy, r.center(), 150);
        usleep(700000);
    }
    XCloseDisplay(dpy);
    guitest::WaitFor([&] { return recorder.Count() == int(clicks.size()) && recorder.Pending() == 0; }, 20000);
    recorder.Stop();
    const std::vector<TRecordedStep> steps = recorder.TakeSteps();
    ASSERT_EQ(steps.size(), clicks.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(clicks[i].Name.toStdString());
        EXPECT_EQ(steps[i].Caption, clicks[i].Caption);
        // The password field in the shot's pixels (the click's screen point is ClickX, ClickY there).
        const int left = password.left() - at[i].x() + int(steps[i].ClickX);
        const int top = password.top() - at[i].y() + int(steps[i].ClickY);
        bool covered = false;
        for (const TPixelRect& r : steps[i].Redactions)
            covered = covered || (r.Left <= left && r.Top <= top && r.Right >= left + password.width() &&
                                  r.Bottom >= top + password.height());
        EXPECT_TRUE(covered) << "the password field at " << left << "," << top << " is not covered ("
                             << steps[i].Redactions.size() << " redactions)";
    }
}

// While recording, the session says an assistive technology is at work (browsers give their
// pages to the bus only then); afterwards it is as it was. Read and set by the test itself.
std::optional<bool> SessionIsEnabled() {
    QDBusMessage m = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                    "Get");
    m.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().front().value<QDBusVariant>().variant().toBool();
}

bool SetSessionIsEnabled(bool enabled) {
    QDBusMessage m = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                    "Set");
    m.setArguments(
        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled))});
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

TEST(AtspiRecordingStatus, AccessibilityIsEnabledWhileRecordingAndPutBackAfter) {
    if (camera::TAtspiLookup::FindBusAddress(1000).isEmpty())
        GTEST_SKIP() << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
    ASSERT_TRUE(SessionIsEnabled().has_value());
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        ASSERT_TRUE(SetSessionIsEnabled(before));
        {
            camera::TStepRecorder recorder;
            ASSERT_TRUE(recorder.Start()) << recorder.Error();
            EXPECT_EQ(SessionIsEnabled(), std::optional<bool>(true)) << "not enabled while recording";
            recorder.Stop();
        }
        EXPECT_EQ(SessionIsEnabled(), std::optional<bool>(before)) << "not put back after the recording";
    }
    SetSessionIsEnabled(false);
}

}  // namespace
}  // namespace kelpics
