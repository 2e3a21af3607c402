#include "capture/portalShot.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

namespace kelpics::camera {

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kScreenshot[] = "org.freedesktop.portal.Screenshot";
constexpr char kRequest[] = "org.freedesktop.portal.Request";

TPortalShot Failed(TPortalFailure failure, const std::string& detail = {}) {
    TPortalShot out;
    out.Failure = failure;
    out.Message = PortalFailureText(failure, detail);
    return out;
}

// The Response signal of our request, caught by a receiver of our own.
class TResponse : public QObject {
    Q_OBJECT
public:
    bool Arrived = false;
    uint Code = 2;
    QVariantMap Results;
    QEventLoop Loop;
public slots:
    void Response(uint code, const QVariantMap& results) {
        Arrived = true;
        Code = code;
        Results = results;
        Loop.quit();
    }
};

// The call's answer, waited for with the window's events running. The answer is watched
// before the wait starts, so one that came at once still ends the wait; after the time given
// (and a little more, should the bus never say so) the call has timed out.
QDBusMessage CallWithEvents(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs) {
    QDBusPendingCall pending = bus.asyncCall(message, timeoutMs);
    QEventLoop loop;
    QDBusPendingCallWatcher watcher(pending);
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
    if (!pending.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!pending.isFinished())
        return QDBusMessage::createError("org.freedesktop.DBus.Error.Timeout", "The portal did not answer.");
    return pending.reply();
}

}  // namespace

TUserFolders ThisUsersFolders() {
    TUserFolders f;
    f.Uid = geteuid();
    if (const char* v = environment::Raw(environment::TVariable::Home)) f.Home = v;
    if (const char* v = environment::Raw(environment::TVariable::XdgRuntimeDir)) f.RuntimeDir = v;
    const char* tmp = environment::Raw(environment::TVariable::TmpDir);
    f.TempDir = tmp && *tmp ? tmp : "/tmp";
    return f;
}

TPortalShot TakePortalShot(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected()) return Failed(TPortalFailure::NoPortal, "There is no session bus.");
    // (A bus without a portal answers the call itself with ServiceUnknown.)

    // The request's object path is known before the call: the Response is subscribed to first,
    // so an answer that comes at once is never missed.
    const QString token = "kelpics" + QUuid::createUuid().toString(QUuid::Id128);
    const QString sender = bus.baseService().mid(1).replace('.', '_');
    const QString request = QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    TResponse response;
    const auto listen = [&](const QString& path, bool on) {
        if (on)
            bus.connect(kService, path, kRequest, "Response", &response, SLOT(Response(uint, QVariantMap)));
        else
            bus.disconnect(kService, path, kRequest, "Response", &response, SLOT(Response(uint, QVariantMap)));
    };
    listen(request, true);

    // Only a file made after this moment can be the portal's leftover of this shot.
    struct timespec asked {};
    clock_gettime(CLOCK_REALTIME_COARSE, &asked);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenshot, "Screenshot");
    call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}, {"modal", false}};
    const QDBusMessage reply = CallWithEvents(bus, call, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        listen(request, false);
        const QString error = reply.errorName();
        if (error == "org.freedesktop.DBus.Error.UnknownMethod" || error == "org.freedesktop.DBus.Error.UnknownInterface" ||
            error == "org.freedesktop.DBus.Error.UnknownObject")
            return Failed(TPortalFailure::NoScreenshot);
        if (error == "org.freedesktop.DBus.Error.NoReply" || error == "org.freedesktop.DBus.Error.Timeout")
            return Failed(TPortalFailure::TimedOut);
        if (error == "org.freedesktop.DBus.Error.ServiceUnknown" || error == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
            error == "org.freedesktop.DBus.Error.Spawn.ChildExited" || error.startsWith("org.freedesktop.DBus.Error.Spawn"))
            return Failed(TPortalFailure::NoPortal);
        return Failed(TPortalFailure::Refused, reply.errorMessage().toStdString());
    }
    // A portal older than handle_token answers on a path of its own choice.
    QString answered = request;
    if (!reply.arguments().isEmpty()) {
        const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
        if (!path.isEmpty() && path != request) {
            listen(request, false);
            listen(path, true);
            answered = path;
        }
    }
    if (!response.Arrived) {
        QTimer::singleShot(timeoutMs, &response.Loop, &QEventLoop::quit);
        response.Loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    listen(answered, false);
    if (!response.Arrived) {
        // The portal may still be asking: it is told the request is over.
        bus.call(QDBusMessage::createMethodCall(kService, answered, kRequest, "Close"), QDBus::NoBlock);
        return Failed(TPortalFailure::TimedOut);
    }
    if (response.Code == 1) return Failed(TPortalFailure::Cancelled);
    if (response.Code != 0) return Failed(TPortalFailure::Refused);

    const std::string uri = response.Results.value("uri").toString().toStdString();
    const TUserFolders folders = ThisUsersFolders();
    const auto path = AcceptedPortalFile(uri, folders, [](const std::string& p) -> std::optional<unsigned> {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return unsigned(st.st_uid);
    });
    const std::optional<TPortalFile> file = path ? TPortalFile::Open(*path, folders) : std::nullopt;
    if (!file) return Failed(TPortalFailure::BadFile, "It was not a file of yours in your own folders: " + uri);
    // A screen shot is a picture file of a few megabytes at most; 512 MiB bounds a hostile one.
    const std::string bytes = file->Read(size_t(512) << 20);
    QImage image;
    if (bytes.empty() || !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())) ||
        image.isNull())
        return Failed(TPortalFailure::BadFile, "It was not a picture: " + *path);
    if (!PictureSizeAccepted(image.width(), image.height()))
        return Failed(TPortalFailure::BadFile, "It was larger than the program takes.");
    // Read as the shot: the portal's leftover for this shot alone goes. Whatever else the
    // answer named (a file in the home folder, one that was there before the shot was asked
    // for, one that was no picture) stays.
    if (PortalFileIsOurs(*path, folders) && file->MadeSince(asked)) file->Delete();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    TPortalShot out;
    out.Ok = true;
    out.Shot = TBitmap32(argb.width(), argb.height());
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(out.Shot.ScanLine(y), argb.constScanLine(y), size_t(argb.width()) * 4);
    return out;
}

}  // namespace kelpics::camera

#include "portalShot.moc"
