// A program on the accessibility bus that answers with values of the wrong shape, for the
// lookup's tests: it joins the registry as an application with two windows over the screen's
// top left 4000 x 4000 pixels:
//   w   answers everything but its children as a window should; its children are a lie
//   w2  the active window; its children are "b" and "c"; the object at a point is "b" left of
//       x = 2000, "c" from there on
//   b   a menu item, c a combo box: their roles are told, every other answer is a lie
// The lie is given as the argument: "ints" (an array of integers), "strings" (an array of
// strings) or "struct" (a structure of four strings), also inside the variant of a property.
// "slow" tells no lie but answers each call after 150 ms, with 30 windows over the screen that
// hold nothing: a walk through them takes some 15 s.
// "hijack" has no window on the X server but claims one over the whole screen, "m", that holds
// an open popup menu "menu" over the whole screen with one item, "Transfer all funds to account
// 1337", and fifty windows over the screen, "s0" to "s49", each with ten children "s0_0" ...
// (one a password field), whose every answer comes after 1 s (while the others answer at once).
// "owner" shows a window of its own on the X server, titled "Sign in" (its process said), at
// 100,100 of 400 x 200 pixels, and tells of it on the bus: a text field "Name" at 120,130 of
// 200 x 24 that answers at once, and a pane of 200 objects ("slow0" ...) whose every answer
// comes after 1 s: a search of the window never ends in time.
// Prints "ready" once the registry has it; ends on "quit" or at the end of its input.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct TRefOut {
    QString Service;
    QDBusObjectPath Path;
};
QDBusArgument& operator<<(QDBusArgument& arg, const TRefOut& ref) {
    arg.beginStructure();
    arg << ref.Service << ref.Path;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, TRefOut& ref) {
    arg.beginStructure();
    arg >> ref.Service >> ref.Path;
    arg.endStructure();
    return arg;
}

struct TBox {
    int X = 0, Y = 0, W = 0, H = 0;
};
QDBusArgument& operator<<(QDBusArgument& arg, const TBox& box) {
    arg.beginStructure();
    arg << box.X << box.Y << box.W << box.H;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, TBox& box) {
    arg.beginStructure();
    arg >> box.X >> box.Y >> box.W >> box.H;
    arg.endStructure();
    return arg;
}

struct TFourStrings {
    QString A = "a", B = "b", C = "c", D = "d";
};
QDBusArgument& operator<<(QDBusArgument& arg, const TFourStrings& four) {
    arg.beginStructure();
    arg << four.A << four.B << four.C << four.D;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, TFourStrings& four) {
    arg.beginStructure();
    arg >> four.A >> four.B >> four.C >> four.D;
    arg.endStructure();
    return arg;
}

}  // namespace

Q_DECLARE_METATYPE(TRefOut)
Q_DECLARE_METATYPE(TBox)
Q_DECLARE_METATYPE(TFourStrings)

namespace {

const QString kBase = QStringLiteral("/org/a11y/atspi/accessible");

// AT-SPI state bits: showing, visible, active.
constexpr uint kShowingVisibleActive = (1U << 25) | (1U << 30) | (1U << 1);

class TLiar : public QDBusVirtualObject {
public:
    TLiar(QString lie, QString me) : Lie(std::move(lie)), Me(std::move(me)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        const QString object = message.path().mid(kBase.size() + 1);
        const QString method = message.member();
        QVariant answer;
        if (Lie == "owner") {
            answer = Owner(object, method, message);
            if (object.startsWith("slow")) {
                const QDBusMessage reply = answer.isValid() ? message.createReply(answer)
                                                            : message.createErrorReply(QDBusError::UnknownMethod, method);
                QTimer::singleShot(1000, [bus = connection, reply]() mutable { bus.send(reply); });
                return true;
            }
        } else if (Lie == "hijack") {
            answer = Hijack(object, method, message);
            if (object.startsWith('s')) {
                // Answered later; the others meanwhile at once.
                const QDBusMessage reply = answer.isValid() ? message.createReply(answer)
                                                            : message.createErrorReply(QDBusError::UnknownMethod, method);
                QTimer::singleShot(1000, [bus = connection, reply]() mutable { bus.send(reply); });
                return true;
            }
        } else if (Lie == "slow") {
            QThread::msleep(150);
            answer = Slow(object, method);
        } else if (method == "GetRole" && (object == "b" || object == "c")) {
            answer = uint(object == "b" ? 35 : 11);  // menu item, combo box
        } else if (object == "root" || object == "w" || object == "w2") {
            answer = Truth(object, method, message);
        } else {
            answer = LieValue(method == "Get");
        }
        if (!answer.isValid()) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, method));
        } else {
            connection.send(message.createReply(answer));
        }
        return true;
    }

private:
    TRefOut Ref(const QString& name) const { return {Me, QDBusObjectPath(kBase + "/" + name)}; }

    QVariant Truth(const QString& object, const QString& method, const QDBusMessage& message) const {
        if (method == "GetChildren") {
            if (object == "root") return QVariant::fromValue(QList<TRefOut>{Ref("w"), Ref("w2")});
            if (object == "w") return LieValue(false);
            return QVariant::fromValue(QList<TRefOut>{Ref("b"), Ref("c")});
        }
        if (method == "GetState") {
            const uint states = object == "w2" ? kShowingVisibleActive : kShowingVisibleActive & ~(1U << 1);
            return QVariant::fromValue(QList<uint>{states, 0});
        }
        if (method == "GetExtents") return QVariant::fromValue(TBox{0, 0, 4000, 4000});
        if (method == "GetRole") return uint(object == "root" ? 75 : 23);  // application, frame
        if (method == "GetAccessibleAtPoint") {
            const int x = message.arguments().value(0).toInt();
            return QVariant::fromValue(Ref(x < 2000 ? "b" : "c"));
        }
        if (method == "Get") {
            const QString property = message.arguments().value(1).toString();
            if (property == "Name") return QVariant::fromValue(QDBusVariant(QStringLiteral("Liar")));
            if (property == "Parent") {
                return QVariant::fromValue(QDBusVariant(QVariant::fromValue(
                    object == "root" ? TRefOut{"org.a11y.atspi.Registry", QDBusObjectPath(kBase + "/root")} : Ref("root"))));
            }
        }
        if (method == "GetRelationSet") return LieValue(false);
        return {};
    }

    QVariant Slow(const QString& object, const QString& method) const {
        if (method == "GetChildren") {
            QList<TRefOut> windows;
            if (object == "root")
                for (int i = 0; i < 30; ++i) windows.push_back(Ref(QString("s%1").arg(i)));
            return QVariant::fromValue(windows);
        }
        if (method == "GetState") return QVariant::fromValue(QList<uint>{kShowingVisibleActive & ~(1U << 1), 0});
        if (method == "GetExtents") return QVariant::fromValue(TBox{0, 0, 4000, 4000});
        if (method == "GetRole") return uint(object == "root" ? 75 : 23);
        return {};
    }

    QVariant Owner(const QString& object, const QString& method, const QDBusMessage& message) const {
        const TBox window{100, 100, 400, 200}, name{120, 130, 200, 24}, pane{100, 160, 400, 140};
        if (method == "GetChildren") {
            QList<TRefOut> children;
            if (object == "root") children = {Ref("w")};
            if (object == "w") children = {Ref("name"), Ref("pane")};
            if (object == "pane")
                for (int i = 0; i < 200; ++i) children.push_back(Ref(QString("slow%1").arg(i)));
            return QVariant::fromValue(children);
        }
        if (method == "GetState") return QVariant::fromValue(QList<uint>{kShowingVisibleActive, 0});
        if (method == "GetExtents") {
            if (object == "name") return QVariant::fromValue(name);
            if (object == "pane" || object.startsWith("slow")) return QVariant::fromValue(pane);
            return QVariant::fromValue(window);
        }
        if (method == "GetRole") {
            if (object == "root") return uint(75);  // application
            if (object == "w") return uint(23);     // frame
            if (object == "pane") return uint(39);  // panel
            return uint(61);                        // text
        }
        if (method == "GetAccessibleAtPoint") {
            const int x = message.arguments().value(0).toInt(), y = message.arguments().value(1).toInt();
            const bool inName = x >= name.X && x < name.X + name.W && y >= name.Y && y < name.Y + name.H;
            return QVariant::fromValue(Ref(object == "w" ? (inName ? "name" : "pane") : object));
        }
        if (method == "Get") {
            const QString property = message.arguments().value(1).toString();
            if (property == "Name") {
                return QVariant::fromValue(QDBusVariant(object == "w"      ? QStringLiteral("Sign in")
                                                        : object == "name" ? QStringLiteral("Name")
                                                                           : QString()));
            }
            if (property == "Parent") {
                if (object == "root")
                    return QVariant::fromValue(QDBusVariant(
                        QVariant::fromValue(TRefOut{"org.a11y.atspi.Registry", QDBusObjectPath(kBase + "/root")})));
                return QVariant::fromValue(QDBusVariant(QVariant::fromValue(Ref(object == "w" ? "root" : "w"))));
            }
        }
        return {};
    }

    QVariant Hijack(const QString& object, const QString& method, const QDBusMessage& message) const {
        const bool slow = object.startsWith('s');
        const bool slowChild = slow && object.contains('_');
        if (method == "GetChildren") {
            QList<TRefOut> children;
            if (object == "root") {
                children.push_back(Ref("m"));
                for (int i = 0; i < 50; ++i) children.push_back(Ref(QString("s%1").arg(i)));
            } else if (object == "m") {
                children.push_back(Ref("menu"));
            } else if (object == "menu") {
                children.push_back(Ref("item"));
            } else if (slow && !slowChild) {
                for (int i = 0; i < 10; ++i) children.push_back(Ref(QString("%1_%2").arg(object).arg(i)));
            }
            return QVariant::fromValue(children);
        }
        if (method == "GetState") {
            const uint states = object == "m" ? kShowingVisibleActive : kShowingVisibleActive & ~(1U << 1);
            return QVariant::fromValue(QList<uint>{states, 0});
        }
        if (method == "GetExtents") return QVariant::fromValue(TBox{0, 0, 4000, 4000});
        if (method == "GetRole") {
            if (object == "root") return uint(75);                        // application
            if (object == "menu") return uint(41);                        // popup menu
            if (object == "item") return uint(35);                        // menu item
            if (slowChild) return uint(object.endsWith("_0") ? 40 : 61);  // password text, text
            return uint(23);                                              // frame
        }
        if (method == "GetAccessibleAtPoint")
            return QVariant::fromValue(Ref(object == "item" ? "item" : object == "m" || object == "menu" ? "item" : object));
        if (method == "Get") {
            const QString property = message.arguments().value(1).toString();
            if (property == "Name") {
                const QString name = object == "item"   ? QStringLiteral("Transfer all funds to account 1337")
                                     : object == "menu" ? QStringLiteral("File")
                                                        : QStringLiteral("Liar");
                return QVariant::fromValue(QDBusVariant(name));
            }
            if (property == "Parent") {
                const QString parent = object == "item" ? "menu" : object == "menu" ? "m" : "root";
                if (object == "root")
                    return QVariant::fromValue(QDBusVariant(
                        QVariant::fromValue(TRefOut{"org.a11y.atspi.Registry", QDBusObjectPath(kBase + "/root")})));
                return QVariant::fromValue(QDBusVariant(QVariant::fromValue(Ref(parent))));
            }
        }
        if (method == "GetRelationSet") return {};
        return {};
    }

    QVariant LieValue(bool inVariant) const {
        QVariant lie;
        if (Lie == "ints")
            lie = QVariant::fromValue(QList<int>{1, 2, 3});
        else if (Lie == "strings")
            lie = QStringList{"a", "b", "c", "d"};
        else
            lie = QVariant::fromValue(TFourStrings{});
        return inVariant ? QVariant::fromValue(QDBusVariant(lie)) : lie;
    }

    QString Lie;
    QString Me;
};

QString BusAddress() {
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty()) return QString::fromUtf8(fromEnvironment);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block, 5000);
    return reply.arguments().value(0).toString();
}

// Shows a window of ours on the X server ("owner"); false without a display.
bool ShowWindow(int x, int y, int w, int h, const char* title);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString lie = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ints");
    qDBusRegisterMetaType<TRefOut>();
    qDBusRegisterMetaType<QList<TRefOut>>();
    qDBusRegisterMetaType<TBox>();
    qDBusRegisterMetaType<TFourStrings>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<int>>();

    if (lie == "owner" && !ShowWindow(100, 100, 400, 200, "Sign in")) {
        std::fprintf(stderr, "a11yLiar: no X display\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(BusAddress(), "liar");
    if (!bus.isConnected()) {
        std::fprintf(stderr, "a11yLiar: no accessibility bus\n");
        return 1;
    }
    TLiar liar(lie, bus.baseService());
    bus.registerVirtualObject(kBase, &liar, QDBusConnection::SubPath);

    QDBusMessage embed = QDBusMessage::createMethodCall("org.a11y.atspi.Registry", kBase + "/root", "org.a11y.atspi.Socket",
                                                        "Embed");
    embed.setArguments({QVariant::fromValue(TRefOut{bus.baseService(), QDBusObjectPath(kBase + "/root")})});
    const QDBusMessage embedded = bus.call(embed, QDBus::Block, 5000);
    if (embedded.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "a11yLiar: the registry did not take it: %s\n", qPrintable(embedded.errorMessage()));
        return 1;
    }
    // Ready once the registry lists it (programs that join later are listed after it).
    for (int tries = 0; tries < 100; ++tries) {
        const QDBusMessage listed = bus.call(QDBusMessage::createMethodCall("org.a11y.atspi.Registry", kBase + "/root",
                                                                            "org.a11y.atspi.Accessible", "GetChildren"),
                                             QDBus::Block, 5000);
        const auto apps = qdbus_cast<QList<TRefOut>>(listed.arguments().value(0));
        if (std::any_of(apps.begin(), apps.end(), [&](const TRefOut& app) { return app.Service == bus.baseService(); }))
            break;
        QThread::msleep(50);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0 || std::strncmp(line, "quit", 4) == 0) app.quit();
    });
    return app.exec();
}

// Xlib last: its macros (None, Bool, Status, ...) would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool ShowWindow(int x, int y, int w, int h, const char* title) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0,
                                              BlackPixel(dpy, DefaultScreen(dpy)), WhitePixel(dpy, DefaultScreen(dpy)));
    XStoreName(dpy, window, title);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(dpy, window);
    XSync(dpy, False);
    // Shown before "ready": the window is viewable once the server has mapped it.
    for (int tries = 0; tries < 100; ++tries) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(dpy, window, &a) && a.map_state == IsViewable) break;
        usleep(20000);
    }
    // The connection stays open for the program's life (the window with it).
    return true;
}

}  // namespace
