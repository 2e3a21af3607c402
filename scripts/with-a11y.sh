#!/usr/bin/env bash
# Runs a program with an accessibility bus of its own: a private D-Bus session in which
# at-spi-bus-launcher starts the AT-SPI bus (the registry, at-spi2-registryd, is started there
# when first asked), as a desktop session has them. Everything is stopped afterwards. Needs a
# display when the program needs one (scripts/with-display.sh with-a11y.sh PROGRAM ...).
#   with-a11y.sh PROGRAM [ARGS...]
# The program gets DBUS_SESSION_BUS_ADDRESS; the accessibility bus's address is what
# org.a11y.Bus.GetAddress on that session bus answers.
set -euo pipefail
for tool in dbus-run-session gdbus /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "with-a11y.sh: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
# Not the caller's accessibility bus.
unset AT_SPI_BUS_ADDRESS

inner=$(mktemp /tmp/kelpics-a11y-XXXXXX.sh)
trap 'rm -f "$inner"' EXIT
cat > "$inner" <<'INNER'
#!/usr/bin/env bash
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
up=0
for _ in $(seq 1 100); do
  if gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
       2>/dev/null | grep -q 'unix:'; then
    up=1
    break
  fi
  sleep 0.1
done
if [ "$up" -ne 1 ]; then
  echo "with-a11y.sh: the accessibility bus did not start" >&2
  kill $launcher 2>/dev/null
  exit 1
fi
"$@"
rc=$?
kill $launcher 2>/dev/null
wait $launcher 2>/dev/null
exit $rc
INNER
chmod +x "$inner"
set +e
dbus-run-session -- "$inner" "$@"
rc=$?
set -e
exit $rc
