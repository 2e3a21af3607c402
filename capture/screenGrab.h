#pragma once
// The screen as the X server has it: copies of its pixels, the pointer image and the state
// of the pointer's buttons. Uses the application's own X connection (Qt's, on the xcb
// platform); without an X display every call reports failure.
#include "capture/cameraRules.h"
#include "platform/bitmap.h"

// Xlib's connection (Display), without Xlib's macros here.
struct _XDisplay;

namespace kelpics::camera {

// True when the application talks to an X server (X11, or XWayland under Wayland).
bool HasXDisplay();
// The X screen's size in pixels (0 x 0 without a display).
TRect XScreenRect();
// The same on a connection of the caller's.
TRect RootRect(::_XDisplay* display);
// The pixels of `area` (in screen coordinates, within XScreenRect) as opaque 32-bit pixels;
// an empty bitmap when the copy fails.
TBitmap32 GrabScreenArea(const TRect& area);
// The same on a connection of the caller's (a thread of its own holds one).
TBitmap32 GrabScreenArea(::_XDisplay* display, const TRect& area);
// The pixels of `width` x `height` at (x, y) of any drawable (a window's own pixmap) copied into
// `into` at (intoX, intoY), clipped to it; false when the copy fails.
bool CopyDrawable(::_XDisplay* display, unsigned long drawable, int x, int y, int width, int height, TBitmap32& into,
                  int intoX, int intoY);
// Draws the current pointer image at its place into `shot`, whose top-left pixel is the
// screen's (areaLeft, areaTop); false when the pointer image could not be had.
bool DrawPointerInto(TBitmap32& shot, int areaLeft, int areaTop);
bool DrawPointerInto(::_XDisplay* display, TBitmap32& shot, int areaLeft, int areaTop);
// Where the X window's top-left pixel lies on the screen, in device pixels; false when the
// window is not known to the X server.
bool WindowOrigin(unsigned long window, int& x, int& y);
// True while a pointer button is held (also during a window manager's move or size loop).
bool PointerButtonsDown();

}  // namespace kelpics::camera
