#include "recorder/clickListener.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "capture/screenGrab.h"

// Xlib after the project's headers: its macros (None, Bool, ...) would clash with names there.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace kelpics::camera {

namespace {

// A window that goes away between two requests is no failure of the recording: X errors are
// let pass (the toolkit does the same on its own connection), never the default handler's exit.
// A grab of the left button refused (another program holds it) is noted.
std::atomic<bool> buttonGrabRefused{false};
std::atomic<bool> keyGrabRefused{false};
int LetErrorsPass(Display*, XErrorEvent* e) {
    if (e->request_code == X_GrabButton && e->error_code == BadAccess) buttonGrabRefused = true;
    if (e->request_code == X_GrabKey && e->error_code == BadAccess) keyGrabRefused = true;
    return 0;
}

struct TWindowInfo {
    TRect Rect;  // outer rectangle, border included, on the screen
    bool Viewable = false;
    bool OverrideRedirect = false;
    bool HasPixels = false;
};

std::optional<TWindowInfo> InfoOf(Display* dpy, Window window) {
    XWindowAttributes a{};
    if (!window || !XGetWindowAttributes(dpy, window, &a)) return std::nullopt;
    TWindowInfo info;
    info.Rect = {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    info.Viewable = a.map_state == IsViewable;
    info.OverrideRedirect = a.override_redirect;
    info.HasPixels = a.c_class == InputOutput;
    return info;
}

// The root's children, bottom to top.
std::vector<Window> Stacking(Display* dpy) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) && children) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

// The root's child that holds `window` (a frame, under a window manager).
Window TopLevelOf(Display* dpy, Window window) {
    const Window root = DefaultRootWindow(dpy);
    for (int depth = 0; window && depth < 64; ++depth) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &r, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

// A window that says it is a menu or a combo box's list (_NET_WM_WINDOW_TYPE).
bool IsMenuWindow(Display* dpy, Window window) {
    const Atom typeAtom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, typeAtom, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return false;
    bool menu = false;
    if (data && format == 32) {
        const Atom kinds[] = {XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False),
                              XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False),
                              XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_COMBO", False),
                              XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_MENU", False)};
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !menu; ++i)
            menu = std::find(std::begin(kinds), std::end(kinds), atoms[i]) != std::end(kinds);
    }
    if (data) XFree(data);
    return menu;
}

// The first item of a property of 32-bit items (a CARDINAL, a WINDOW), when the window has it.
std::optional<unsigned long> FirstItemOf(Display* dpy, Window window, const char* name, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1, False, wanted, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> item;
    if (data && type == wanted && format == 32 && count == 1) item = *reinterpret_cast<const unsigned long*>(data);
    if (data) XFree(data);
    return item;
}

bool HasProperty(Display* dpy, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 0, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    if (data) XFree(data);
    return type != 0;
}

// A window's title as UTF-8: _NET_WM_NAME, else WM_NAME (Latin-1 or the locale's compound text).
std::string TitleOf(Display* dpy, Window window) {
    constexpr long kMaxTitle = 1000;
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False), 0, kMaxTitle / 4, False, utf8, &type,
                           &format, &count, &after, &data) == Success &&
        data && type == utf8 && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    if (!title.empty()) return title;
    XTextProperty name{};
    if (!XGetWMName(dpy, window, &name) || !name.value) return title;
    if (name.encoding == XA_STRING && name.format == 8) {
        for (unsigned long i = 0; i < name.nitems && i < unsigned(kMaxTitle); ++i) {
            const auto c = static_cast<unsigned char>(name.value[i]);
            if (c < 0x80) {
                title += char(c);
            } else {
                title += char(0xC0 | (c >> 6));
                title += char(0x80 | (c & 0x3F));
            }
        }
    } else if (name.encoding == utf8 && name.format == 8) {
        title.assign(reinterpret_cast<const char*>(name.value), std::min<unsigned long>(name.nitems, kMaxTitle));
    } else {
        char** list = nullptr;
        int items = 0;
        if (Xutf8TextPropertyToTextList(dpy, &name, &list, &items) == Success && list) {
            if (items > 0 && list[0]) title = std::string(list[0]).substr(0, kMaxTitle);
            XFreeStringList(list);
        }
    }
    XFree(name.value);
    return title;
}

// The program's own window in `top` (a root's child): the one a window manager marked as
// managed (WM_STATE), looked for below a frame; `top` itself without a window manager.
Window ClientOf(Display* dpy, Window top) {
    if (HasProperty(dpy, top, "WM_STATE")) return top;
    std::deque<std::pair<Window, int>> queue{{top, 0}};
    for (int looked = 0; !queue.empty() && looked < 256; ++looked) {
        const auto [window, depth] = queue.front();
        queue.pop_front();
        if (window != top && HasProperty(dpy, window, "WM_STATE")) return window;
        if (depth >= 4) continue;
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &r, &parent, &children, &count)) continue;
        for (unsigned int i = 0; i < count; ++i) queue.emplace_back(children[i], depth + 1);
        if (children) XFree(children);
    }
    return top;
}

// A window's rectangle on the screen (inside its border).
TRect ScreenRectOf(Display* dpy, Window window) {
    XWindowAttributes a{};
    Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(dpy, window, &a) ||
        !XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
        return {};
    return {x, y, a.width, a.height};
}

TRect Union(const TRect& a, const TRect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    const int left = std::min(a.Left, b.Left), top = std::min(a.Top, b.Top);
    const int right = std::max(a.Left + a.Width, b.Left + b.Width), bottom = std::max(a.Top + a.Height, b.Top + b.Height);
    return {left, top, right - left, bottom - top};
}

TRect Intersection(const TRect& a, const TRect& b) {
    const int left = std::max(a.Left, b.Left), top = std::max(a.Top, b.Top);
    const int right = std::min(a.Left + a.Width, b.Left + b.Width), bottom = std::min(a.Top + a.Height, b.Top + b.Height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

// What a press on `top` (a child of the root) shows: the window; an open menu (a window of its
// own, above all, that no window manager frames) with the window it belongs to: the one it
// names as its owner, or else (a window that says it is a menu) the highest framed window
// under it. `info`: the attributes of `top`. `belongsTo`: the framed window that `top` is or
// belongs to (0 when an open menu's owner is not known).
TRect ShotAreaOf(Display* dpy, Window top, const TWindowInfo& info, Window* belongsTo = nullptr) {
    TRect area = info.Rect;
    Window popup = top;
    bool overrideRedirect = info.OverrideRedirect;
    // A submenu's owner is the menu that opened it: up the chain to a framed window.
    for (int depth = 0; overrideRedirect && depth < 8; ++depth) {
        Window owner = 0;
        Window ownerTop = 0;
        if (XGetTransientForHint(dpy, popup, &owner) && owner) ownerTop = TopLevelOf(dpy, owner);
        if ((!ownerTop || ownerTop == popup) && IsMenuWindow(dpy, popup)) {
            const std::vector<Window> windows = Stacking(dpy);
            const auto at = std::find(windows.begin(), windows.end(), popup);
            for (auto below = std::make_reverse_iterator(at); below != windows.rend(); ++below) {
                const auto under = InfoOf(dpy, *below);
                if (under && under->Viewable && !under->OverrideRedirect && under->HasPixels &&
                    !Intersection(under->Rect, area).Empty()) {
                    ownerTop = *below;
                    break;
                }
            }
        }
        if (!ownerTop || ownerTop == popup) break;
        const auto owned = InfoOf(dpy, ownerTop);
        if (!owned || !owned->Viewable) break;
        area = Union(area, owned->Rect);
        popup = ownerTop;
        overrideRedirect = owned->OverrideRedirect;
    }
    if (belongsTo) *belongsTo = overrideRedirect ? 0 : popup;
    return area;
}

// The program of `top` (a root's child, attributes `info`), and for an open menu the window it
// belongs to (`belongsTo`, 0: not known).
TWindowOwner OwnerOf(Display* dpy, Window top, const TWindowInfo& info, Window belongsTo) {
    TWindowOwner owner;
    owner.Known = true;
    owner.Frame = info.Rect;
    if (info.OverrideRedirect) {
        owner.Popup = true;
        owner.PopupRect = info.Rect;
        owner.Pid = long(FirstItemOf(dpy, top, "_NET_WM_PID", XA_CARDINAL).value_or(0));
        if (!belongsTo) {
            owner.Frame = {};
            return owner;
        }
        const auto framed = InfoOf(dpy, belongsTo);
        owner.Frame = framed ? framed->Rect : TRect{};
        top = belongsTo;
    }
    const Window client = ClientOf(dpy, top);
    if (!owner.Pid) owner.Pid = long(FirstItemOf(dpy, client, "_NET_WM_PID", XA_CARDINAL).value_or(0));
    owner.Title = TitleOf(dpy, client);
    owner.Client = ScreenRectOf(dpy, client);
    return owner;
}

// The part of `shot` (the screen's `area`) that `hidden` covers, made again from the windows'
// own pixels (black where no window is): the hidden window is never in a shot.
void PutBackUnder(Display* dpy, Window hidden, const TRect& area, TBitmap32& shot) {
    const auto info = InfoOf(dpy, hidden);
    if (!info || !info->Viewable) return;
    const TRect cover = Intersection(info->Rect, area);
    if (cover.Empty()) return;
    for (int y = cover.Top; y < cover.Top + cover.Height; ++y) {
        TColor32* row = shot.ScanLine(y - area.Top);
        for (int x = cover.Left; x < cover.Left + cover.Width; ++x) row[x - area.Left] = 0xFF000000u;
    }
    for (Window window : Stacking(dpy)) {
        if (window == hidden) continue;
        const auto under = InfoOf(dpy, window);
        if (!under || !under->Viewable || !under->HasPixels) continue;
        const TRect part = Intersection(under->Rect, cover);
        if (part.Empty()) continue;
        const Pixmap pixels = XCompositeNameWindowPixmap(dpy, window);
        if (!pixels) continue;
        CopyDrawable(dpy, pixels, part.Left - under->Rect.Left, part.Top - under->Rect.Top, part.Width, part.Height, shot,
                     part.Left - area.Left, part.Top - area.Top);
        XFreePixmap(dpy, pixels);
    }
}

}  // namespace

TWindowOwner WindowOwnerAt(Display* dpy, int x, int y, unsigned long hidden) {
    const Window hiddenTop = hidden ? TopLevelOf(dpy, Window(hidden)) : 0;
    const std::vector<Window> windows = Stacking(dpy);
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        if (*window == hiddenTop) continue;
        const auto info = InfoOf(dpy, *window);
        if (!info || !info->Viewable || !info->HasPixels) continue;
        const TRect& r = info->Rect;
        if (x < r.Left || y < r.Top || x >= r.Left + r.Width || y >= r.Top + r.Height) continue;
        Window belongsTo = 0;
        ShotAreaOf(dpy, *window, *info, &belongsTo);
        return OwnerOf(dpy, *window, *info, belongsTo);
    }
    return {};
}

TWindowOwner WindowOwnerAt(int x, int y, const std::string& display) {
    Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!dpy) return {};
    TWindowOwner owner = WindowOwnerAt(dpy, x, y);
    XCloseDisplay(dpy);
    return owner;
}

TClickListener::TClickListener(std::string display) : displayName_(std::move(display)) {}

TClickListener::~TClickListener() { Stop(); }

bool TClickListener::Start() {
    if (display_) return true;
    display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!display_) {
        error_ = "The X display cannot be opened, so clicks cannot be seen (on Wayland no program can see them).";
        return false;
    }
    // 2.1 or later: raw events come also while another program has grabbed the pointer (an open
    // menu does).
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
        error_ = "The X server has no XInput 2, so clicks cannot be seen.";
        XCloseDisplay(display_);
        display_ = nullptr;
        return false;
    }
    // Raw presses of every pointer device, on the root window: they reach us besides the
    // clicked program, which gets its click as always.
    XSetErrorHandler(LetErrorsPass);
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawButtonPress);
    XISetMask(mask, XI_RawButtonRelease);
    XISetMask(mask, XI_RawMotion);
    buttons_ = XGetPointerMapping(display_, buttonMap_, int(sizeof buttonMap_));
    XIEventMask events{XIAllMasterDevices, int(sizeof mask), mask};
    XISelectEvents(display_, DefaultRootWindow(display_), &events, 1);
    // Ctrl+Alt+S ends a recording: a key that the recorded programs do not use (Esc closes
    // their menus and dialogs, and goes on to them). It is grabbed with and without Caps Lock
    // and Num Lock; a grab another program holds is refused (the bar's Stop still ends it).
    stopKey_ = XKeysymToKeycode(display_, XK_s);
    keyGrabRefused = false;
    if (stopKey_) {
        for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(display_, int(stopKey_), ControlMask | Mod1Mask | locks, DefaultRootWindow(display_), False,
                     GrabModeAsync, GrabModeAsync);
    }
    XSync(display_, False);
    StopKeyTaken = stopKey_ && !keyGrabRefused;
    // Every top-level window keeps its own pixels while the listener runs, so what lies under
    // the hidden window can be put back into a shot.
    int compositeEvent = 0, compositeError = 0, compositeMajor = 0, compositeMinor = 2;
    composite_ = XCompositeQueryExtension(display_, &compositeEvent, &compositeError) &&
                 XCompositeQueryVersion(display_, &compositeMajor, &compositeMinor) &&
                 (compositeMajor > 0 || compositeMinor >= 2);
    if (composite_) XCompositeRedirectSubwindows(display_, DefaultRootWindow(display_), CompositeRedirectAutomatic);
    // Where the window under the pointer was drawn on since its copy was made.
    int damageError = 0;
    damageEvent_ = -1;
    if (int first = 0; XDamageQueryExtension(display_, &first, &damageError)) damageEvent_ = first;
    copyDueMs_ = damageEvent_ >= 0 ? NowMs() : -1;
    // The left button's presses held back until the shot is copied: a press freezes the
    // pointer's events for every program, the shot is taken, and the press goes on to where it
    // was going (replayed, as window managers do for a click that focuses). When another program
    // holds the pointer (an open menu), or holds that grab, the raw events alone tell of it.
    buttonGrabRefused = false;
    XGrabButton(display_, Button1, AnyModifier, DefaultRootWindow(display_), False, ButtonPressMask, GrabModeSync,
                GrabModeAsync, 0, 0);
    XSync(display_, False);
    buttonGrab_ = !buttonGrabRefused;
    if (pipe(wakeFd_) != 0) {
        error_ = "The click listener cannot start.";
        XCloseDisplay(display_);
        display_ = nullptr;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TClickListener::Stop() {
    if (!display_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    lookedUpChanged_.notify_all();
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    close(wakeFd_[0]);
    close(wakeFd_[1]);
    wakeFd_[0] = wakeFd_[1] = -1;
    DropCopy();
    if (composite_) XCompositeUnredirectSubwindows(display_, DefaultRootWindow(display_), CompositeRedirectAutomatic);
    if (stopKey_) XUngrabKey(display_, int(stopKey_), AnyModifier, DefaultRootWindow(display_));
    XCloseDisplay(display_);
    display_ = nullptr;
}

std::optional<TPress> TClickListener::Next(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !presses_.empty(); }))
        return std::nullopt;
    TPress press = std::move(presses_.front());
    presses_.pop_front();
    return press;
}

void TClickListener::Run() {
    Display* dpy = display_;
    const Window root = DefaultRootWindow(dpy);
    int64_t lastMs = -1;
    int lastX = 0, lastY = 0;
    // A press: a step unless it is the second of a double click, on the hidden window or one to
    // ignore.
    const auto press = [&](int x, int y, Window child, Time pressTime) {
        const int64_t now = NowMs();
        const bool sameStep = lastMs >= 0 && now - lastMs <= kDoubleClickMs && std::abs(x - lastX) <= kDoubleClickPixels &&
                              std::abs(y - lastY) <= kDoubleClickPixels;
        lastMs = now, lastX = x, lastY = y;
        // The hidden window as the root's child (its frame when a window manager framed it).
        const Window hidden = Hidden ? TopLevelOf(dpy, Window(Hidden.load())) : 0;
        if (sameStep || Paused || (hidden && child == hidden) || (Ignore && Ignore(x, y))) return;
        TakePress(x, y, child, hidden, now, pressTime);
    };
    // A press held back by the button grab: the shot, then the press goes on.
    const auto heldPress = [&](const XButtonEvent& e) {
        const int64_t start = NowMs();
        press(e.x_root, e.y_root, e.subwindow, e.time);
        WaitForLookup();
        XAllowEvents(dpy, ReplayPointer, e.time);
        XFlush(dpy);
        LastHeldMs = NowMs() - start;
    };
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    while (true) {
        if (XPending(dpy) == 0 && copyDueMs_ >= 0 && NowMs() >= copyDueMs_) {
            copyDueMs_ = -1;
            KeepCopy();
            continue;
        }
        if (XPending(dpy) == 0) {
            const int wait = copyDueMs_ < 0 ? -1 : int(std::max<int64_t>(0, copyDueMs_ - NowMs()));
            if (poll(fds, 2, wait) < 0) continue;
            if (fds[1].revents) {
                LetHeldPressesGo();
                return;
            }
            if (XPending(dpy) == 0) continue;
        }
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == ButtonPress) {
            heldPress(event.xbutton);
            continue;
        }
        if (damageEvent_ >= 0 && event.type == damageEvent_ + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (kept_.Damage && damage.damage == kept_.Damage && !kept_.Redrawn) {
                kept_.Redrawn = true;
                kept_.RedrawnAt = damage.timestamp;
            }
            // Made again once the drawing has settled a little.
            if (copyDueMs_ < 0) copyDueMs_ = NowMs() + kCopySettleMs;
            continue;
        }
        if (event.type == KeyPress && stopKey_ && event.xkey.keycode == stopKey_) {
            StopKeyPressed = true;
            ready_.notify_all();
            continue;
        }
        if (event.type == MappingNotify && event.xmapping.request == MappingPointer) {
            buttons_ = XGetPointerMapping(dpy, buttonMap_, int(sizeof buttonMap_));
            continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) continue;
        if (!XGetEventData(dpy, &event.xcookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        if (event.xcookie.evtype == XI_RawMotion) {
            XFreeEventData(dpy, &event.xcookie);
            // Copied again where the pointer comes to rest.
            if (damageEvent_ >= 0) copyDueMs_ = NowMs() + kCopySettleMs;
            continue;
        }
        const Time rawTime = raw->time;
        const bool left = LogicalButton(raw->detail) == 1;
        const bool leftPress = event.xcookie.evtype == XI_RawButtonPress && left;
        if (event.xcookie.evtype == XI_RawButtonRelease && left) LastReleaseMs = NowMs();
        XFreeEventData(dpy, &event.xcookie);
        if (!leftPress) continue;
        if (buttonGrab_) {
            // The server makes the held-back press together with the raw one: after a round
            // trip it is here when the grab took the press.
            XSync(dpy, False);
            XEvent held;
            if (XCheckTypedEvent(dpy, ButtonPress, &held)) {
                heldPress(held.xbutton);
                continue;
            }
        }
        if (Paused) continue;
        // Another program holds the pointer: it got the press at the same time and soon draws
        // its answer. The server serves this connection alone until the shot is copied (a few
        // milliseconds).
        struct TServerHeld {
            Display* dpy;
            explicit TServerHeld(Display* d) : dpy(d) { XGrabServer(dpy); }
            ~TServerHeld() {
                XUngrabServer(dpy);
                XFlush(dpy);
            }
        } held(dpy);
        // Where the pointer is, and the top-level window under it: the shot comes first, the
        // rest of the step may follow.
        Window rootReturn = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int buttons = 0;
        // Not held for the lookup: the program holding the pointer has its press already.
        if (XQueryPointer(dpy, root, &rootReturn, &child, &x, &y, &wx, &wy, &buttons)) press(x, y, child, rawTime);
    }
}

void TClickListener::LookedUp() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++lookedUp_;
    }
    lookedUpChanged_.notify_all();
}

void TClickListener::WaitForLookup() {
    const int holdMs = HoldForLookupMs.load();
    if (holdMs <= 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    lookedUpChanged_.wait_for(lock, std::chrono::milliseconds(holdMs),
                              [this] { return stopping_ || lookedUp_ >= Taken.load(); });
}

int TClickListener::LogicalButton(int physical) const {
    if (physical >= 1 && physical <= buttons_) return buttonMap_[physical - 1];
    return physical;
}

void TClickListener::LetHeldPressesGo() {
    if (!buttonGrab_) return;
    // No press is held from here on; one held already (the user clicked as the recording
    // stopped) goes on to its program instead of being lost with this connection.
    Display* dpy = display_;
    XUngrabButton(dpy, Button1, AnyModifier, DefaultRootWindow(dpy));
    XSync(dpy, False);
    XEvent held;
    while (XCheckTypedEvent(dpy, ButtonPress, &held)) XAllowEvents(dpy, ReplayPointer, held.xbutton.time);
    XSync(dpy, False);
}

void TClickListener::TakePress(int x, int y, unsigned long child, unsigned long hidden, int64_t now,
                               unsigned long pressTime) {
    Display* dpy = display_;
    // No program draws until the shot is copied; what it drew before is told by the Damage
    // reports that came in by then.
    XGrabServer(dpy);
    XSync(dpy, False);
    TakeDamageReports();
    const TRect screenRect = RootRect(dpy);
    TRect area = screenRect;
    const auto info = child ? InfoOf(dpy, Window(child)) : std::nullopt;
    Window belongsTo = 0;
    if (info) {
        const TRect shown = ShotAreaOf(dpy, Window(child), *info, &belongsTo);
        if (!WholeScreen && !shown.Empty()) area = shown;
    }
    area = ClampToScreen(area, screenRect);
    TPress press;
    // The kept copy where the window was not drawn on between the copy and the press, and was
    // after it (the program answering the press's grab): the screen as the user saw it.
    const bool keptIsBefore = pressTime && kept_.Damage && kept_.Top == child && kept_.Area == area && !WholeScreen &&
                              kept_.Redrawn && int32_t(uint32_t(kept_.RedrawnAt) - uint32_t(pressTime)) >= 0;
    if (keptIsBefore) {
        press.Shot = kept_.Shot;
    } else {
        press.Shot = GrabScreenArea(dpy, area);
        if (!press.Shot.Empty() && hidden && composite_) PutBackUnder(dpy, Window(hidden), area, press.Shot);
    }
    XUngrabServer(dpy);
    XFlush(dpy);
    if (press.Shot.Empty()) return;
    DrawPointerInto(dpy, press.Shot, area.Left, area.Top);
    press.OnPopup = info && info->OverrideRedirect;
    // Who shows what was clicked: read after the shot (the press waits for it a little longer).
    if (info) press.Owner = OwnerOf(dpy, Window(child), *info, belongsTo);
    press.Area = area;
    press.X = x, press.Y = y;
    press.Window = WholeScreen ? 0 : child;
    press.Ms = now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        presses_.push_back(std::move(press));
        ++Taken;
    }
    ready_.notify_one();
}

void TClickListener::TakeDamageReports() {
    if (damageEvent_ < 0) return;
    XEvent event;
    while (XCheckTypedEvent(display_, damageEvent_ + XDamageNotify, &event)) {
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (kept_.Damage && damage.damage == kept_.Damage && !kept_.Redrawn) {
            kept_.Redrawn = true;
            kept_.RedrawnAt = damage.timestamp;
        }
        if (copyDueMs_ < 0) copyDueMs_ = NowMs() + kCopySettleMs;
    }
}

void TClickListener::DropCopy() {
    if (kept_.Damage) XDamageDestroy(display_, Damage(kept_.Damage));
    kept_ = {};
}

void TClickListener::KeepCopy() {
    Display* dpy = display_;
    if (WholeScreen || Paused) {
        DropCopy();
        return;
    }
    struct TServerHeld {
        Display* dpy;
        explicit TServerHeld(Display* d) : dpy(d) { XGrabServer(dpy); }
        ~TServerHeld() {
            XUngrabServer(dpy);
            XFlush(dpy);
        }
    } held(dpy);
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    const auto info = XQueryPointer(dpy, DefaultRootWindow(dpy), &rootReturn, &child, &x, &y, &wx, &wy, &buttons) && child
                          ? InfoOf(dpy, child)
                          : std::nullopt;
    // One framed window only: an open menu and the window it belongs to are drawn apart.
    if (!info || !info->Viewable || info->OverrideRedirect || buttons) {
        DropCopy();
        return;
    }
    Window belongsTo = 0;
    const TRect area = ClampToScreen(ShotAreaOf(dpy, child, *info, &belongsTo), RootRect(dpy));
    if (area.Empty() || !(area == ClampToScreen(info->Rect, RootRect(dpy)))) {
        DropCopy();
        return;
    }
    if (kept_.Top != child) {
        DropCopy();
        kept_.Top = child;
        kept_.Damage = XDamageCreate(dpy, child, XDamageReportNonEmpty);
    } else if (!kept_.Redrawn && kept_.Area == area && !kept_.Shot.Empty()) {
        return;  // nothing drawn since the copy
    }
    // Copied from the window's own pixels (Composite's), not the screen's: reading the screen
    // takes the X server's software pointer off and puts it back, which is drawing on the window.
    // So only where no other window lies over it (the one in no shot aside).
    const Window hidden = Hidden ? TopLevelOf(dpy, Window(Hidden.load())) : 0;
    const std::vector<Window> windows = Stacking(dpy);
    auto above = std::find(windows.begin(), windows.end(), child);
    bool covered = above == windows.end();
    for (; !covered && ++above != windows.end();) {
        if (*above == hidden) continue;
        const auto over = InfoOf(dpy, *above);
        covered = over && over->Viewable && over->HasPixels && !Intersection(over->Rect, area).Empty();
    }
    const Pixmap pixels = covered || !composite_ ? 0 : XCompositeNameWindowPixmap(dpy, child);
    if (!pixels) {
        DropCopy();
        return;
    }
    // Reports made before the copy are no news about it.
    XSync(dpy, False);
    TakeDamageReports();
    XDamageSubtract(dpy, Damage(kept_.Damage), 0, 0);
    kept_.Shot = TBitmap32(area.Width, area.Height, 0xFF000000u);
    if (!CopyDrawable(dpy, pixels, area.Left - info->Rect.Left, area.Top - info->Rect.Top, area.Width, area.Height,
                      kept_.Shot, 0, 0))
        kept_.Shot = {};
    XFreePixmap(dpy, pixels);
    kept_.Area = area;
    kept_.Redrawn = false;
    kept_.RedrawnAt = 0;
    copyDueMs_ = -1;
}

}  // namespace kelpics::camera
