#include "capture/screenGrab.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <algorithm>
#include <bit>
#include <vector>

// Xlib after Qt: its macros (None, Bool, KeyPress, ...) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace kelpics::camera {

namespace {

// Qt's own connection: requests on it are ordered after the window changes Qt made (the
// see-through shape is in place before the copy is read). Qt also catches its X errors.
Display* XDisplay() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// One colour channel of a pixel under its mask, as 8 bits.
struct TChannel {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long max = 0;
    explicit TChannel(unsigned long m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    uint32_t Of(unsigned long pixel) const { return max == 0 ? 0 : uint32_t(((pixel & mask) >> shift) * 255 / max); }
};

}  // namespace

bool HasXDisplay() { return XDisplay() != nullptr; }

TRect XScreenRect() { return RootRect(XDisplay()); }

TRect RootRect(Display* dpy) {
    if (!dpy) return {};
    // Asked of the server: the size Xlib keeps is the one at the connection's start, and the
    // screen may have been resized (a monitor plugged in) since.
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &width, &height, &border, &depth)) return {};
    return {0, 0, int(width), int(height)};
}

TBitmap32 GrabScreenArea(const TRect& wanted) { return GrabScreenArea(XDisplay(), wanted); }

namespace {

// An image of the server's into the bitmap at (intoX, intoY), clipped to it.
void CopyImage(XImage* image, TBitmap32& into, int intoX, int intoY) {
    const int left = std::max(0, -intoX), top = std::max(0, -intoY);
    const int right = std::min(image->width, into.Width() - intoX);
    const int bottom = std::min(image->height, into.Height() - intoY);
    if (right <= left || bottom <= top) return;
    // The image of a pixmap comes without the visual's masks: the usual 24-bit layout then.
    if (image->red_mask == 0 && image->green_mask == 0 && image->blue_mask == 0 && image->depth >= 24) {
        image->red_mask = 0xFF0000;
        image->green_mask = 0xFF00;
        image->blue_mask = 0xFF;
    }
    const bool hostLsb = std::endian::native == std::endian::little;
    if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
        image->blue_mask == 0xFF && (image->byte_order == LSBFirst) == hostLsb) {
        // The usual 24-bit screen: the pixels are ours already, but for the alpha byte.
        for (int y = top; y < bottom; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
            TColor32* dst = into.ScanLine(intoY + y) + intoX;
            for (int x = left; x < right; ++x) dst[x] = src[x] | 0xFF000000u;
        }
    } else {
        const TChannel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
        for (int y = top; y < bottom; ++y) {
            TColor32* dst = into.ScanLine(intoY + y) + intoX;
            for (int x = left; x < right; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                dst[x] = Color32(uint8_t(red.Of(p)), uint8_t(green.Of(p)), uint8_t(blue.Of(p)));
            }
        }
    }
}

}  // namespace

TBitmap32 GrabScreenArea(Display* dpy, const TRect& wanted) {
    if (!dpy) return {};
    // A request reaching past the root window would fail as a whole.
    const TRect area = ClampToScreen(wanted, RootRect(dpy));
    if (area.Empty()) return {};
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), area.Left, area.Top, unsigned(area.Width), unsigned(area.Height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    TBitmap32 shot(area.Width, area.Height);
    CopyImage(image, shot, 0, 0);
    XDestroyImage(image);
    return shot;
}

bool CopyDrawable(Display* dpy, unsigned long drawable, int x, int y, int width, int height, TBitmap32& into, int intoX,
                  int intoY) {
    if (!dpy || !drawable || width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(dpy, Drawable(drawable), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    CopyImage(image, into, intoX, intoY);
    XDestroyImage(image);
    return true;
}

bool DrawPointerInto(TBitmap32& shot, int areaLeft, int areaTop) {
    return DrawPointerInto(XDisplay(), shot, areaLeft, areaTop);
}

bool DrawPointerInto(Display* dpy, TBitmap32& shot, int areaLeft, int areaTop) {
    int eventBase = 0;
    int errorBase = 0;
    if (!dpy || !XFixesQueryExtension(dpy, &eventBase, &errorBase)) return false;
    XFixesCursorImage* pointer = XFixesGetCursorImage(dpy);
    if (!pointer) return false;
    // The image holds one pixel in each unsigned long (premultiplied ARGB in its low 32 bits).
    const int width = pointer->width;
    const int height = pointer->height;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(pointer->pixels[i]);
    DrawPointer(shot, pixels.data(), width, height, pointer->x - pointer->xhot - areaLeft,
                pointer->y - pointer->yhot - areaTop);
    XFree(pointer);
    return true;
}

bool WindowOrigin(unsigned long window, int& x, int& y) {
    Display* dpy = XDisplay();
    if (!dpy || !window) return false;
    Window child = 0;
    return XTranslateCoordinates(dpy, Window(window), DefaultRootWindow(dpy), 0, 0, &x, &y, &child) != 0;
}

bool PointerButtonsDown() {
    Display* dpy = XDisplay();
    if (!dpy) return false;
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

}  // namespace kelpics::camera
