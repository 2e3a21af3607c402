#include "capture/clickListener.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "capture/screenGrab.h"

// Xlib after the project's headers: its macros (None, Bool, ...) would clash with names there.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace kelpics::camera {

TClickListener::TClickListener(std::string display) : displayName_(std::move(display)) {}

TClickListener::~TClickListener() { Stop(); }

bool TClickListener::Start() {
    if (display_) return true;
    display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!display_) {
        error_ = "The X display cannot be opened, so clicks cannot be seen (on Wayland no program can see them).";
        return false;
    }
    int event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
        error_ = "The X server has no XInput 2, so clicks cannot be seen.";
        XCloseDisplay(display_);
        display_ = nullptr;
        return false;
    }
    // Raw presses of every pointer device, on the root window: they reach us besides the
    // clicked program, which gets its click as always.
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawButtonPress);
    XIEventMask events{XIAllMasterDevices, int(sizeof mask), mask};
    XISelectEvents(display_, DefaultRootWindow(display_), &events, 1);
    XFlush(display_);
    if (pipe(wakeFd_) != 0) {
        error_ = "The click listener cannot start.";
        XCloseDisplay(display_);
        display_ = nullptr;
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TClickListener::Stop() {
    if (!display_) return;
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    close(wakeFd_[0]);
    close(wakeFd_[1]);
    wakeFd_[0] = wakeFd_[1] = -1;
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
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    while (true) {
        if (XPending(dpy) == 0) {
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (XPending(dpy) == 0) continue;
        }
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) continue;
        if (!XGetEventData(dpy, &event.xcookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const bool leftPress = event.xcookie.evtype == XI_RawButtonPress && raw->detail == 1;
        XFreeEventData(dpy, &event.xcookie);
        if (!leftPress) continue;
        // Where the pointer is, and the top-level window under it: the shot comes first, the
        // rest of the step may follow.
        Window rootReturn = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(dpy, root, &rootReturn, &child, &x, &y, &wx, &wy, &buttons)) continue;
        const int64_t now = NowMs();
        const bool sameStep = lastMs >= 0 && now - lastMs <= kDoubleClickMs && std::abs(x - lastX) <= kDoubleClickPixels &&
                              std::abs(y - lastY) <= kDoubleClickPixels;
        lastMs = now, lastX = x, lastY = y;
        if (sameStep || (Ignore && Ignore(x, y))) continue;
        const int screen = DefaultScreen(dpy);
        TRect area{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
        if (!WholeScreen && child) {
            Window r = 0;
            int gx = 0, gy = 0;
            unsigned int gw = 0, gh = 0, border = 0, depth = 0;
            if (XGetGeometry(dpy, child, &r, &gx, &gy, &gw, &gh, &border, &depth))
                area = {gx, gy, int(gw + 2 * border), int(gh + 2 * border)};
        }
        area = ClampToScreen(area, {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)});
        TPress press;
        press.Shot = GrabScreenArea(dpy, area);
        press.Area = area;
        press.X = x, press.Y = y;
        press.Window = WholeScreen ? 0 : child;
        press.Ms = now;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            presses_.push_back(std::move(press));
        }
        ready_.notify_one();
    }
}

}  // namespace kelpics::camera
