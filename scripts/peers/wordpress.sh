#!/usr/bin/env bash
# A real WordPress blog on 127.0.0.1 for the integration tests: Debian's
# wordpress package served by Apache (mod_php) with its own MariaDB, every
# daemon started by hand (no systemd) with its own config, PID file and logs.
#
#   scripts/peers/wordpress.sh start    install if needed, start, wait until XML-RPC answers
#   scripts/peers/wordpress.sh stop     stop the daemons this script started (by PID file)
#   scripts/peers/wordpress.sh status   exit 0 when both daemons run, 3 otherwise
#   scripts/peers/wordpress.sh env [--export]   shell assignments for the tests
#   scripts/peers/wordpress.sh reset    stop, then delete the state folder (fresh blog next start)
#
# See scripts/peers/README.md for the variables.
set -euo pipefail

PEER_NAME=wordpress
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
. "$HERE/lib.sh"

# A second blog of its own (own port, database, state and config) for set-ups the default one
# must not get: `--site noxmlrpc` (or KELPICS_WP_SITE=noxmlrpc) is a blog with XML-RPC turned
# off (a must-use plugin and a 403 for xmlrpc.php) and pretty permalinks (/wp-json/).
SITE="${KELPICS_WP_SITE:-}"
if [ "${2:-}" = "--site" ]; then SITE="${3:-}"; fi
case "$SITE" in
  ""|default) SITE="" ;;
  noxmlrpc) ;;
  *) echo "unknown site '$SITE' (known: noxmlrpc)" >&2; exit 2 ;;
esac
if [ -z "$SITE" ]; then
  STATE="$PEERS_DIR/wordpress"
  PORT="${KELPICS_WP_PORT:-18080}"
  TLS_PORT="${KELPICS_WP_TLS_PORT:-18443}"
  TLS="${KELPICS_WP_TLS:-1}"
else
  STATE="$PEERS_DIR/wordpress-$SITE"
  PORT="${KELPICS_WP_NOXMLRPC_PORT:-18081}"
  TLS_PORT=18444
  TLS=0
fi
WANT_USER="${KELPICS_WP_USER:-}"
WANT_PASSWORD="${KELPICS_WP_PASSWORD:-}"
DEFAULT_USER="admin"
DEFAULT_PASSWORD="kelpics-test-password"
TITLE="${KELPICS_WP_TITLE:-KelPics Test Blog}"
CATEGORIES="${KELPICS_WP_CATEGORIES:-News,Linux}"

WP_ROOT=/usr/share/wordpress
WP_CONFIG=/etc/wordpress/config-127.0.0.1.php
# Debian's wp-config.php takes the config named by WORDPRESS_CONFIG (set by our Apache).
CONFIG_NAME=""
if [ -n "$SITE" ]; then CONFIG_NAME="kelpics-$SITE"; WP_CONFIG="/etc/wordpress/config-$CONFIG_NAME.php"; fi
PACKAGES=(
  wordpress wordpress-theme-twentytwentythree
  apache2 libapache2-mod-php php-cli php-mysql php-xml php-gd php-mbstring
  mariadb-server mariadb-client
  openssl curl ca-certificates
)

DB_DIR="$STATE/mariadb"
DB_CNF="$DB_DIR/my.cnf"
DB_SOCK="$DB_DIR/run/mysqld.sock"
DB_PID="$DB_DIR/run/mysqld.pid"
DB_NAME=kelpics_wp
DB_USER=kelpics_wp
WEB_DIR="$STATE/apache"
WEB_CONF="$WEB_DIR/apache2.conf"
WEB_PID="$WEB_DIR/run/apache2.pid"
CONTENT_DIR="$STATE/wp-content"
TLS_DIR="$STATE/tls"
CERT="$TLS_DIR/cert.pem"
KEY="$TLS_DIR/key.pem"
SECRETS="$STATE/secrets.sh"
CREDS="$STATE/credentials.sh"
INSTALLED_MARK="$STATE/.wp-installed"
APP_PASSWORD_FILE="$STATE/app-password"

check_port_var() {
  { [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1024 ] && [ "$2" -le 65535 ]; } || die "$1 must be a port number 1024..65535, got '$2'"
}
check_port_var KELPICS_WP_PORT "$PORT"
check_port_var KELPICS_WP_TLS_PORT "$TLS_PORT"

random_token() { head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c "$1"; }

# The user and password the blog was (or will be) installed with.
load_credentials() {
  WP_USER="${WANT_USER:-$DEFAULT_USER}"
  WP_PASSWORD="${WANT_PASSWORD:-$DEFAULT_PASSWORD}"
  if [ -f "$CREDS" ]; then
    local rec_user rec_password
    # shellcheck disable=SC1090,SC2153  # KP_USER comes from the file
    rec_user="$(. "$CREDS"; printf '%s' "$KP_USER")"
    # shellcheck disable=SC1090,SC2153  # KP_PASSWORD comes from the file
    rec_password="$(. "$CREDS"; printf '%s' "$KP_PASSWORD")"
    if { [ -n "$WANT_USER" ] && [ "$WANT_USER" != "$rec_user" ]; } ||
       { [ -n "$WANT_PASSWORD" ] && [ "$WANT_PASSWORD" != "$rec_password" ]; }; then
      die "the blog in $STATE was installed with other credentials (user '$rec_user'); run '$0 reset' first to change them"
    fi
    WP_USER="$rec_user"
    WP_PASSWORD="$rec_password"
  fi
}

db_running()  { pid_alive "$DB_PID" "$DB_CNF"; }
web_running() { pid_alive "$WEB_PID" "$WEB_CONF"; }

prepare_state() {
  mkdir -p "$STATE"
  chmod 755 "$PEERS_DIR" "$STATE"
  if [ ! -f "$SECRETS" ]; then
    {
      printf 'KP_DB_PASSWORD=%q\n' "$(random_token 24)"
      local k
      for k in AUTH_KEY SECURE_AUTH_KEY LOGGED_IN_KEY NONCE_KEY AUTH_SALT SECURE_AUTH_SALT LOGGED_IN_SALT NONCE_SALT; do
        printf 'KP_%s=%q\n' "$k" "$(random_token 48)"
      done
    } > "$SECRETS.tmp"
    chmod 600 "$SECRETS.tmp"
    mv "$SECRETS.tmp" "$SECRETS"
  fi
  # shellcheck disable=SC1090
  . "$SECRETS"

  # MariaDB: data, socket, PID file and log in folders the mysql user owns.
  mkdir -p "$DB_DIR/data" "$DB_DIR/run" "$DB_DIR/log"
  chown mysql:mysql "$DB_DIR/data" "$DB_DIR/run" "$DB_DIR/log"
  chmod 755 "$DB_DIR" "$DB_DIR/run"
  cat > "$DB_CNF" <<EOF
# MariaDB for the KelPics test blog: socket only, no TCP.
[mysqld]
datadir = $DB_DIR/data
socket = $DB_SOCK
pid-file = $DB_PID
log-error = $DB_DIR/log/error.log
skip-networking
skip-name-resolve
character-set-server = utf8mb4
collation-server = utf8mb4_unicode_ci
max_allowed_packet = 64M
innodb_buffer_pool_size = 64M
innodb_log_file_size = 48M
innodb_use_native_aio = 0
performance_schema = OFF
[client]
socket = $DB_SOCK
EOF
  chmod 644 "$DB_CNF"

  # wp-content of our own: packaged themes and plugins linked, uploads writable by www-data.
  mkdir -p "$CONTENT_DIR/uploads" "$CONTENT_DIR/mu-plugins" "$CONTENT_DIR/upgrade"
  ln -sfn "$WP_ROOT/wp-content/themes" "$CONTENT_DIR/themes"
  ln -sfn "$WP_ROOT/wp-content/plugins" "$CONTENT_DIR/plugins"
  chown www-data:www-data "$CONTENT_DIR/uploads" "$CONTENT_DIR/upgrade"
  cat > "$CONTENT_DIR/mu-plugins/kelpics-offline.php" <<'EOF'
<?php
/*
 * KelPics test blog: nothing leaves this machine. HTTP requests to any host but
 * the loopback address fail at once, and no mail is sent.
 */
add_filter('pre_wp_mail', '__return_false');
add_filter('pre_http_request', function ($pre, $args, $url) {
    $host = strtolower((string) wp_parse_url($url, PHP_URL_HOST));
    if (in_array($host, array('127.0.0.1', 'localhost', '[::1]', '::1'), true)) {
        return $pre;
    }
    return new WP_Error('http_request_blocked', 'KelPics test blog: outgoing HTTP is off');
}, 10, 3);
remove_action('do_pings', 'do_all_pings', 10);
EOF
  if [ "$SITE" = noxmlrpc ]; then
    cat > "$CONTENT_DIR/mu-plugins/kelpics-no-xmlrpc.php" <<'EOF'
<?php
/* KelPics test blog without XML-RPC, as hosts and security plugins run it. */
add_filter('xmlrpc_enabled', '__return_false');
add_filter('xmlrpc_methods', function () { return array(); });
EOF
  fi

  # Self-signed certificate for the HTTPS port (tests trust this file explicitly).
  if [ "$TLS" = 1 ] && { [ ! -s "$CERT" ] || [ ! -s "$KEY" ]; }; then
    mkdir -p "$TLS_DIR"
    openssl req -x509 -newkey rsa:2048 -sha256 -days 3650 -nodes \
      -keyout "$KEY.tmp" -out "$CERT.tmp" -subj "/CN=127.0.0.1" \
      -addext "subjectAltName=IP:127.0.0.1" -addext "basicConstraints=critical,CA:FALSE" \
      -addext "keyUsage=critical,digitalSignature,keyEncipherment" -addext "extendedKeyUsage=serverAuth" \
      >/dev/null 2>&1 || die "openssl could not make the test certificate"
    chmod 600 "$KEY.tmp"; chmod 644 "$CERT.tmp"
    mv "$KEY.tmp" "$KEY"; mv "$CERT.tmp" "$CERT"
  fi

  write_apache_conf
  write_wp_config
}

write_apache_conf() {
  local php_mod
  php_mod="$(find /usr/lib/apache2/modules -maxdepth 1 -name 'libphp*.so' 2>/dev/null | sort | head -n 1)"
  [ -n "$php_mod" ] || die "no mod_php in /usr/lib/apache2/modules (libapache2-mod-php missing?)"
  mkdir -p "$WEB_DIR/run" "$WEB_DIR/logs"
  local tls_conf="" site_conf=""
  if [ -n "$SITE" ]; then
    site_conf="
LoadModule env_module /usr/lib/apache2/modules/mod_env.so
LoadModule rewrite_module /usr/lib/apache2/modules/mod_rewrite.so
SetEnv WORDPRESS_CONFIG $CONFIG_NAME
<Directory $WP_ROOT>
    RewriteEngine On
    RewriteBase /
    RewriteRule ^index\\.php\$ - [L]
    RewriteCond %{REQUEST_FILENAME} !-f
    RewriteCond %{REQUEST_FILENAME} !-d
    RewriteRule . /index.php [L]
</Directory>"
  fi
  if [ "$SITE" = noxmlrpc ]; then
    site_conf="$site_conf
<Files xmlrpc.php>
    Require all denied
</Files>"
  fi
  if [ "$TLS" = 1 ]; then
    tls_conf="
LoadModule socache_shmcb_module /usr/lib/apache2/modules/mod_socache_shmcb.so
LoadModule ssl_module /usr/lib/apache2/modules/mod_ssl.so
Listen 127.0.0.1:$TLS_PORT https
SSLSessionCache \"shmcb:$WEB_DIR/run/ssl_scache(512000)\"
<VirtualHost 127.0.0.1:$TLS_PORT>
    ServerName 127.0.0.1
    SSLEngine on
    SSLCertificateFile $CERT
    SSLCertificateKeyFile $KEY
    SSLProtocol all -SSLv3 -TLSv1 -TLSv1.1
</VirtualHost>"
  fi
  cat > "$WEB_CONF" <<EOF
# Apache for the KelPics test blog: 127.0.0.1 only, own PID file and logs.
ServerRoot "$WEB_DIR"
DefaultRuntimeDir "$WEB_DIR/run"
PidFile "$WEB_PID"
Mutex file:$WEB_DIR/run default
ServerName 127.0.0.1
ServerTokens Prod
ServerSignature Off
User www-data
Group www-data

LoadModule mpm_prefork_module /usr/lib/apache2/modules/mod_mpm_prefork.so
LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so
LoadModule dir_module /usr/lib/apache2/modules/mod_dir.so
LoadModule mime_module /usr/lib/apache2/modules/mod_mime.so
LoadModule alias_module /usr/lib/apache2/modules/mod_alias.so
LoadModule php_module $php_mod

StartServers 2
MinSpareServers 2
MaxSpareServers 4
MaxRequestWorkers 16
MaxConnectionsPerChild 500
Timeout 120
KeepAlive On

ErrorLog "$WEB_DIR/logs/error.log"
LogLevel warn
LogFormat "%h %t \"%r\" %>s %b %{ms}Tms \"%{Host}i\"" kelpics
CustomLog "$WEB_DIR/logs/access.log" kelpics

TypesConfig /etc/mime.types
AddDefaultCharset UTF-8

Listen 127.0.0.1:$PORT
DocumentRoot $WP_ROOT
DirectoryIndex index.php index.html

<Directory />
    Options None
    AllowOverride None
    Require all denied
</Directory>
<Directory $WP_ROOT>
    Options FollowSymLinks
    Require all granted
</Directory>
Alias /wp-content $CONTENT_DIR
<Directory $CONTENT_DIR>
    Options FollowSymLinks
    Require all granted
</Directory>
<Directory $CONTENT_DIR/uploads>
    php_admin_flag engine off
</Directory>
<FilesMatch "^\.ht">
    Require all denied
</FilesMatch>
<FilesMatch ".+\.php$">
    SetHandler application/x-httpd-php
</FilesMatch>

# Big enough for a few MB of base64 images in one XML-RPC call.
php_admin_value memory_limit 256M
php_admin_value post_max_size 64M
php_admin_value upload_max_filesize 64M
php_admin_value max_execution_time 120
php_admin_value max_input_time 120
$tls_conf
$site_conf
EOF
  chmod 644 "$WEB_CONF"
}

write_wp_config() {
  local tmp="$WP_CONFIG.tmp.$$"
  mkdir -p /etc/wordpress
  {
    cat <<EOF
<?php
/*
 * KelPics test blog, written by scripts/peers/wordpress.sh (rewritten at each start).
 * Debian's /usr/share/wordpress/wp-config.php loads config-<Host header>.php with the
 * port cut off, so this file answers http://127.0.0.1:$PORT/ and https://127.0.0.1:$TLS_PORT/.
 */
define('DB_NAME', '$DB_NAME');
define('DB_USER', '$DB_USER');
define('DB_PASSWORD', '$KP_DB_PASSWORD');
define('DB_HOST', 'localhost:$DB_SOCK');
define('DB_CHARSET', 'utf8mb4');
define('DB_COLLATE', '');
define('AUTH_KEY', '$KP_AUTH_KEY');
define('SECURE_AUTH_KEY', '$KP_SECURE_AUTH_KEY');
define('LOGGED_IN_KEY', '$KP_LOGGED_IN_KEY');
define('NONCE_KEY', '$KP_NONCE_KEY');
define('AUTH_SALT', '$KP_AUTH_SALT');
define('SECURE_AUTH_SALT', '$KP_SECURE_AUTH_SALT');
define('LOGGED_IN_SALT', '$KP_LOGGED_IN_SALT');
define('NONCE_SALT', '$KP_NONCE_SALT');
\$table_prefix = 'wp_';

/* The same blog on both ports; links follow the scheme of the request. */
if (!empty(\$_SERVER['HTTPS']) && \$_SERVER['HTTPS'] !== 'off') {
    define('WP_HOME', 'https://127.0.0.1:$TLS_PORT');
} else {
    define('WP_HOME', 'http://127.0.0.1:$PORT');
}
define('WP_SITEURL', WP_HOME);
define('WP_CONTENT_DIR', '$CONTENT_DIR');
define('WP_CONTENT_URL', WP_HOME . '/wp-content');

/* Offline: no outgoing HTTP but to this machine, no cron, no updates. */
define('WP_HTTP_BLOCK_EXTERNAL', true);
define('DISABLE_WP_CRON', true);
define('AUTOMATIC_UPDATER_DISABLED', true);
define('WP_AUTO_UPDATE_CORE', false);
define('WP_ALLOW_MULTISITE', false);
define('WP_ENVIRONMENT_TYPE', 'local');
define('WP_MEMORY_LIMIT', '256M');
define('WP_MAX_MEMORY_LIMIT', '256M');
define('FS_METHOD', 'direct');
define('WP_DEBUG', false);
EOF
  } > "$tmp"
  chown root:www-data "$tmp"
  chmod 640 "$tmp"
  mv "$tmp" "$WP_CONFIG"
}

start_db() {
  if db_running; then return 0; fi
  if [ ! -d "$DB_DIR/data/mysql" ]; then
    log "initialising MariaDB data folder"
    mariadb-install-db --defaults-file="$DB_CNF" --user=mysql --skip-test-db \
      --auth-root-authentication-method=socket > "$DB_DIR/log/install-db.log" 2>&1 ||
      { tail -n 20 "$DB_DIR/log/install-db.log" >&2; die "mariadb-install-db failed (log: $DB_DIR/log/install-db.log)"; }
  fi
  rm -f "$DB_PID"
  log "starting mariadbd"
  setsid mariadbd --defaults-file="$DB_CNF" --user=mysql 9>&- \
    < /dev/null >> "$DB_DIR/log/stdout.log" 2>&1 &
  if ! wait_until "$WAIT_SECONDS" "MariaDB socket" mariadb-admin --socket="$DB_SOCK" --connect-timeout=2 ping; then
    tail -n 20 "$DB_DIR/log/error.log" >&2 || true
    die "MariaDB did not answer on $DB_SOCK within ${WAIT_SECONDS}s (log: $DB_DIR/log/error.log)"
  fi
  wait_until 5 "MariaDB PID file" db_running || die "MariaDB runs but $DB_PID is missing"
}

provision_db() {
  mariadb --socket="$DB_SOCK" -u root <<EOF || die "could not create the WordPress database and user"
CREATE DATABASE IF NOT EXISTS \`$DB_NAME\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER IF NOT EXISTS '$DB_USER'@'localhost' IDENTIFIED BY '$KP_DB_PASSWORD';
ALTER USER '$DB_USER'@'localhost' IDENTIFIED BY '$KP_DB_PASSWORD';
GRANT ALL PRIVILEGES ON \`$DB_NAME\`.* TO '$DB_USER'@'localhost';
EOF
}

xmlrpc_hello() {
  if [ "$SITE" = noxmlrpc ]; then
    # No XML-RPC here: the REST index answers instead.
    curl -sS --max-time 5 "http://127.0.0.1:$PORT/wp-json/" 2>/dev/null | grep -q '"namespaces"'
    return
  fi
  curl -sS --max-time 5 -H 'Content-Type: text/xml' \
    --data '<?xml version="1.0"?><methodCall><methodName>demo.sayHello</methodName><params/></methodCall>' \
    "http://127.0.0.1:$PORT/xmlrpc.php" 2>/dev/null | grep -q '<string>Hello!</string>'
}

tls_answers() {
  curl -sS --max-time 5 --cacert "$CERT" -o /dev/null "https://127.0.0.1:$TLS_PORT/wp-includes/images/blank.gif"
}

check_ports_free() {
  local p
  for p in "$PORT" $([ "$TLS" = 1 ] && echo "$TLS_PORT"); do
    if port_busy "$p"; then
      die "port 127.0.0.1:$p is taken by another program (set KELPICS_WP_PORT / KELPICS_WP_TLS_PORT)"
    fi
  done
}

start_web() {
  if web_running; then return 0; fi
  check_ports_free
  apache2 -f "$WEB_CONF" -t > "$WEB_DIR/logs/configtest.log" 2>&1 ||
    { cat "$WEB_DIR/logs/configtest.log" >&2; die "Apache rejects $WEB_CONF"; }
  rm -f "$WEB_PID"
  log "starting apache2 on 127.0.0.1:$PORT$([ "$TLS" = 1 ] && echo " and https 127.0.0.1:$TLS_PORT")"
  setsid apache2 -f "$WEB_CONF" -k start 9>&- < /dev/null >> "$WEB_DIR/logs/stdout.log" 2>&1 ||
    { tail -n 20 "$WEB_DIR/logs/error.log" >&2 || true; die "apache2 did not start (log: $WEB_DIR/logs/error.log)"; }
  wait_until "$WAIT_SECONDS" "Apache PID file" web_running ||
    { tail -n 20 "$WEB_DIR/logs/error.log" >&2 || true; die "apache2 did not come up within ${WAIT_SECONDS}s"; }
}

install_wp() {
  [ -f "$INSTALLED_MARK" ] && return 0
  log "installing WordPress (title '$TITLE', user '$WP_USER')"
  # A copy www-data can surely read (the clone may sit under a folder closed to it).
  install -m 644 "$HERE/wp-install.php" "$STATE/wp-install.php"
  KP_PORT="$PORT" KP_TITLE="$TITLE" KP_USER="$WP_USER" KP_PASSWORD="$WP_PASSWORD" \
  KP_EMAIL="${KELPICS_WP_EMAIL:-admin@kelpics.test}" KP_CATEGORIES="$CATEGORIES" \
  KP_CONFIG="$CONFIG_NAME" KP_PERMALINKS="$([ -n "$SITE" ] && echo '/%postname%/')" \
    runuser -u www-data -- php -d memory_limit=256M "$STATE/wp-install.php" > "$STATE/wp-install.log" 2>&1 ||
    { cat "$STATE/wp-install.log" >&2; die "the WordPress install failed (log: $STATE/wp-install.log)"; }
  { printf 'KP_USER=%q\n' "$WP_USER"; printf 'KP_PASSWORD=%q\n' "$WP_PASSWORD"; } > "$CREDS"
  chmod 644 "$CREDS"
  touch "$INSTALLED_MARK"
}

# An application password of the blog's user for the REST API tests, made once and kept in the
# state folder (WP_ENVIRONMENT_TYPE 'local' lets WordPress take it over plain http).
ensure_app_password() {
  [ -s "$APP_PASSWORD_FILE" ] && return 0
  install -m 644 "$HERE/wp-app-password.php" "$STATE/wp-app-password.php"
  local made
  made="$(KP_HOST="127.0.0.1:$PORT" KP_USER="$WP_USER" KP_CONFIG="$CONFIG_NAME" \
    runuser -u www-data -- php "$STATE/wp-app-password.php" 2>"$STATE/wp-app-password.log")" ||
    { cat "$STATE/wp-app-password.log" >&2; die "could not make an application password"; }
  printf '%s\n' "$made" > "$APP_PASSWORD_FILE.tmp"
  chmod 644 "$APP_PASSWORD_FILE.tmp"
  mv "$APP_PASSWORD_FILE.tmp" "$APP_PASSWORD_FILE"
}

cmd_start() {
  need_root
  local t0; t0="$(now_ms)"
  APT_LOG="$PEERS_DIR/wordpress-apt.log"
  mkdir -p "$PEERS_DIR"
  apt_install "${PACKAGES[@]}"
  load_credentials
  if db_running && web_running && [ -f "$INSTALLED_MARK" ] && xmlrpc_hello; then
    log "already running on http://127.0.0.1:$PORT/"
    ensure_app_password
    return 0
  fi
  web_running || check_ports_free
  prepare_state
  start_db
  provision_db
  start_web
  wait_until "$WAIT_SECONDS" "Apache on 127.0.0.1:$PORT" curl -sS --max-time 2 -o /dev/null "http://127.0.0.1:$PORT/wp-includes/images/blank.gif" ||
    die "Apache does not answer on 127.0.0.1:$PORT (log: $WEB_DIR/logs/error.log)"
  install_wp
  wait_until "$WAIT_SECONDS" "XML-RPC" xmlrpc_hello ||
    die "xmlrpc.php does not answer demo.sayHello (logs: $WEB_DIR/logs/)"
  if [ "$TLS" = 1 ]; then
    wait_until "$WAIT_SECONDS" "HTTPS" tls_answers || die "https://127.0.0.1:$TLS_PORT/ does not answer with $CERT"
  fi
  ensure_app_password
  log "ready on http://127.0.0.1:$PORT/ in $(elapsed "$t0")"
}

cmd_stop() {
  need_root
  stop_pidfile apache2 "$WEB_PID" "$WEB_CONF"
  stop_pidfile mariadbd "$DB_PID" "$DB_CNF"
}

cmd_status() {
  local rc=0
  if db_running; then echo "mariadbd: running (pid $(tr -dc 0-9 < "$DB_PID"), socket $DB_SOCK)"; else echo "mariadbd: stopped"; rc=3; fi
  if web_running; then echo "apache2: running (pid $(tr -dc 0-9 < "$WEB_PID"), http://127.0.0.1:$PORT/)"; else echo "apache2: stopped"; rc=3; fi
  if [ -f "$INSTALLED_MARK" ]; then echo "wordpress: installed in $STATE"; else echo "wordpress: not installed"; fi
  return "$rc"
}

cmd_env() {
  [ "${1:-}" = "--export" ] && EXPORT_ASSIGN=1
  load_credentials
  if [ "$SITE" = noxmlrpc ]; then
    print_assign KELPICS_WP_NOXMLRPC_URL "http://127.0.0.1:$PORT/"
    [ -s "$APP_PASSWORD_FILE" ] && print_assign KELPICS_WP_NOXMLRPC_APP_PASSWORD "$(head -n 1 "$APP_PASSWORD_FILE")"
    return 0
  fi
  print_assign KELPICS_WP_URL "http://127.0.0.1:$PORT/"
  print_assign KELPICS_WP_XMLRPC "http://127.0.0.1:$PORT/xmlrpc.php"
  print_assign KELPICS_WP_USER "$WP_USER"
  print_assign KELPICS_WP_PASSWORD "$WP_PASSWORD"
  print_assign KELPICS_WP_BLOG_ID 1
  [ -s "$APP_PASSWORD_FILE" ] && print_assign KELPICS_WP_APP_PASSWORD "$(head -n 1 "$APP_PASSWORD_FILE")"
  if [ "$TLS" = 1 ]; then
    print_assign KELPICS_WP_TLS_URL "https://127.0.0.1:$TLS_PORT/"
    print_assign KELPICS_WP_TLS_XMLRPC "https://127.0.0.1:$TLS_PORT/xmlrpc.php"
    print_assign KELPICS_WP_CA_FILE "$CERT"
  fi
}

cmd_reset() {
  need_root
  cmd_stop
  log "removing $STATE"
  rm -rf "$STATE"
}

with_lock() {
  mkdir -p "$PEERS_DIR"
  exec 9> "$PEERS_DIR/.wordpress.lock"
  flock -w 900 9 || die "another wordpress.sh holds $PEERS_DIR/.wordpress.lock"
  "$@"
}

case "${1:-}" in
  start)  with_lock cmd_start ;;
  stop)   with_lock cmd_stop ;;
  reset)  with_lock cmd_reset ;;
  status) cmd_status ;;
  env)    shift; [ "${1:-}" = "--site" ] && shift 2; cmd_env "$@" ;;
  *) echo "usage: $0 start|stop|status|env [--export]|reset" >&2; exit 2 ;;
esac
