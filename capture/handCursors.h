#pragma once
// The capture window's two cursors, drawn here: the open hand over the window (cursor 1)
// and the closed hand while it is held or dragged (cursor 2), 32 x 32 each.
#include <QCursor>

namespace kelpics::camera {

QCursor OpenHandCursor();
QCursor ClosedHandCursor();

}  // namespace kelpics::camera
