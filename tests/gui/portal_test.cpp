// Screen shots through the desktop portal: the whole call against a portal of our own on a
// private session bus (a real dbus-daemon): a shot, a refusal, a cancel, a missing interface,
// no portal, no answer, and answers that name files the program must not read (which way a
// shot is taken and which files are read are tested without a display, in
// tests/capture/portalRules_test.cpp).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QComboBox>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "capture/frozenCamera.h"
#include "capture/portalShot.h"
#include "tests/gui/guiTestSupport.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using camera::TPortalFailure;
using camera::TShotPath;
namespace fs = std::filesystem;

// A private session bus: a dbus-daemon of its own with no services to start (a portal
// installed on the machine is never started by it), stopped at the end.
class TPrivateBus {
public:
    TPrivateBus() {
        testutil::WriteFile(
            config_.Path() + "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                config_.Path() +
                "</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config_.Path() + "bus.conf"), "--nofork",
                                      "--print-address=1"});
        if (!daemon_.waitForStarted(5000)) return;
        guitest::WaitFor([&] { return daemon_.canReadLine(); }, 5000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~TPrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    QDBusConnection Connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }
    bool Ok() const { return !address_.isEmpty(); }

private:
    testutil::TempDir config_;
    QProcess daemon_;
    QString address_;
};

// The portal as the test makes it answer: a Screenshot method that replies with the request's
// path and then sends Response with the code and results given.
class TFakePortal : public QDBusVirtualObject {
public:
    explicit TFakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    bool withScreenshot = true;
    bool answer = true;
    uint code = 0;
    QVariantMap results;
    int calls = 0;
    // What the portal does when asked, before it answers (a real one writes its file then).
    std::function<void()> onCall;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (!withScreenshot || message.interface() != "org.freedesktop.portal.Screenshot" ||
            message.member() != "Screenshot")
            return false;
        ++calls;
        if (onCall) onCall();
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
        const QString sender = message.service().mid(1).replace('.', '_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + options["handle_token"].toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        if (answer) {
            QDBusMessage signal = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            signal << code << results;
            QTimer::singleShot(20, [bus = bus_, signal] { QDBusConnection(bus).send(signal); });
        }
        return true;
    }

private:
    QDBusConnection bus_;
};

class PortalShot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.Ok()) << "dbus-daemon did not start";
        client = std::make_unique<QDBusConnection>(bus.Connect("client"));
        server = std::make_unique<QDBusConnection>(bus.Connect("portal"));
        ASSERT_TRUE(client->isConnected() && server->isConnected());
        portal = std::make_unique<TFakePortal>(*server);
    }
    void TearDown() override {
        server->unregisterObject("/org/freedesktop/portal/desktop");
        server->unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("client");
        QDBusConnection::disconnectFromBus("portal");
    }
    void Serve() {
        ASSERT_TRUE(server->registerVirtualObject("/org/freedesktop/portal/desktop", portal.get()));
        ASSERT_TRUE(server->registerService("org.freedesktop.portal.Desktop"));
    }
    // A picture file of the user's own in the temporary folder, as the wlroots portal leaves it.
    std::string Picture(const QString& name) { return PictureAt(fs::temp_directory_path() / name.toStdString()); }
    static std::string PictureAt(const fs::path& path) {
        QImage image(64, 48, QImage::Format_ARGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, 77));
        image.save(QString::fromStdString(path.string()), "PNG");
        return path.string();
    }

    TPrivateBus bus;
    std::unique_ptr<QDBusConnection> client, server;
    std::unique_ptr<TFakePortal> portal;
};

TEST_F(PortalShot, TheShotIsThePortalsPictureAndItsLeftoverIsDeleted) {
    Serve();
    const std::string file = (fs::temp_directory_path() / "kelpics-portal-test-shot.png").string();
    portal->onCall = [&] { Picture("kelpics-portal-test-shot.png"); };
    portal->results = {{"uri", QString::fromStdString("file://" + file)}};
    const camera::TPortalShot shot = camera::TakePortalShot(*client, 5000);
    ASSERT_TRUE(shot.Ok) << shot.Message;
    ASSERT_EQ(shot.Shot.Width(), 64);
    ASSERT_EQ(shot.Shot.Height(), 48);
    EXPECT_EQ(shot.Shot.Pixel(10, 7), Color32(40, 35, 77));
    EXPECT_EQ(portal->calls, 1);
    EXPECT_FALSE(fs::exists(file)) << "the portal's file in the temporary folder is read once and deleted";
}

TEST_F(PortalShot, EachFailureIsSaidInWords) {
    const std::string notPicture = (fs::temp_directory_path() / "kelpics-portal-test-text.png").string();
    struct Case {
        const char* what;
        bool serve, withScreenshot, answer;
        uint code;
        std::string uri;
        TPortalFailure expected;
        const char* words;
    } cases[] = {
        {"no portal on the bus", false, true, true, 0, "", TPortalFailure::NoPortal, "xdg-desktop-portal"},
        {"a portal without Screenshot", true, false, true, 0, "", TPortalFailure::NoScreenshot, "xdg-desktop-portal-wlr"},
        {"the user said no", true, true, true, 1, "", TPortalFailure::Cancelled, "not allowed"},
        {"the desktop refused", true, true, true, 2, "", TPortalFailure::Refused, "refused"},
        {"no answer", true, true, false, 0, "", TPortalFailure::TimedOut, "did not answer"},
        {"a file of the system", true, true, true, 0, "file:///etc/passwd", TPortalFailure::BadFile, "/etc/passwd"},
        {"not a picture", true, true, true, 0, "file://" + notPicture, TPortalFailure::BadFile, "not a picture"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        if (c.serve) Serve();
        portal->withScreenshot = c.withScreenshot;
        portal->answer = c.answer;
        portal->code = c.code;
        portal->results = {{"uri", QString::fromStdString(c.uri)}};
        testutil::WriteFile(notPicture, "no picture here");
        QElapsedTimer clock;
        clock.start();
        const camera::TPortalShot shot = camera::TakePortalShot(*client, 1500);
        EXPECT_FALSE(shot.Ok) << c.what;
        EXPECT_EQ(shot.Failure, c.expected) << c.what << ": " << shot.Message;
        EXPECT_NE(shot.Message.find(c.words), std::string::npos) << c.what << ": " << shot.Message;
        EXPECT_LT(clock.elapsed(), 5000) << c.what << ": the call ends within its time";
    }
    fs::remove(notPicture);
}

// A folder of its own outside the temporary folder (the portal's rules treat that one apart),
// removed at the end.
class TFolderElsewhere {
public:
    explicit TFolderElsewhere(const char* base = "/var/tmp") {
        std::string tmpl = std::string(base) + "/kelpics-portal-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TFolderElsewhere() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The answer deletes nothing but the portal's own leftover of this shot, after it was read as
// the shot: a file that is no picture stays, so does a picture that was there before the shot
// was asked for; and no link on the way to the file is followed, so a folder linked into the
// pictures folder or out of every folder of the user's neither gives its files to the program
// nor loses them.
TEST_F(PortalShot, OnlyTheShotsOwnLeftoverGoesAndNoLinkIsFollowed) {
    TFolderElsewhere home, runtime, outside;
    ASSERT_FALSE(home.Path().empty() || runtime.Path().empty() || outside.Path().empty());
    const testutil::ScopedEnv homeEnv("HOME", home.Path().c_str());
    const testutil::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const fs::path pictures = home.Path() / "Pictures", temp = fs::temp_directory_path();
    fs::create_directories(pictures);
    fs::create_directories(runtime.Path() / "sub");
    const fs::path tempLink = temp / ("kelpics-portal-lnk-" + std::to_string(getpid()));
    Serve();

    enum class Made { Before, During };
    const struct Case {
        const char* what;
        fs::path answer;  // the path the portal names
        fs::path file;    // the file it reaches (made as the case says)
        fs::path linkTo;  // when set, tempLink or home/lnk leads there
        fs::path link;
        bool picture;
        Made made;
        bool ok, deleted;
    } cases[] = {
        {"a picture in the runtime folder",
         runtime.Path() / "shot.png",
         runtime.Path() / "shot.png",
         {},
         {},
         true,
         Made::During,
         true,
         true},
        {"a picture below it",
         runtime.Path() / "sub/shot.png",
         runtime.Path() / "sub/shot.png",
         {},
         {},
         true,
         Made::During,
         true,
         true},
        {"a text file in the runtime folder",
         runtime.Path() / "notes.png",
         runtime.Path() / "notes.png",
         {},
         {},
         false,
         Made::During,
         false,
         false},
        {"a picture in the temporary folder from before",
         temp / "kelpics-portal-old.png",
         temp / "kelpics-portal-old.png",
         {},
         {},
         true,
         Made::Before,
         true,
         false},
        {"a temporary folder's link into the pictures folder", tempLink / "x.png", pictures / "x.png", pictures, tempLink,
         true, Made::During, false, false},
        {"a temporary folder's link out of every folder", tempLink / "x.png", outside.Path() / "x.png", outside.Path(),
         tempLink, true, Made::During, false, false},
        {"a home folder's link out of every folder", home.Path() / "lnk/x.png", outside.Path() / "x.png", outside.Path(),
         home.Path() / "lnk", true, Made::During, false, false},
        {"a picture of the home folder", pictures / "s.png", pictures / "s.png", {}, {}, true, Made::During, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto make = [&] {
            if (c.picture)
                PictureAt(c.file);
            else
                testutil::WriteFile(c.file.string(), "no picture here");
        };
        if (!c.linkTo.empty()) fs::create_directory_symlink(c.linkTo, c.link);
        if (c.made == Made::Before) {
            make();
            // File times come from a coarse clock: the request is asked a few of its ticks later.
            QTest::qWait(60);
            portal->onCall = nullptr;
        } else {
            portal->onCall = make;
        }
        portal->results = {{"uri", QString::fromStdString("file://" + c.answer.string())}};
        const camera::TPortalShot shot = camera::TakePortalShot(*client, 5000);
        EXPECT_EQ(shot.Ok, c.ok) << shot.Message;
        if (c.ok) {
            EXPECT_EQ(shot.Shot.Pixel(10, 7), Color32(40, 35, 77));
        } else {
            EXPECT_EQ(shot.Failure, TPortalFailure::BadFile) << shot.Message;
        }
        EXPECT_EQ(!fs::exists(c.file), c.deleted) << c.file;
        std::error_code ec;
        fs::remove(c.file, ec);
        if (!c.link.empty()) fs::remove(c.link, ec);
    }
}

// An answer that comes at once (the bus itself says there is no portal) is never missed: the
// call ends each time, however soon the answer arrives after it was sent. A missed answer
// left the editor waiting for ever, its time limit already spent.
TEST_F(PortalShot, AnAnswerThatComesAtOnceEndsTheCall) {
    // (The window of the race is a few instructions wide: a few thousand calls meet it.)
    for (int i = 0; i < 3000; ++i) {
        const camera::TPortalShot shot = camera::TakePortalShot(*client, 1500);
        ASSERT_EQ(shot.Failure, TPortalFailure::NoPortal) << "call " << i << ": " << shot.Message;
    }
}

// ---- the frozen capture window ----

// A screen's pixels, no two alike over 1280 x 1024, one picture or another.
TBitmap32 Screen(int w, int h, uint8_t variant) {
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, Color32(uint8_t(x), uint8_t(y), uint8_t(variant + ((x >> 8) << 4) + (y >> 8))));
    return b;
}

class FrozenCamera : public ::testing::Test {
protected:
    void SetUp() override {
        const qreal dpr = qApp->devicePixelRatio();
        const QSize size = QGuiApplication::primaryScreen()->size() * dpr;
        screenWidth = size.width();
        screenHeight = size.height();
        camera = std::make_unique<TfrmFrozenCamera>([this] {
            ++shots;
            camera::TPortalShot out;
            if (failWith) {
                out.Failure = *failWith;
                out.Message = camera::PortalFailureText(*failWith);
                return out;
            }
            out.Ok = true;
            out.Shot = Screen(screenWidth, screenHeight, uint8_t(shots * 64));
            return out;
        });
    }
    // Shows the window; `driver` runs inside its modal loop, a watchdog ends a driver that failed.
    bool Execute(const std::function<void()>& driver) {
        // The driver once the window shows (the portal's shot comes first).
        QTimer shown;
        bool ran = false;
        QObject::connect(&shown, &QTimer::timeout, camera.get(), [&] {
            if (ran || !camera->isVisible()) return;
            ran = true;
            QTimer::singleShot(100, camera.get(), driver);
        });
        shown.start(50);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, camera.get(), [this] {
            ADD_FAILURE() << "the frozen capture window was still open";
            camera->reject();
        });
        watchdog.start(30000);
        return camera->Execute();
    }
    // The crop of the screen picture `variant` at `area`.
    TBitmap32 Crop(const camera::TRect& area, uint8_t variant) const {
        const TBitmap32 all = Screen(screenWidth, screenHeight, variant);
        TBitmap32 out(area.Width, area.Height);
        for (int y = 0; y < area.Height; ++y)
            for (int x = 0; x < area.Width; ++x) out.SetPixel(x, y, all.Pixel(area.Left + x, area.Top + y));
        return out;
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(camera->windowHandle(), key, mods);
    }

    int screenWidth = 0, screenHeight = 0;
    int shots = 0;
    std::optional<TPortalFailure> failWith;
    std::unique_ptr<TfrmFrozenCamera> camera;
};

TEST_F(FrozenCamera, FramedWithTheKeysTheShotIsExactlyThePixelsInsideTheFrame) {
    camera::TRect frame, area;
    std::string caption;
    const bool shot = Execute([&] {
        EXPECT_TRUE(camera->isFullScreen() || camera->isVisible());
        // Three steps right, one taller: the X11 capture window's keys (press and release
        // each act).
        for (int i = 0; i < 3; ++i) Key(Qt::Key_Right);
        Key(Qt::Key_Down, Qt::ShiftModifier);
        frame = camera->Frame();
        area = camera->DeviceArea();
        caption = camera->windowTitle().toStdString();
        QDir().mkpath(KELPICS_SCREENSHOT_DIR);
        camera->grab().save(QString(KELPICS_SCREENSHOT_DIR) + "/13-frozen-capture-window.png");
        camera->findChild<QPushButton*>("Button1")->click();
    });
    ASSERT_TRUE(shot);
    const int logicalWidth = int(screenWidth / qApp->devicePixelRatio());
    const int logicalHeight = int(screenHeight / qApp->devicePixelRatio());
    EXPECT_EQ(frame.Left, (logicalWidth - 357) / 2 + 6);
    EXPECT_EQ(frame.Top, (logicalHeight - 259) / 2);
    EXPECT_EQ(frame.Height, 261);
    EXPECT_EQ(area.Height, camera::ToDevicePixels({0, 0, 325, 199}, qApp->devicePixelRatio()).Height);
    EXPECT_EQ(caption, std::to_string(area.Width) + "x" + std::to_string(area.Height) +
                           (area.Width > 480 || area.Height > 800 ? " - will be resized" : ""));
    EXPECT_EQ(shots, 1);
    EXPECT_TRUE(camera->Shot() == Crop(area, 64)) << "the frozen screen's pixels inside the frame";
}

TEST_F(FrozenCamera, EscCancelsADelayTakesTheScreenAgainAndAFailureIsSaid) {
    EXPECT_FALSE(Execute([&] { Key(Qt::Key_Escape); }));
    EXPECT_TRUE(camera->Shot().Empty());

    // A delay: the frozen screen steps aside and the portal's shot is taken again at its end.
    camera->SetTickForTests(30);
    camera::TRect area;
    const bool delayed = Execute([&] {
        camera->findChild<QComboBox*>("cbTimer")->setCurrentIndex(1);
        area = camera->DeviceArea();
        camera->findChild<QPushButton*>("Button1")->click();
        EXPECT_FALSE(camera->isVisible()) << "out of the way while the delay runs";
    });
    ASSERT_TRUE(delayed);
    EXPECT_EQ(shots, 3);
    EXPECT_TRUE(camera->Shot() == Crop(area, 3 * 64)) << "the shot at the delay's end";

    failWith = TPortalFailure::Cancelled;
    EXPECT_FALSE(camera->Execute());
    EXPECT_NE(camera->Failure().find("not allowed"), std::string::npos);
    EXPECT_FALSE(camera->isVisible());
}

}  // namespace
}  // namespace kelpics
