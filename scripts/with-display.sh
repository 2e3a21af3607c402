#!/usr/bin/env bash
# Runs a program with an X display: the present one when there is one, otherwise an Xvfb of
# its own (a free display number, stopped again afterwards). The web engine draws without
# a GPU there.
#   with-display.sh PROGRAM [ARGS...]
#   KELPICS_WM=openbox with-display.sh ...   also runs that window manager on its own Xvfb
#                                           (where placement and focus are the test's business)
#   KELPICS_XVFB_SCREEN=1600x1200x24 ...     the own Xvfb's screen (1280x1024x24 otherwise)
set -euo pipefail
# Without a session bus of its own, a window test gets none: libdbus would otherwise start one
# through the X server for every test program (Qt's accessibility bridge asks for it), and such a
# start can hang. The accessibility, Wayland and secret-store tests bring their own bus.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kelpics-no-session-bus
fi
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
command -v Xvfb >/dev/null || { echo "with-display.sh: Xvfb is not installed (scripts/install-deps.sh)" >&2; exit 1; }
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${KELPICS_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -f "$fdfile"' EXIT
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.1
done
[ -s "$fdfile" ] || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$fdfile")"
export DISPLAY
# An X11 session of its own: not the Wayland session the caller may sit in.
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11
if [ -n "${KELPICS_WM:-}" ]; then
  command -v "$KELPICS_WM" >/dev/null || { echo "with-display.sh: $KELPICS_WM is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  "$KELPICS_WM" >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null || true; wait $wm 2>/dev/null || true; kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -f "$fdfile"' EXIT
  # The window manager has taken the screen once it has set its check window on the root.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu"
"$@"
