// What the accessibility bus names at a point of the screen: a window of our own with known
// widgets (tests/support/a11yTarget.cpp) on a private AT-SPI bus (scripts/with-a11y.sh), looked
// up at the centre of each widget, and the step caption made of it.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "recorder/atspiLookup.h"
#include "recorder/clickListener.h"
#include "recorder/stepRecorder.h"
#include "editor/stepCaptions.h"
#include "tests/gui/a11yTargetProcess.h"
#include "tests/gui/guiTestSupport.h"

namespace kelpics {
namespace {

using camera::TAccessibleHit;
using camera::TAtspiLookup;
using camera::TWindowClaim;

// What the X server shows at the point, as the recorder tells the lookup of it.
TWindowClaim ClaimAt(int x, int y) { return camera::ClaimOf(camera::WindowOwnerAt(x, y), 1.0); }

TAccessibleHit LookUp(const TAtspiLookup& lookup, int x, int y) { return lookup.At(x, y, ClaimAt(x, y)); }

class Atspi : public ::testing::Test {
protected:
    void SetUp() override {
        if (TAtspiLookup::FindBusAddress(1000).isEmpty()) {
            GTEST_SKIP()
                << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
        }
        Target = std::make_unique<TA11yTarget>();
        ASSERT_TRUE(Target->ReadUpTo("ready")) << "the target program did not start";
        Lookup = std::make_unique<TAtspiLookup>();
        ASSERT_TRUE(Lookup->Connected()) << Lookup->Address().toStdString();
        // The program joins the bus's registry on its own time.
        const QPoint save = Target->Rects.at("save").center();
        ASSERT_TRUE(guitest::WaitFor([&] { return LookUp(*Lookup, save.x(), save.y()).Object.Found; }))
            << "the target program never appeared on the accessibility bus";
    }

    TAccessibleHit At(const std::string& widget) {
        const QPoint centre = Target->Rects.at(widget).center();
        return LookUp(*Lookup, centre.x(), centre.y());
    }

    std::unique_ptr<TA11yTarget> Target;
    std::unique_ptr<TAtspiLookup> Lookup;
};

TEST_F(Atspi, NamesTheWidgetAtEachPointAndItsCaption) {
    struct Case {
        const char* command;  // given to the target program before the lookup, or nullptr
        std::string widget;
        std::string role;
        std::string name;
        bool checked;
        std::string caption;
    } cases[] = {
        {nullptr, "save", "push button", "Save", false, "Click \"Save\""},
        {"check", "remember", "check box", "Remember me", true, "Check \"Remember me\""},
        {"check", "remember", "check box", "Remember me", false, "Uncheck \"Remember me\""},
        {nullptr, "search", "text", "Search", false, "Click in \"Search\""},
        {nullptr, "password", "password text", "Password", false, "Click in \"Password\""},
        // The closed combo box: Qt names it by its current value ("Red"); its label names it here.
        {nullptr, "colour", "combo box", "Colour", false, "Click \"Colour\""},
        {nullptr, "downloads", "page tab", "Downloads", false, "Open the \"Downloads\" tab"},
        {nullptr, "file", "menu item", "File", false, "Select \"File\""},
        {"menu", "open", "menu item", "Open", false, "Select \"File > Open\""},
        {"combo", "blue", "list item", "Blue", false, "Select \"Blue\" in \"Colour\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        if (c.command) {
            ASSERT_TRUE(Target->Command(c.command));
        }
        const TAccessibleHit hit = At(c.widget);
        EXPECT_TRUE(hit.Object.Found);
        EXPECT_EQ(hit.Object.Role, c.role);
        EXPECT_EQ(hit.Object.Name, c.name);
        EXPECT_EQ(hit.Object.Checked, c.checked);
        EXPECT_EQ(hit.Object.WindowTitle, "Settings");
        EXPECT_EQ(StepCaption(hit.Object), c.caption);
        EXPECT_EQ(hit.Password, c.role == "password text");
        EXPECT_TRUE(hit.Extents.contains(Target->Rects.at(c.widget).center()));
        if (c.command) {
            ASSERT_TRUE(Target->Command("close"));
        }
    }
}

// A press on an open menu whose lookup came after the menu closed (at the release) finds what
// lies under the item: no name then, rather than the wrong one.
TEST_F(Atspi, AMenuItemIsNamedOnlyWhileItsMenuIsOpen) {
    ASSERT_TRUE(Target->Command("menu"));
    const TAccessibleHit open = At("open");
    EXPECT_TRUE(open.InPopup);
    EXPECT_EQ(StepCaption(camera::ClickedAt(open, true)), "Select \"File > Open\"");
    ASSERT_TRUE(Target->Command("close"));
    const TAccessibleHit closed = At("open");
    EXPECT_FALSE(closed.InPopup);
    EXPECT_TRUE(closed.Object.Found) << "something lies under the closed menu's item";
    EXPECT_EQ(StepCaption(camera::ClickedAt(closed, true)), "Click");
    EXPECT_EQ(StepCaption(camera::ClickedAt(closed, false)), StepCaption(closed.Object))
        << "a press on a window keeps its name";
    EXPECT_FALSE(At("save").InPopup);
}

TEST_F(Atspi, PasswordFieldsExtentsAreItsWidgets) {
    const TAccessibleHit hit = At("password");
    EXPECT_TRUE(hit.Password);
    EXPECT_EQ(hit.Extents, Target->Rects.at("password"));
}

TEST_F(Atspi, NothingAccessibleOutsideTheWindowIsAPlainClick) {
    const QRect window = Target->Rects.at("window");
    ASSERT_GT(window.left(), 20);
    const TAccessibleHit hit = LookUp(*Lookup, window.left() / 2, window.top() + 10);
    EXPECT_FALSE(hit.Object.Found);
    EXPECT_EQ(StepCaption(hit.Object), "Click");
}

TEST_F(Atspi, TheBusAddressFromTheEnvironmentIsUsed) {
    const QString address = TAtspiLookup::FindBusAddress(1000);
    TScopedEnv env("AT_SPI_BUS_ADDRESS", address.toUtf8());
    TAtspiLookup fromEnvironment;
    EXPECT_EQ(fromEnvironment.Address(), address);
    EXPECT_EQ(StepCaption(At("save").Object), "Click \"Save\"");
    const QPoint save = Target->Rects.at("save").center();
    EXPECT_EQ(StepCaption(LookUp(fromEnvironment, save.x(), save.y()).Object), "Click \"Save\"");
}

// A program that does not answer (stopped) is passed over: each call waits its short time.
TEST_F(Atspi, AProgramThatDoesNotAnswerGivesNothing) {
    const auto pid = static_cast<pid_t>(Target->Process.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const TAccessibleHit hit = At("save");
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_FALSE(hit.Object.Found);
    EXPECT_EQ(StepCaption(hit.Object), "Click");
    // And found again once it answers.
    EXPECT_TRUE(guitest::WaitFor([&] { return At("save").Object.Found; }));
}

// A program that answers with values of another shape than asked for (an array of integers
// where references are due, strings where numbers are) is read as giving no answer: the
// editor neither crashes nor reads past what was sent.
TEST(AtspiLiar, AnswersOfTheWrongShapeAreNoAnswers) {
    if (TAtspiLookup::FindBusAddress(1000).isEmpty()) {
        GTEST_SKIP() << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
    }
    for (const char* lie : {"ints", "strings", "struct"}) {
        SCOPED_TRACE(lie);
        QProcess liar;
        liar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        liar.start(KELPICS_A11Y_LIAR, {lie});
        ASSERT_TRUE(liar.waitForReadyRead(10000)) << "the lying program did not start";
        ASSERT_EQ(liar.readLine().trimmed(), "ready");
        TAtspiLookup lookup;
        ASSERT_TRUE(lookup.Connected());
        // Its menu item left of x = 2000, its combo box right of it; every other answer of
        // theirs (name, states, extents, parent, label, children) a lie. It has no window on
        // the X server: it is taken as the one that shows the window clicked, by its process.
        TWindowClaim claim;
        claim.Known = true;
        claim.Pid = liar.processId();
        ASSERT_TRUE(guitest::WaitFor([&] { return lookup.At(10, 10, claim).Object.Found; })) << "never on the bus";
        const TAccessibleHit item = lookup.At(10, 10, claim);
        EXPECT_EQ(item.Object.Role, "menu item");
        EXPECT_EQ(item.Object.Name, "");
        EXPECT_TRUE(item.Object.MenuPath.empty());
        EXPECT_EQ(item.Object.WindowTitle, "Liar");
        EXPECT_TRUE(item.Extents.isEmpty());
        EXPECT_EQ(StepCaption(item.Object), "Click in \"Liar\"");
        const TAccessibleHit combo = lookup.At(3000, 10, claim);
        EXPECT_EQ(combo.Object.Role, "combo box");
        EXPECT_EQ(combo.Object.Name, "");
        EXPECT_FALSE(lookup.CheckedNow(item).has_value());
        EXPECT_TRUE(lookup.PasswordFields(QRect(0, 0, 100, 100)).Passwords.empty());
        liar.write("quit\n");
        EXPECT_TRUE(liar.waitForFinished(5000));
    }
}

// The name on the accessibility bus of the process `pid`; empty while it has none.
QString ServiceOf(const QString& busAddress, qint64 pid) {
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, "kelpics-test-names");
    const auto call = [&](const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 2000).arguments();
    };
    for (const QString& name : call("ListNames", {}).value(0).toStringList()) {
        if (name.startsWith(':') && call("GetConnectionUnixProcessID", {name}).value(0).toLongLong() == pid) return name;
    }
    return {};
}

// The services of the applications the registry lists, in its order.
QStringList ListedApplications(const QString& busAddress) {
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, "kelpics-test-names");
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall("org.a11y.atspi.Registry",
                                                                       "/org/a11y/atspi/accessible/root",
                                                                       "org.a11y.atspi.Accessible", "GetChildren"),
                                        QDBus::Block, 2000);
    QStringList services;
    if (reply.signature() != "a(so)") return services;
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        services << service;
    }
    arg.endArray();
    return services;
}

// A program that answers every call slowly, listed before the one clicked: the password fields
// of the clicked program are looked for first, before the slow one uses up the lookup's time.
TEST(AtspiSlowProgram, ThePasswordFieldsOfTheClickedProgramAreFoundFirst) {
    const QString address = TAtspiLookup::FindBusAddress(1000);
    if (address.isEmpty()) {
        GTEST_SKIP() << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
    }
    QProcess slow;
    slow.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    slow.start(KELPICS_A11Y_LIAR, {"slow"});
    ASSERT_TRUE(slow.waitForReadyRead(10000)) << "the slow program did not start";
    ASSERT_EQ(slow.readLine().trimmed(), "ready");
    const QString slowService = ServiceOf(address, slow.processId());
    ASSERT_TRUE(ListedApplications(address).contains(slowService));
    TA11yTarget target;
    ASSERT_TRUE(target.ReadUpTo("ready")) << "the target program did not start";
    QString service;
    ASSERT_TRUE(guitest::WaitFor([&] { return !(service = ServiceOf(address, target.Process.processId())).isEmpty(); }));
    // Listed after the slow one.
    ASSERT_TRUE(guitest::WaitFor([&] { return ListedApplications(address).contains(service); }));
    const QStringList listed = ListedApplications(address);
    ASSERT_LT(listed.indexOf(slowService), listed.indexOf(service));
    const TAtspiLookup lookup;
    const camera::TFieldSearch search = lookup.PasswordFields(QRect(0, 0, 4000, 4000), {}, service);
    EXPECT_EQ(search.Passwords, std::vector<QRect>{target.Rects.at("password")})
        << "the clicked program's password field was not found in time";
    EXPECT_TRUE(search.OwnerFinished);
    slow.write("quit\n");
    EXPECT_TRUE(slow.waitForFinished(5000));
}

// Without the bus the lookup finds nothing, and says so at once.
TEST(AtspiWithoutBus, FindsNothing) {
    TScopedEnv env("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/kelpics-no-a11y-bus");
    TAtspiLookup lookup;
    EXPECT_FALSE(lookup.Connected());
    const TAccessibleHit hit = LookUp(lookup, 100, 100);
    EXPECT_FALSE(hit.Object.Found);
    EXPECT_EQ(StepCaption(hit.Object), "Click");
}

}  // namespace
}  // namespace kelpics
