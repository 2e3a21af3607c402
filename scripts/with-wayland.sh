#!/usr/bin/env bash
# Runs a program in a headless Wayland session of its own: sway (as an unprivileged user when
# started by root, since sway refuses root) on a 1920 x 1080 output, Xwayland for X11 clients,
# a private D-Bus session with PipeWire and the desktop portal (xdg-desktop-portal with its
# wlroots back end), as a user's desktop has them. Everything is stopped afterwards.
#   with-wayland.sh PROGRAM [ARGS...]
# The program gets WAYLAND_DISPLAY, DISPLAY (Xwayland), XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP=sway
# and DBUS_SESSION_BUS_ADDRESS.
set -euo pipefail
for tool in sway pipewire dbus-run-session /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr; do
  command -v "$tool" >/dev/null || { echo "with-wayland.sh: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kelpics-wayland-XXXXXX)
chmod 755 "$work"
swayuser=$(id -u)
swaygroup=$(id -g)
if [ "$swayuser" -eq 0 ]; then swayuser=65534; swaygroup=65534; fi
install -d -m 700 -o "$swayuser" -g "$swaygroup" "$work/sway-run"
install -d -m 700 "$work/run"
cat > "$work/sway.conf" <<EOF
output HEADLESS-1 resolution 1920x1080 position 0 0 bg #336699 solid_color
default_border none
seat * hide_cursor 1000
EOF
chmod 644 "$work/sway.conf"
# The portal's configuration: the wlroots back end for screen shots, and a stand-in for the
# Access interface (xdg-desktop-portal exports Screenshot only when some portal offers it).
mkdir -p "$work/portals"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$work/portals/"
printf '[portal]\nDBusName=org.example.NoSuchAccessPortal\nInterfaces=org.freedesktop.impl.portal.Access;\nUseIn=sway;\n' \
  > "$work/portals/access.portal"

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # Whatever still runs on this session's configuration (sway's children, a compositor that
  # outlived its parent) goes too.
  pkill -f "$work/sway.conf" 2>/dev/null || true
  # The document portal's mount, when the bus did not get to take it away.
  if mountpoint -q "$work/run/doc" 2>/dev/null; then
    fusermount3 -u "$work/run/doc" 2>/dev/null || fusermount -u "$work/run/doc" 2>/dev/null || umount -l "$work/run/doc" 2>/dev/null || true
  fi
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

# Run in the background only: it takes the place of its subshell, so the pid kept is sway's own
# and the cleanup stops sway (and with it Xwayland), not just the subshell around it.
run_as_sway() {
  if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid="$swayuser" --regid="$swaygroup" --clear-groups "$@"
  else
    exec "$@"
  fi
}
run_as_sway env -i PATH=/usr/bin:/bin HOME="$work/sway-run" XDG_RUNTIME_DIR="$work/sway-run" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -S "$work/sway-run/wayland-1" ] && ls "$work/sway-run"/sway-ipc.*.sock >/dev/null 2>&1 && break
  sleep 0.1
done
[ -S "$work/sway-run/wayland-1" ] || { echo "with-wayland.sh: sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
export SWAYSOCK
socks=("$work/sway-run"/sway-ipc.*.sock)
SWAYSOCK=${socks[0]}
export XDG_RUNTIME_DIR="$work/run"
export WAYLAND_DISPLAY="$work/sway-run/wayland-1"
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
export XDG_DESKTOP_PORTAL_DIR="$work/portals"
# Xwayland for X11 clients: started by sway, which lets this user in.
# shellcheck disable=SC2016  # expanded in sway's session
swaymsg -s "$SWAYSOCK" exec 'echo $DISPLAY > $XDG_RUNTIME_DIR/display && xhost +si:localuser:root > $XDG_RUNTIME_DIR/xhost.out 2>&1' >/dev/null
for _ in $(seq 1 100); do
  [ -s "$work/sway-run/xhost.out" ] && break
  sleep 0.1
done
if [ -s "$work/sway-run/display" ]; then export DISPLAY; DISPLAY=$(cat "$work/sway-run/display"); fi
if [ "$(id -u)" -ne 0 ]; then
  swaymsg -s "$SWAYSOCK" exec "xhost +si:localuser:$(id -un)" >/dev/null || true
fi

# The session bus with PipeWire; the portal is started by the bus when asked.
cat > "$work/inner.sh" <<'EOF'
#!/usr/bin/env bash
pipewire >"$KELPICS_WAYLAND_WORK/pipewire.log" 2>&1 &
pw=$!
for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
set +e
"$@"
rc=$?
kill $pw 2>/dev/null
wait $pw 2>/dev/null
exit $rc
EOF
chmod +x "$work/inner.sh"
export KELPICS_WAYLAND_WORK="$work"
set +e
dbus-run-session -- "$work/inner.sh" "$@"
rc=$?
set -e
exit $rc
