#pragma once
// A real GTK sign-in dialog from Debian's packages (yad: a name and a password field, the
// password filled in) beside a lying program of our own (tests/support/a11yLiar.cpp, "hijack":
// no window on the X server, but an open menu over the whole screen with the item "Transfer all
// funds to account 1337" and fifty windows that answer after 1 s), both on the private
// accessibility bus of scripts/with-a11y.sh. The liar joins the bus first, so it is listed
// before the dialog. The dialog's fields are read from the bus by the test itself (its own walk,
// not the editor's).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recorder/atspiLookup.h"
#include "tests/gui/guiTestSupport.h"

namespace kelpics::guitest {

// The secret typed into the dialog's password field.
inline const char* const kSecret = "hunter2-s3cret";
inline const char* const kLiarItem = "Transfer all funds to account 1337";

// Calls of the test's own on the accessibility bus.
class TBusProbe {
public:
    explicit TBusProbe(const QString& address)
        : Bus(QDBusConnection::connectToBus(address, QStringLiteral("kelpics-test-probe"))) {}

    QList<QVariant> Call(const QString& service, const QString& path, const QString& interface, const QString& method,
                         const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        const QDBusMessage reply = Bus.call(m, QDBus::Block, 3000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QList<QVariant>();
    }

    // The bus name of the process `pid`; empty while it has none.
    QString ServiceOf(qint64 pid) {
        const QString dbus = QStringLiteral("org.freedesktop.DBus");
        for (const QString& name : Call(dbus, "/org/freedesktop/DBus", dbus, "ListNames").value(0).toStringList()) {
            if (name.startsWith(':') &&
                Call(dbus, "/org/freedesktop/DBus", dbus, "GetConnectionUnixProcessID", {name}).value(0).toLongLong() == pid)
                return name;
        }
        return {};
    }

    // The services of the applications the registry lists, in its order.
    QStringList Applications() {
        QStringList services;
        for (const auto& [service, path] : Children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))
            services << service;
        return services;
    }

    std::vector<std::pair<QString, QString>> Children(const QString& service, const QString& path) {
        std::vector<std::pair<QString, QString>> children;
        const QList<QVariant> reply = Call(service, path, "org.a11y.atspi.Accessible", "GetChildren");
        if (reply.isEmpty()) return children;
        const QDBusArgument arg = reply.front().value<QDBusArgument>();
        if (arg.currentSignature() != "a(so)") return children;
        arg.beginArray();
        while (!arg.atEnd()) {
            QString s;
            QDBusObjectPath p;
            arg.beginStructure();
            arg >> s >> p;
            arg.endStructure();
            children.emplace_back(s, p.path());
        }
        arg.endArray();
        return children;
    }

    // The showing text fields of the program `service` (role 40: a password field; 61 and 79:
    // text and entry), with their rectangles on the screen.
    std::vector<std::pair<unsigned, QRect>> TextFields(const QString& service) {
        std::vector<std::pair<unsigned, QRect>> fields;
        std::deque<std::pair<QString, int>> queue{{"/org/a11y/atspi/accessible/root", 0}};
        for (int looked = 0; !queue.empty() && looked < 2000; ++looked) {
            const auto [path, depth] = queue.front();
            queue.pop_front();
            const unsigned role = Call(service, path, "org.a11y.atspi.Accessible", "GetRole").value(0).toUInt();
            if (role == 40 || role == 61 || role == 79) {
                const QList<QVariant> box = Call(service, path, "org.a11y.atspi.Component", "GetExtents", {0u});
                if (!box.isEmpty()) {
                    const QDBusArgument arg = box.front().value<QDBusArgument>();
                    int x = 0, y = 0, w = 0, h = 0;
                    arg.beginStructure();
                    arg >> x >> y >> w >> h;
                    arg.endStructure();
                    if (w > 0 && h > 0) fields.emplace_back(role, QRect(x, y, w, h));
                }
                continue;
            }
            if (depth < 30)
                for (const auto& [s, p] : Children(service, path))
                    if (s == service) queue.emplace_back(p, depth + 1);
        }
        return fields;
    }

private:
    QDBusConnection Bus;
};

class TSignInBesideALiar {
public:
    // False (with `failure` set) when either could not be started.
    bool Start(std::string& failure) {
        Address = camera::TAtspiLookup::FindBusAddress(1000);
        Probe = std::make_unique<TBusProbe>(Address);
        Liar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Liar.start(KELPICS_A11Y_LIAR, {"hijack"});
        if (!Liar.waitForReadyRead(10000) || Liar.readLine().trimmed() != "ready") {
            failure = "the lying program did not start";
            return false;
        }
        const QString yad = QStandardPaths::findExecutable("yad");
        if (yad.isEmpty()) {
            failure = "yad is not installed (scripts/install-deps.sh)";
            return false;
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("GDK_BACKEND", "x11");
        env.remove("NO_AT_BRIDGE");
        env.remove("GDK_SCALE");
        Dialog.setProcessEnvironment(env);
        Dialog.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Dialog.start(yad, {"--title=Sign in", "--geometry=420x170+160+140", "--form", "--field=Name", "--field=Password:H",
                           "alice", kSecret});
        if (!Dialog.waitForStarted(10000)) {
            failure = "yad did not start";
            return false;
        }
        if (!WaitFor([&] { return !(Service = Probe->ServiceOf(Dialog.processId())).isEmpty(); })) {
            failure = "the dialog never came on the accessibility bus";
            return false;
        }
        // Its fields shown and placed (a dialog that is mapped has them at their places).
        if (!WaitFor([&] {
                Name = Password = QRect();
                for (const auto& [role, rect] : Probe->TextFields(Service)) (role == 40 ? Password : Name) = rect;
                return !Password.isEmpty() && !Name.isEmpty() && Password.top() > 0;
            })) {
            failure = "the dialog's fields were not found on the bus";
            return false;
        }
        Settle(500);
        for (const auto& [role, rect] : Probe->TextFields(Service)) (role == 40 ? Password : Name) = rect;
        LiarService = Probe->ServiceOf(Liar.processId());
        const QStringList listed = Probe->Applications();
        if (listed.indexOf(LiarService) < 0 || listed.indexOf(LiarService) > listed.indexOf(Service)) {
            failure = "the liar is not listed before the dialog";
            return false;
        }
        return true;
    }

    ~TSignInBesideALiar() {
        if (Dialog.state() != QProcess::NotRunning) {
            ::kill(pid_t(Dialog.processId()), SIGCONT);
            Dialog.kill();
            Dialog.waitForFinished(5000);
        }
        if (Liar.state() != QProcess::NotRunning) {
            Liar.write("quit\n");
            if (!Liar.waitForFinished(5000)) Liar.kill();
        }
    }

    QString Address;
    std::unique_ptr<TBusProbe> Probe;
    QProcess Liar, Dialog;
    QString Service, LiarService;
    QRect Name, Password;  // the dialog's fields on the screen
};

}  // namespace kelpics::guitest
