#!/usr/bin/env bash
# An HTTP forward proxy on 127.0.0.1 that requires basic authentication: Debian's
# squid with basic_ncsa_auth, started by hand with its own config, PID file and
# logs. It accepts clients from 127.0.0.1 only and forwards only to 127.0.0.1 or
# localhost (plain HTTP and CONNECT alike); it makes no DNS look-ups of its own.
#
#   scripts/peers/proxy.sh start    install if needed, start, wait until it answers
#   scripts/peers/proxy.sh stop     stop the squid this script started (by PID file)
#   scripts/peers/proxy.sh status   exit 0 when running, 3 otherwise
#   scripts/peers/proxy.sh env [--export]   shell assignments for the tests
#
# (tinyproxy 1.11.1, Debian 12's, answers a wrong password with 401 instead of
# 407, so it is not used; see README.md.)  See scripts/peers/README.md for the variables.
set -euo pipefail

PEER_NAME=proxy
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
. "$HERE/lib.sh"

STATE="$PEERS_DIR/proxy"
PORT="${KELPICS_PROXY_PORT:-18888}"
PROXY_USER="${KELPICS_PROXY_USER:-kpuser}"
PROXY_PASSWORD="${KELPICS_PROXY_PASSWORD:-kpsecret}"
CONF="$STATE/squid.conf"
PIDFILE="$STATE/run/squid.pid"
PASSWD="$STATE/passwd"
LOG_DIR="$STATE/log"
NCSA_AUTH=/usr/lib/squid/basic_ncsa_auth
RUN_USER=proxy

{ [[ "$PORT" =~ ^[0-9]+$ ]] && [ "$PORT" -ge 1024 ] && [ "$PORT" -le 65535 ]; } ||
  die "KELPICS_PROXY_PORT must be a port number 1024..65535, got '$PORT'"
[[ -n "$PROXY_USER" && "$PROXY_USER" != *[:[:space:]]* ]] ||
  die "KELPICS_PROXY_USER must be non-empty, without ':' or white space"
[[ -n "$PROXY_PASSWORD" && "$PROXY_PASSWORD" != *[[:space:]]* ]] ||
  die "KELPICS_PROXY_PASSWORD must be non-empty, without white space"

running() { pid_alive "$PIDFILE" "$CONF"; }

write_conf() {
  mkdir -p "$STATE/run" "$LOG_DIR"
  chmod 755 "$PEERS_DIR" "$STATE"
  # squid drops to the proxy user after binding: it writes logs and PID file as that user.
  chown "$RUN_USER:$RUN_USER" "$STATE/run" "$LOG_DIR"
  local hash
  hash="$(printf '%s' "$PROXY_PASSWORD" | openssl passwd -apr1 -stdin)" || die "openssl passwd failed"
  printf '%s:%s\n' "$PROXY_USER" "$hash" > "$PASSWD.tmp"
  chown "root:$RUN_USER" "$PASSWD.tmp"
  chmod 640 "$PASSWD.tmp"
  mv "$PASSWD.tmp" "$PASSWD"
  cat > "$CONF" <<EOF
# squid for the KelPics tests: 127.0.0.1 only, basic authentication required,
# forwards to 127.0.0.1 / localhost only, no cache, nothing sent off this machine.
http_port 127.0.0.1:$PORT
visible_hostname kelpics-test-proxy
cache_effective_user $RUN_USER
cache_effective_group $RUN_USER
pid_filename $PIDFILE
coredump_dir $STATE/run
cache_log $LOG_DIR/cache.log
access_log stdio:$LOG_DIR/access.log
cache_store_log none
logfile_rotate 0
cache deny all
cache_mem 8 MB
workers 1
shutdown_lifetime 1 seconds

# Nothing beyond loopback: no ICMP pinger, ICP, HTCP or SNMP, DNS only to 127.0.0.1
# (and not needed: the destination check below compares host names as text).
pinger_enable off
icp_port 0
htcp_port 0
snmp_port 0
dns_nameservers 127.0.0.1
hosts_file /etc/hosts

auth_param basic program $NCSA_AUTH $PASSWD
auth_param basic children 2 startup=1 idle=1
auth_param basic realm KelPics test proxy
auth_param basic credentialsttl 5 seconds

acl from_loopback src 127.0.0.1/32
acl to_loopback dstdomain -n 127.0.0.1 localhost
acl authenticated proxy_auth REQUIRED
http_access deny !from_loopback
http_access deny !to_loopback
http_access allow authenticated
http_access deny all

forwarded_for delete
EOF
  chmod 644 "$CONF"
}

answers() {
  # Any HTTP answer (407 without credentials) shows it is up; nothing is forwarded.
  local code
  code="$(curl -sS --max-time 2 -o /dev/null -w '%{http_code}' --proxy "http://127.0.0.1:$PORT" "http://127.0.0.1:1/" 2>/dev/null || true)"
  [ "$code" = 407 ]
}

cmd_start() {
  need_root
  local t0; t0="$(now_ms)"
  mkdir -p "$PEERS_DIR"
  APT_LOG="$PEERS_DIR/proxy-apt.log"
  apt_install squid openssl curl
  [ -x "$NCSA_AUTH" ] || die "$NCSA_AUTH is missing (package squid)"
  if running; then
    log "already running on 127.0.0.1:$PORT"
    return 0
  fi
  port_busy "$PORT" && die "port 127.0.0.1:$PORT is taken by another program (set KELPICS_PROXY_PORT)"
  write_conf
  squid -k parse -f "$CONF" > "$LOG_DIR/parse.log" 2>&1 ||
    { grep -iE 'error|fatal' "$LOG_DIR/parse.log" >&2 || tail -n 20 "$LOG_DIR/parse.log" >&2; die "squid rejects $CONF"; }
  rm -f "$PIDFILE"
  log "starting squid on 127.0.0.1:$PORT"
  # squid puts itself in the background; the PID file names its master process.
  setsid squid -f "$CONF" 9>&- < /dev/null >> "$LOG_DIR/stdout.log" 2>&1 ||
    { tail -n 20 "$LOG_DIR/cache.log" >&2 2>/dev/null || true; die "squid did not start"; }
  wait_until "$WAIT_SECONDS" "squid PID file" running ||
    { tail -n 20 "$LOG_DIR/cache.log" >&2 2>/dev/null || true; die "squid wrote no PID file within ${WAIT_SECONDS}s"; }
  wait_until "$WAIT_SECONDS" "squid answer" answers ||
    { tail -n 20 "$LOG_DIR/cache.log" >&2 2>/dev/null || true; die "squid does not answer 407 on 127.0.0.1:$PORT (log: $LOG_DIR/cache.log)"; }
  log "ready on 127.0.0.1:$PORT in $(elapsed "$t0")"
}

cmd_stop() {
  need_root
  stop_pidfile squid "$PIDFILE" "$CONF"
}

cmd_status() {
  if running; then echo "squid: running (pid $(tr -dc 0-9 < "$PIDFILE"), 127.0.0.1:$PORT)"; return 0; fi
  echo "squid: stopped"
  return 3
}

cmd_env() {
  [ "${1:-}" = "--export" ] && EXPORT_ASSIGN=1
  print_assign KELPICS_PROXY_HOST 127.0.0.1
  print_assign KELPICS_PROXY_PORT "$PORT"
  print_assign KELPICS_PROXY_URL "http://127.0.0.1:$PORT"
  print_assign KELPICS_PROXY_USER "$PROXY_USER"
  print_assign KELPICS_PROXY_PASSWORD "$PROXY_PASSWORD"
}

with_lock() {
  mkdir -p "$PEERS_DIR"
  exec 9> "$PEERS_DIR/.proxy.lock"
  flock -w 900 9 || die "another proxy.sh holds $PEERS_DIR/.proxy.lock"
  "$@"
}

case "${1:-}" in
  start)  with_lock cmd_start ;;
  stop)   with_lock cmd_stop ;;
  status) cmd_status ;;
  env)    shift; cmd_env "$@" ;;
  *) echo "usage: $0 start|stop|status|env [--export]" >&2; exit 2 ;;
esac
