# shellcheck shell=bash
# Helpers shared by the peer scripts in this folder (sourced, not run).
# Every peer listens on 127.0.0.1 only and keeps its state under one folder.

# shellcheck disable=SC2034  # used by the scripts that source this file
PEERS_DIR="$(realpath -m -- "${KELPICS_PEERS_DIR:-/tmp/kelpics-peers}")"
WAIT_SECONDS="${KELPICS_PEERS_WAIT:-30}"

log()  { printf '[%s] %s\n' "${PEER_NAME:-peers}" "$*" >&2; }
die()  { printf '[%s] ERROR: %s\n' "${PEER_NAME:-peers}" "$*" >&2; exit 1; }

need_root() {
  [ "$(id -u)" -eq 0 ] || die "must run as root (it installs packages and starts daemons under other users)"
}

now_ms() { date +%s%3N; }
elapsed() { local t0="$1"; local t1; t1="$(now_ms)"; printf '%d.%03d s' $(( (t1 - t0) / 1000 )) $(( (t1 - t0) % 1000 )); }

# missing_packages PKG... -> prints the packages that are not installed.
missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$p"
    fi
  done
}

# apt_install PKG... : installs what is missing, without letting package scripts
# start system services (a policy-rc.d that answers 101, removed again if we made it).
apt_install() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local t0; t0="$(now_ms)"
  log "installing packages: ${missing[*]}"
  local made_policy=0 rc=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\n# made by scripts/peers: no service starts during package installs\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  local apt_opts=(-o DPkg::Lock::Timeout=600 -o Acquire::Retries=3 -o Dpkg::Use-Pty=0
                  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
  {
    DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" update -q &&
    DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install -y -q --no-install-recommends "${missing[@]}"
  } > "${APT_LOG:-/dev/stderr}" 2>&1 || rc=$?
  if [ "$made_policy" = 1 ]; then rm -f /usr/sbin/policy-rc.d; fi
  if [ "$rc" -ne 0 ]; then
    [ -n "${APT_LOG:-}" ] && tail -n 30 "$APT_LOG" >&2
    die "apt-get install failed (exit $rc)${APT_LOG:+, full log: $APT_LOG}"
  fi
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] || die "still not installed after apt-get: ${missing[*]}"
  log "packages installed in $(elapsed "$t0")"
}

# pid_alive PIDFILE MARKER -> true when the PID in PIDFILE runs and its command
# line contains MARKER (guards against a stale file naming a reused PID).
pid_alive() {
  local pidfile="$1" marker="$2" pid
  [ -s "$pidfile" ] || return 1
  pid="$(tr -dc '0-9' < "$pidfile")"
  [ -n "$pid" ] || return 1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' < "/proc/$pid/cmdline" | grep -qF -- "$marker"
}

# stop_pidfile NAME PIDFILE MARKER : TERM the process named by PIDFILE (only when
# pid_alive agrees), wait for it to end (bounded), KILL as a last resort.
stop_pidfile() {
  local name="$1" pidfile="$2" marker="$3" pid i
  if ! pid_alive "$pidfile" "$marker"; then
    [ -e "$pidfile" ] && rm -f "$pidfile"
    log "$name: not running"
    return 0
  fi
  pid="$(tr -dc '0-9' < "$pidfile")"
  log "$name: stopping pid $pid"
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
    [ -d "/proc/$pid" ] || break
    # a zombie child of ours counts as ended
    grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && break
    sleep 0.1
  done
  if [ -d "/proc/$pid" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
    log "$name: pid $pid still there after ${WAIT_SECONDS}s, sending KILL"
    kill -KILL "$pid" 2>/dev/null || true
    sleep 0.5
  fi
  rm -f "$pidfile"
  log "$name: stopped"
}

# port_busy PORT -> true when something listens on 127.0.0.1:PORT (or any address).
port_busy() {
  ss -Hltn "sport = :$1" 2>/dev/null | grep -q .
}

# wait_until SECONDS DESCRIPTION CMD... : polls CMD every 0.1 s until it succeeds.
wait_until() {
  local secs="$1" what="$2"; shift 2
  local i
  for ((i = 0; i < secs * 10; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  log "timed out after ${secs}s waiting for $what"
  return 1
}

# print_assign NAME VALUE : one shell assignment, quoted for eval.
print_assign() {
  if [ "${EXPORT_ASSIGN:-0}" = 1 ]; then printf 'export '; fi
  printf '%s=%q\n' "$1" "$2"
}
