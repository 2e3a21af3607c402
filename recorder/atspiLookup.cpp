#include "recorder/atspiLookup.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.h"

namespace kelpics::camera {

namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
constexpr unsigned kCoordScreen = 0;

// AT-SPI's state bits (AtspiStateType) and relation types (AtspiRelationType).
constexpr int kStateActive = 1;
constexpr int kStateChecked = 4;
constexpr int kStateExpanded = 10;
constexpr int kStateShowing = 25;
constexpr int kStateVisible = 30;
constexpr unsigned kRelationLabelledBy = 2;

// AT-SPI's role numbers (AtspiRole) of the roles the captions and the walk tell apart, with
// AT-SPI's names for them. Toolkits' own role names are not always these (Qt names a password
// field "text"), so the number decides; other roles keep the toolkit's name.
struct TRoleName {
    unsigned Role;
    const char* Name;
};
constexpr TRoleName kRoleNames[] = {
    {7, "check box"},     {8, "check menu item"},  {11, "combo box"},     {16, "dialog"},     {23, "frame"},
    {31, "list"},         {32, "list item"},       {33, "menu"},          {34, "menu bar"},   {35, "menu item"},
    {37, "page tab"},     {38, "page tab list"},   {40, "password text"}, {41, "popup menu"}, {43, "push button"},
    {44, "radio button"}, {45, "radio menu item"}, {52, "spin button"},   {55, "table"},      {56, "table cell"},
    {61, "text"},         {62, "toggle button"},   {65, "tree"},          {66, "tree table"}, {69, "window"},
    {79, "entry"},
};

struct TRef {
    QString Service;
    QString Path;
    bool Null() const { return Service.isEmpty() || Path.isEmpty() || Path == kNullPath; }
    friend bool operator==(const TRef&, const TRef&) = default;
};

// The shapes of the answers read here. An answer of another shape is no answer: reading it as
// the expected one would read (or write) past the values it holds.
const QString kRefShape = QStringLiteral("(so)");
const QString kRefListShape = QStringLiteral("a(so)");

// Names are cut where they are read (a program may answer with megabytes).
constexpr int kMaxName = 1000;
// Extents are held to this (a program may answer with numbers whose sums overflow).
constexpr int kMaxCoordinate = 1 << 20;

bool ReadRef(const QDBusArgument& arg, TRef& ref) {
    if (arg.currentSignature() != kRefShape) return false;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> ref.Service >> path;
    arg.endStructure();
    ref.Path = path.path();
    return !ref.Null();
}

QVariant Unwrapped(const QVariant& v) {
    if (v.userType() == qMetaTypeId<QDBusVariant>()) return v.value<QDBusVariant>().variant();
    return v;
}

// One object of one program on the accessibility bus.
class TObject {
public:
    // `budget`: when it has expired, no more calls are made (a lookup as a whole is bounded,
    // also when every program it asks is slow to answer).
    // `giveUp`: asked before each call; true makes no more calls.
    // `unanswered`, when given, is set when a call was not made or not answered in time (the
    // walk then did not see everything).
    TObject(const QDBusConnection& bus, TRef ref, int timeoutMs, const QDeadlineTimer* budget = nullptr,
            const std::function<bool()>* giveUp = nullptr, bool* unanswered = nullptr)
        : Bus(bus), Ref(std::move(ref)), TimeoutMs(timeoutMs), Budget(budget), GiveUp(giveUp), Unanswered(unanswered) {}

    const TRef& Reference() const { return Ref; }

    // `shape`: the answer's signature; another one counts as no answer.
    std::optional<QList<QVariant>> Call(const QString& interface, const QString& method, const QString& shape,
                                        const QList<QVariant>& args = {}) const {
        int timeout = TimeoutMs;
        if (GiveUp && *GiveUp && (*GiveUp)()) return NotAnswered();
        if (Budget) {
            if (Budget->hasExpired()) return NotAnswered();
            timeout = int(std::clamp<qint64>(Budget->remainingTime(), 1, TimeoutMs));
        }
        QDBusMessage message = QDBusMessage::createMethodCall(Ref.Service, Ref.Path, interface, method);
        message.setArguments(args);
        const QDBusMessage reply = Bus.call(message, QDBus::Block, timeout);
        if (reply.type() == QDBusMessage::ErrorMessage && IsNoAnswer(reply.errorName())) return NotAnswered();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() || reply.signature() != shape) {
            return std::nullopt;
        }
        return reply.arguments();
    }

    std::vector<TRef> Children() const {
        std::vector<TRef> children;
        const auto reply = Call(kAccessible, QStringLiteral("GetChildren"), kRefListShape);
        if (!reply || !reply->front().canConvert<QDBusArgument>()) return children;
        const QDBusArgument arg = reply->front().value<QDBusArgument>();
        arg.beginArray();
        // Bounded: a program that claims a million children is not walked through.
        while (!arg.atEnd() && children.size() < 1000) {
            TRef ref;
            if (ReadRef(arg, ref)) children.push_back(ref);
        }
        arg.endArray();
        return children;
    }

    std::optional<TRef> RefReply(const std::optional<QList<QVariant>>& reply) const {
        if (!reply) return std::nullopt;
        const QVariant v = Unwrapped(reply->front());
        if (v.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
        TRef ref;
        if (!ReadRef(v.value<QDBusArgument>(), ref)) return std::nullopt;
        return ref;
    }

    std::optional<TRef> ChildAt(int x, int y) const {
        return RefReply(Call(kComponent, QStringLiteral("GetAccessibleAtPoint"), kRefShape, {x, y, kCoordScreen}));
    }

    std::optional<TRef> Parent() const {
        return RefReply(Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), QStringLiteral("v"),
                             {kAccessible, QStringLiteral("Parent")}));
    }

    QString Name() const {
        const auto reply = Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                QStringLiteral("v"), {kAccessible, QStringLiteral("Name")});
        if (!reply) return {};
        const QVariant name = Unwrapped(reply->front());
        return name.userType() == QMetaType::QString ? name.toString().left(kMaxName) : QString();
    }

    QString Role() const {
        if (const auto reply = Call(kAccessible, QStringLiteral("GetRole"), QStringLiteral("u"))) {
            const unsigned role = reply->front().toUInt();
            for (const auto& known : kRoleNames) {
                if (known.Role == role) return QString::fromLatin1(known.Name);
            }
        }
        const auto reply = Call(kAccessible, QStringLiteral("GetRoleName"), QStringLiteral("s"));
        return reply ? reply->front().toString().left(kMaxName) : QString();
    }

    std::uint64_t States() const {
        const auto reply = Call(kAccessible, QStringLiteral("GetState"), QStringLiteral("au"));
        if (!reply || !reply->front().canConvert<QDBusArgument>()) return 0;
        const QDBusArgument arg = reply->front().value<QDBusArgument>();
        std::uint64_t states = 0;
        int word = 0;
        arg.beginArray();
        while (!arg.atEnd()) {
            uint bits = 0;
            arg >> bits;
            if (word < 2) states |= static_cast<std::uint64_t>(bits) << (32 * word);
            ++word;
        }
        arg.endArray();
        return states;
    }

    std::optional<QRect> Extents() const {
        const auto reply = Call(kComponent, QStringLiteral("GetExtents"), QStringLiteral("(iiii)"), {kCoordScreen});
        if (!reply || !reply->front().canConvert<QDBusArgument>()) return std::nullopt;
        const QDBusArgument arg = reply->front().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        const auto held = [](int v) { return std::clamp(v, -kMaxCoordinate, kMaxCoordinate); };
        return QRect(held(x), held(y), std::clamp(w, 0, kMaxCoordinate), std::clamp(h, 0, kMaxCoordinate));
    }

    // The name of what labels this object (a label beside a combo box), empty when none.
    QString LabelName() const {
        const auto reply = Call(kAccessible, QStringLiteral("GetRelationSet"), QStringLiteral("a(ua(so))"));
        if (!reply || !reply->front().canConvert<QDBusArgument>()) return {};
        const QDBusArgument arg = reply->front().value<QDBusArgument>();
        std::optional<TRef> label;
        arg.beginArray();
        while (!arg.atEnd()) {
            uint type = 0;
            std::vector<TRef> targets;
            arg.beginStructure();
            arg >> type;
            arg.beginArray();
            while (!arg.atEnd()) {
                TRef ref;
                if (ReadRef(arg, ref)) targets.push_back(ref);
            }
            arg.endArray();
            arg.endStructure();
            if (type == kRelationLabelledBy && !targets.empty() && !label) label = targets.front();
        }
        arg.endArray();
        return label ? At(*label).Name() : QString();
    }

    TObject At(const TRef& ref) const { return TObject(Bus, ref, TimeoutMs, Budget, GiveUp, Unanswered); }

private:
    // A program that did not answer (in time, or at all: it is stopped or busy), unlike one
    // that answered with an error (an object without that interface).
    static bool IsNoAnswer(const QString& error) {
        return error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
               error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
               error == QLatin1String("org.freedesktop.DBus.Error.TimedOut") ||
               error == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
    }
    std::optional<QList<QVariant>> NotAnswered() const {
        if (Unanswered) *Unanswered = true;
        return std::nullopt;
    }

    QDBusConnection Bus;
    TRef Ref;
    int TimeoutMs;
    const QDeadlineTimer* Budget;
    const std::function<bool()>* GiveUp;
    bool* Unanswered;
};

bool Has(std::uint64_t states, int state) { return (states >> state) & 1U; }

bool IsPopupRole(const QString& role, const QString& parentRole) {
    return role == QLatin1String("menu") || role == QLatin1String("popup menu") ||
           (role == QLatin1String("list") && parentRole == QLatin1String("combo box"));
}

// How many objects of a window the search for open popups looks at, at most, and the items of
// a menu looked at for its place.
constexpr int kMaxPopupSearch = 400;
constexpr int kMaxMenuItems = 100;

// Where popups hang: below a menu bar, a menu, a menu item or a combo box.
bool HoldsPopups(const QString& role) {
    return role == QLatin1String("menu bar") || role == QLatin1String("menu") || role == QLatin1String("popup menu") ||
           role == QLatin1String("menu item") || role == QLatin1String("combo box");
}

// An open popup at the point: a menu or a combo box's list. They are windows of their own above
// the program's windows, but programs do not list them among their windows and their parents'
// extents do not hold them, so the walk down from the window would not find them: the window's
// objects are searched for them (closed popups left out, bounded). What lies below menus and
// combo boxes is looked at first: a click on a menu item closes its menu at the release, and the
// search must be done by then.
// Only the window's own objects (of its program) are looked at, and a popup counts where it
// lies over `popupWindow` (the X server's override-redirect window at the point). Gives the
// popup's item at the point when one of its items holds it, else the popup.
std::optional<TRef> OpenPopupAt(const TObject& window, const QPoint& point, const QRect& popupWindow) {
    const QString& service = window.Reference().Service;
    std::deque<std::pair<TRef, QString>> queue;  // an object and its parent's role
    for (const TRef& child : window.Children()) queue.emplace_back(child, QString());
    for (int looked = 0; !queue.empty() && looked < kMaxPopupSearch; ++looked) {
        const auto [ref, parentRole] = queue.front();
        queue.pop_front();
        if (ref.Service != service) continue;
        const TObject object = window.At(ref);
        const QString role = object.Role();
        const bool popup = IsPopupRole(role, parentRole);
        if (popup && !Has(object.States(), kStateShowing)) continue;
        const std::vector<TRef> children = object.Children();
        if (popup) {
            // GTK gives an open menu the extents of the item that opened it (a menu bar's
            // "File"): its items, in the popup's window, tell where it lies.
            // The item at the point is the popup's start then (a menu closes at the release:
            // what is found here is not asked again).
            const auto over = [&](const QRect& place) {
                return place.contains(point) && (popupWindow.isEmpty() || place.intersects(popupWindow));
            };
            if (const auto extents = object.Extents(); extents && over(*extents)) return ref;
            for (size_t i = 0; i < children.size() && i < size_t(kMaxMenuItems); ++i) {
                if (children[i].Service != service) continue;
                const auto item = window.At(children[i]).Extents();
                // A closed menu's items lie far off the screen, all of them: one tells.
                if (!item || item->left() <= -kMaxCoordinate || item->top() <= -kMaxCoordinate) break;
                if (over(*item)) return children[i];
            }
        }
        if (HoldsPopups(role)) {
            for (auto child = children.rbegin(); child != children.rend(); ++child) queue.emplace_front(*child, role);
        } else {
            for (const TRef& child : children) queue.emplace_back(child, role);
        }
    }
    return std::nullopt;
}

// How many children of an object are looked through for one at a point, at most.
constexpr int kMaxChildrenLooked = 200;

// The showing child of `object` (of its program) whose extents hold `point`; the last one
// listed where several do (toolkits list what is drawn above after what lies below).
std::optional<TRef> ChildHolding(const TObject& object, const QPoint& point) {
    const QString& service = object.Reference().Service;
    const std::vector<TRef> children = object.Children();
    std::optional<TRef> found;
    for (size_t i = 0; i < children.size() && i < size_t(kMaxChildrenLooked); ++i) {
        const TRef& ref = children[i];
        if (ref.Service != service || ref == object.Reference()) continue;
        const TObject child = object.At(ref);
        const auto extents = child.Extents();
        if (!extents || !extents->contains(point) || !Has(child.States(), kStateShowing)) continue;
        found = ref;
    }
    return found;
}

bool IsMenuRole(const QString& role) {
    return role == QLatin1String("menu") || role == QLatin1String("popup menu") || role == QLatin1String("menu item") ||
           role == QLatin1String("check menu item") || role == QLatin1String("radio menu item");
}

bool IsItemRole(const QString& role) {
    return role == QLatin1String("list item") || role == QLatin1String("table cell") || role == QLatin1String("tree item");
}

bool IsContainerRole(const QString& role) {
    return role == QLatin1String("list") || role == QLatin1String("tree") || role == QLatin1String("table") ||
           role == QLatin1String("tree table") || role == QLatin1String("combo box");
}

// A name that a caption would show as none (empty, white space or characters that show nothing).
bool IsNoName(const QString& name) { return CaptionName(name.toStdString()).empty(); }

// A combo box is named by its label when it has one (toolkits give its current value as its name).
QString ContainerName(const TObject& container) {
    const QString label = container.LabelName();
    return IsNoName(label) ? container.Name() : label;
}

}  // namespace

QString TAtspiLookup::FindBusAddress(int timeoutMs) {
    const QByteArray fromEnvironment(environment::Raw(environment::TVariable::AtSpiBusAddress));
    if (!fromEnvironment.isEmpty()) return QString::fromUtf8(fromEnvironment);
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return {};
    const QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                                QStringLiteral("/org/a11y/bus"),
                                                                QStringLiteral("org.a11y.Bus"),
                                                                QStringLiteral("GetAddress"));
    const QDBusMessage reply = session.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().toString();
}

namespace {

QDBusMessage StatusCall(const QString& method, const QList<QVariant>& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), method);
    message.setArguments(args);
    return message;
}

}  // namespace

std::optional<bool> TAtspiLookup::AccessibilityEnabled(int timeoutMs) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return std::nullopt;
    const QDBusMessage reply = session.call(StatusCall(QStringLiteral("Get"),
                                                       {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")}),
                                            QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v")) return std::nullopt;
    const QVariant value = Unwrapped(reply.arguments().front());
    if (value.userType() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

bool TAtspiLookup::SetAccessibilityEnabled(bool enabled, int timeoutMs) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return false;
    const QDBusMessage reply = session.call(StatusCall(QStringLiteral("Set"),
                                                       {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                                        QVariant::fromValue(QDBusVariant(enabled))}),
                                            QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

TAtspiLookup::TAtspiLookup(int callTimeoutMs) : TimeoutMs(callTimeoutMs) {
    // Asking for the address may start the bus (D-Bus activation): more time for that one call.
    BusAddress = FindBusAddress(std::max(callTimeoutMs, 1000));
    if (BusAddress.isEmpty()) return;
    static QAtomicInt counter;
    ConnectionName = QStringLiteral("kelpics-atspi-%1").arg(counter.fetchAndAddRelaxed(1));
    Bus = QDBusConnection::connectToBus(BusAddress, ConnectionName);
}

TAtspiLookup::~TAtspiLookup() {
    if (Bus) {
        Bus.reset();
        QDBusConnection::disconnectFromBus(ConnectionName);
    }
}

namespace {

// Runs `work(i)` for i below `count` at once, each on a thread of its own: one program's slow
// answers delay only its own part.
void AtOnce(size_t count, const std::function<void(size_t)>& work) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (size_t i = 0; i < count; ++i) threads.emplace_back(work, i);
    for (std::thread& thread : threads) thread.join();
}

// Near enough to be the same window (the programs' units are rounded from the screen's).
bool SamePlace(const QRect& a, const QRect& b) {
    constexpr int kSlack = 2;
    return !a.isEmpty() && !b.isEmpty() && std::abs(a.left() - b.left()) <= kSlack &&
           std::abs(a.top() - b.top()) <= kSlack && std::abs(a.width() - b.width()) <= kSlack &&
           std::abs(a.height() - b.height()) <= kSlack;
}

// A window of a program's that is the X server's window of the claim: its title and place.
bool IsClaimedWindow(const TObject& window, const TWindowClaim& claim) {
    const auto extents = window.Extents();
    if (!extents || (!SamePlace(*extents, claim.Client) && !SamePlace(*extents, claim.Frame))) return false;
    return CaptionName(window.Name().toStdString()) == CaptionName(claim.Title.toStdString());
}

bool IsTextFieldRole(const QString& role) {
    return role == QLatin1String("text") || role == QLatin1String("password text") || role == QLatin1String("entry") ||
           role == QLatin1String("editbar");
}

}  // namespace

std::optional<qint64> TAtspiLookup::ProcessOf(const QString& service) const {
    // The bus itself answers (no program can say another process is its own).
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixProcessID"));
    message.setArguments({service});
    const QDBusMessage reply = Bus->call(message, QDBus::Block, TimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u")) return std::nullopt;
    return qint64(reply.arguments().front().toUInt());
}

TAccessibleHit TAtspiLookup::At(int x, int y, const TWindowClaim& claim) const {
    TAccessibleHit hit;
    if (!Connected() || !claim.Known) return hit;
    const QPoint point(x, y);
    std::vector<TRef> apps;
    {
        const QDeadlineTimer budget(kBudgetMs);
        bool unanswered = false;
        apps = TObject(*Bus, TRef{kRegistry, kRootPath}, TimeoutMs, &budget, nullptr, &unanswered).Children();
        if (unanswered) {
            hit.OwnerUnsure = true;
            return hit;
        }
    }
    if (apps.size() > size_t(kMaxPrograms)) apps.resize(size_t(kMaxPrograms));

    // The program that shows the window: by its process, which the bus tells (a program with
    // accessibility talks on the bus from its own process).
    std::vector<TRef> owners;
    if (claim.Pid > 0) {
        // Asked at once: a lookup costs one answer of the bus, however many programs are on it.
        std::vector<std::optional<qint64>> processes(apps.size());
        AtOnce(apps.size(), [&](size_t i) { processes[i] = ProcessOf(apps[i].Service); });
        for (size_t i = 0; i < apps.size(); ++i)
            if (processes[i] == claim.Pid) owners.push_back(apps[i]);
    }
    if (owners.empty()) {
        // A window that does not say its process (or a program in a sandbox of its own, whose
        // process numbers are not ours): the one program with a window of that place and title.
        std::vector<char> claims(apps.size(), 0), finished(apps.size(), 1);
        AtOnce(apps.size(), [&](size_t i) {
            const QDeadlineTimer own(kMatchBudgetMs);
            bool late = false;
            const TObject app(*Bus, apps[i], TimeoutMs, &own, nullptr, &late);
            for (const TRef& windowRef : app.Children()) {
                if (windowRef.Service != apps[i].Service) continue;
                const TObject window = app.At(windowRef);
                if (Has(window.States(), kStateShowing) && IsClaimedWindow(window, claim)) {
                    claims[i] = 1;
                    break;
                }
            }
            finished[i] = late ? 0 : 1;
        });
        std::vector<QString> services;
        for (size_t i = 0; i < apps.size(); ++i)
            if (claims[i] && std::find(services.begin(), services.end(), apps[i].Service) == services.end()) {
                services.push_back(apps[i].Service);
                owners.push_back(apps[i]);
            }
        const bool allAnswered = std::all_of(finished.begin(), finished.end(), [](char f) { return f != 0; });
        if (services.size() > 1 || (services.empty() && !allAnswered)) {
            hit.OwnerUnsure = true;
            return hit;
        }
        if (owners.empty()) return hit;
    }
    hit.Owner = owners.front().Service;
    // From here on only the owner is asked, in a time of its own.
    const QDeadlineTimer budget(kBudgetMs);
    bool unanswered = false;
    const TObject root(*Bus, TRef{kRegistry, kRootPath}, TimeoutMs, &budget, nullptr, &unanswered);

    // Its window at the point (the one that is the X server's window first, then the active
    // one), or its open menu or list where the X server shows one.
    std::optional<TRef> start;
    std::optional<TRef> startWindow;
    std::vector<std::pair<int, TRef>> windows;  // rank, window
    for (const TRef& app : owners) {
        for (const TRef& windowRef : root.At(app).Children()) {
            if (windowRef.Service != app.Service) continue;
            const TObject window = root.At(windowRef);
            const std::uint64_t states = window.States();
            if (!Has(states, kStateShowing)) continue;
            if (claim.Popup) {
                if (const auto popup = OpenPopupAt(window, point, claim.PopupRect)) {
                    start = popup;
                    startWindow = windowRef;
                    break;
                }
                continue;
            }
            const auto extents = window.Extents();
            if (!extents || !extents->contains(point) || !Has(states, kStateVisible)) continue;
            const int rank = (IsClaimedWindow(window, claim) ? 2 : 0) + (Has(states, kStateActive) ? 1 : 0);
            windows.emplace_back(rank, windowRef);
        }
        if (start) break;
    }
    if (!start && !windows.empty()) {
        std::stable_sort(windows.begin(), windows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        start = startWindow = windows.front().second;
    }
    if (!start) {
        hit.OwnerUnsure = unanswered;
        return hit;
    }
    const QString& service = start->Service;

    // Down to the deepest object at the point, among the program's own objects. A child is
    // taken only where its extents hold the point: GTK answers a notebook's tab with the tab's
    // hidden page (placed far off the screen), and an open menu's point, which its own extents
    // do not hold, with nothing; the children are looked through for the one that holds it.
    TRef deepest = *start;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const TObject at = root.At(deepest);
        // GTK lists a window's open popovers among its children, after what they lie over,
        // and answers the point with what lies beneath: at the window, the last showing child
        // that holds the point.
        if (depth == 0 && deepest == *startWindow) {
            if (const auto top = ChildHolding(at, point)) {
                deepest = *top;
                continue;
            }
        }
        std::optional<TRef> child = at.ChildAt(x, y);
        if (child && (*child == deepest || child->Service != service)) break;
        // (Extents that cannot be read tell nothing: the child is taken as it was answered.)
        bool lookThrough = false;
        if (child) {
            const auto extents = root.At(*child).Extents();
            lookThrough = extents && !extents->contains(point);
        } else {
            // Nothing answered: the point is this object's own, unless it lies outside it.
            const auto extents = at.Extents();
            lookThrough = extents && !extents->contains(point);
        }
        if (lookThrough) child = ChildHolding(at, point);
        if (!child) break;
        deepest = *child;
    }

    const TObject object = root.At(deepest);
    const TObject window = root.At(*startWindow);
    TClickedObject& clicked = hit.Object;
    clicked.Found = true;
    clicked.Role = object.Role().toStdString();
    const QString role = QString::fromStdString(clicked.Role);
    clicked.Name = object.Name().toStdString();
    clicked.Checked = Has(object.States(), kStateChecked);
    // GTK's windows often have no accessible name: the X server's title then.
    clicked.WindowTitle = window.Name().toStdString();
    if (IsNoName(QString::fromStdString(clicked.WindowTitle))) clicked.WindowTitle = claim.Title.toStdString();
    hit.Extents = object.Extents().value_or(QRect());
    hit.Password = role == QLatin1String("password text");
    hit.Service = deepest.Service;
    hit.Path = deepest.Path;
    hit.InPopup = start != startWindow || IsMenuRole(role) || IsItemRole(role);
    if (role == QLatin1String("combo box")) {
        const QString label = object.LabelName();
        if (!IsNoName(label)) clicked.Name = label.toStdString();
    }

    // Up the parents: the menus above a menu item, the list or combo box of an item.
    const bool menuItem = IsMenuRole(role);
    const bool item = IsItemRole(role);
    if (menuItem || item) {
        std::vector<std::string> menus;
        TRef at = deepest;
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const auto parent = root.At(at).Parent();
            if (!parent || *parent == *startWindow || *parent == at || parent->Service != service) break;
            const TRef below = at;
            at = *parent;
            const TObject above = root.At(at);
            const QString aboveRole = above.Role();
            if (menuItem) {
                if (aboveRole == QLatin1String("combo box") && start == startWindow &&
                    (!Has(root.At(below).States(), kStateShowing) || !Has(above.States(), kStateExpanded))) {
                    // A closed combo box keeps its list as a child, and chromium places the
                    // list's items over the box and answers the point with one of them: the box
                    // is what was clicked (an open list is found as an open popup).
                    clicked.Role = "combo box";
                    clicked.Name = above.Name().toStdString();
                    if (const QString label = above.LabelName(); !IsNoName(label)) clicked.Name = label.toStdString();
                    clicked.Checked = false;
                    hit.Extents = above.Extents().value_or(QRect());
                    hit.Password = false;
                    hit.Path = at.Path;
                    hit.InPopup = false;
                    menus.clear();
                    break;
                }
                if (aboveRole == QLatin1String("combo box")) {
                    // GTK's combo box opens its items as a menu: an item of its list, named
                    // with the combo box's label.
                    clicked.Role = "list item";
                    clicked.Container = ContainerName(above).toStdString();
                    menus.clear();
                    break;
                }
                if (!IsMenuRole(aboveRole)) break;
                const std::string name = CaptionName(above.Name().toStdString());
                // A menu and the item that opens it carry the same name: once in the path.
                if (!name.empty() && (menus.empty() || menus.back() != name)) menus.push_back(name);
            } else if (IsContainerRole(aboveRole)) {
                clicked.Container = ContainerName(above).toStdString();
                // The list of a combo box: the combo box names it.
                const auto outer = above.Parent();
                if (aboveRole != QLatin1String("combo box") && outer && outer->Service == service) {
                    const TObject combo = root.At(*outer);
                    if (combo.Role() == QLatin1String("combo box")) clicked.Container = ContainerName(combo).toStdString();
                }
                break;
            }
        }
        clicked.MenuPath.assign(menus.rbegin(), menus.rend());
    }
    return hit;
}

std::optional<bool> TAtspiLookup::CheckedNow(const TAccessibleHit& hit) const {
    if (!Connected() || !hit.Object.Found) return std::nullopt;
    const TRef ref{hit.Service, hit.Path};
    if (ref.Null()) return std::nullopt;
    const QDeadlineTimer budget(kBudgetMs);
    const TObject object(*Bus, ref, TimeoutMs, &budget);
    // Every object that answers has some state (enabled, showing, ...): none means no answer.
    const std::uint64_t states = object.States();
    if (states == 0) return std::nullopt;
    return Has(states, kStateChecked);
}

TFieldSearch TAtspiLookup::PasswordFields(const QRect& area, const std::function<bool()>& giveUp,
                                          const QString& owner) const {
    TFieldSearch search;
    if (!Connected()) return search;
    const std::function<bool()>* stop = giveUp ? &giveUp : nullptr;
    std::vector<TRef> apps;
    {
        const QDeadlineTimer budget(kBudgetMs);
        bool unanswered = false;
        const TObject root(*Bus, TRef{kRegistry, kRootPath}, TimeoutMs, &budget, stop, &unanswered);
        apps = root.Children();
        if (unanswered) {
            search.OwnerFinished = owner.isEmpty();
            search.AllPrograms = false;
            return search;
        }
    }
    if (!owner.isEmpty())
        std::stable_partition(apps.begin(), apps.end(), [&](const TRef& app) { return app.Service == owner; });
    if (apps.size() > size_t(kMaxPrograms)) {
        apps.resize(size_t(kMaxPrograms));
        search.AllPrograms = false;
    }

    struct TPart {
        std::vector<QRect> Passwords, TextFields;
        bool Finished = true;
    };
    std::vector<TPart> parts(apps.size());
    AtOnce(apps.size(), [&](size_t i) {
        // A time of this program's own.
        const QDeadlineTimer budget(kBudgetMs);
        bool unanswered = false;
        const TObject app(*Bus, apps[i], TimeoutMs, &budget, stop, &unanswered);
        const bool isOwner = !owner.isEmpty() && apps[i].Service == owner;
        TPart& part = parts[i];
        for (const TRef& windowRef : app.Children()) {
            const TObject window = app.At(windowRef);
            if (!Has(window.States(), kStateShowing)) continue;
            const auto extents = window.Extents();
            if (!extents || !extents->intersects(area)) continue;
            // Breadth first through what shows; a hidden part's children are not looked at.
            std::vector<TRef> queue = window.Children();
            std::size_t next = 0;
            for (; next < queue.size() && next < std::size_t(kMaxPasswordSearch); ++next) {
                const TObject object = app.At(queue[next]);
                if (!Has(object.States(), kStateShowing)) continue;
                const QString role = object.Role();
                if (IsTextFieldRole(role)) {
                    if (const auto field = object.Extents(); field && field->intersects(area)) {
                        if (role == QLatin1String("password text")) part.Passwords.push_back(*field);
                        if (isOwner) part.TextFields.push_back(*field);
                    }
                    if (role == QLatin1String("password text")) continue;
                }
                for (const TRef& child : object.Children()) queue.push_back(child);
            }
            if (next < queue.size()) part.Finished = false;
        }
        if (unanswered) part.Finished = false;
    });
    for (size_t i = 0; i < apps.size(); ++i) {
        TPart& part = parts[i];
        search.Passwords.insert(search.Passwords.end(), part.Passwords.begin(), part.Passwords.end());
        if (!owner.isEmpty() && apps[i].Service == owner) {
            search.OwnerFinished = search.OwnerFinished && part.Finished;
            search.OwnerTextFields.insert(search.OwnerTextFields.end(), part.TextFields.begin(), part.TextFields.end());
        }
    }
    // The owner not among the programs searched (it left the bus, or too many came before it).
    if (!owner.isEmpty() && std::none_of(apps.begin(), apps.end(), [&](const TRef& app) { return app.Service == owner; }))
        search.OwnerFinished = false;
    return search;
}

}  // namespace kelpics::camera
