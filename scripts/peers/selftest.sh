#!/usr/bin/env bash
# Checks the running peers with curl, the way the C++ client will use them:
#   scripts/peers/selftest.sh            the WordPress blog (http and https)
#   scripts/peers/selftest.sh --proxy    the same, plus the authenticating proxy
# Start them first (wordpress.sh start, proxy.sh start). Creates a few posts and
# media files on the test blog. Ends with "selftest: N passed, N failed".
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WITH_PROXY=0
[ "${1:-}" = "--proxy" ] && WITH_PROXY=1

eval "$("$HERE/wordpress.sh" env)"
if [ "$WITH_PROXY" = 1 ]; then eval "$("$HERE/proxy.sh" env)"; fi
"$HERE/wordpress.sh" status >/dev/null || { echo "selftest: the blog is not running (wordpress.sh start)" >&2; exit 1; }

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
passed=0; failed=0
ok()   { passed=$((passed + 1)); echo "ok   - $1"; }
bad()  { failed=$((failed + 1)); echo "FAIL - $1${2:+: $2}"; }

xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<< "$1"; }
param_string() { printf '<param><value><string>%s</string></value></param>' "$(xml_escape "$1")"; }

# call URL METHOD PARAMS_XML [curl args...] -> response body on stdout
call() {
  local url="$1" method="$2" params="$3"; shift 3
  { printf '<?xml version="1.0"?><methodCall><methodName>%s</methodName><params>' "$method"
    printf '%s' "$params"
    printf '</params></methodCall>'; } > "$TMP/body.xml"
  curl -sS --max-time 120 -H 'Content-Type: text/xml' --data-binary @"$TMP/body.xml" "$@" "$url"
}
auth_params() { param_string 1; param_string "${1:-$KELPICS_WP_USER}"; param_string "${2:-$KELPICS_WP_PASSWORD}"; }
# member NAME < response -> the first string member NAME
member() { sed -n "s:.*<name>$1</name><value><string>\([^<]*\)</string>.*:\1:p" | head -n 1; }
single_string() { tr -d '\n' | sed -n 's:.*<params>.*<string>\([^<]*\)</string>.*</params>.*:\1:p'; }

media_struct() { # NAME TYPE FILE
  printf '<param><value><struct><member><name>name</name><value><string>%s</string></value></member><member><name>type</name><value><string>%s</string></value></member><member><name>bits</name><value><base64>' "$1" "$2"
  base64 -w 0 "$3"
  printf '</base64></value></member></struct></value></param>'
}

post_struct() { # TITLE BODY CATEGORY
  printf '<param><value><struct><member><name>title</name><value><string>%s</string></value></member><member><name>description</name><value><string>%s</string></value></member><member><name>categories</name><value><array><data><value><string>%s</string></value></data></array></value></member></struct></value></param>' \
    "$(xml_escape "$1")" "$(xml_escape "$2")" "$(xml_escape "$3")"
}

upload_and_fetch() { # LABEL FILE NAME [curl args for both calls]
  local label="$1" file="$2" name="$3"; shift 3
  local resp url code
  resp="$(call "$XMLRPC" metaWeblog.newMediaObject "$(auth_params)$(media_struct "$name" image/png "$file")" "$@")" || { bad "$label upload" "curl failed"; return; }
  url="$(member url <<< "$resp")"
  [ -n "$url" ] || { bad "$label upload" "no url in: $(head -c 300 <<< "$resp")"; return; }
  ok "$label upload -> $url"
  code="$(curl -sS --max-time 60 -o "$TMP/fetched" -w '%{http_code}' "$@" "$url")" || code=000
  if [ "$code" = 200 ] && cmp -s "$file" "$TMP/fetched"; then ok "$label fetch: 200, same $(stat -c %s "$file") bytes"
  else bad "$label fetch" "HTTP $code, $(stat -c %s "$TMP/fetched" 2>/dev/null || echo 0) bytes"; fi
}

run_blog_checks() { # LABEL XMLRPC_URL SITE_URL [curl args]
  local label="$1"; XMLRPC="$2"; local site="$3"; shift 3
  local resp id code

  resp="$(call "$XMLRPC" metaWeblog.getCategories "$(auth_params)" "$@")" || resp=""
  if grep -q '<string>News</string>' <<< "$resp" && grep -q '<string>Linux</string>' <<< "$resp"; then
    ok "$label getCategories lists News and Linux"; else bad "$label getCategories" "$(head -c 300 <<< "$resp")"; fi

  # 1x1 PNG
  base64 -d > "$TMP/pixel.png" <<< 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='
  upload_and_fetch "$label small PNG" "$TMP/pixel.png" kelpics-pixel.png "$@"
  if [ -s "$TMP/big.png" ]; then
    upload_and_fetch "$label 2 MB PNG" "$TMP/big.png" kelpics-big.png "$@"
  fi

  resp="$(call "$XMLRPC" metaWeblog.newPost "$(auth_params)$(post_struct "KelPics draft" "<p>draft body</p>" News)<param><value><boolean>0</boolean></value></param>" "$@")" || resp=""
  id="$(single_string <<< "$resp")"
  if [[ "$id" =~ ^[0-9]+$ ]]; then
    ok "$label newPost publish=false -> id $id"
    resp="$(call "$XMLRPC" metaWeblog.getPost "$(param_string "$id")$(param_string "$KELPICS_WP_USER")$(param_string "$KELPICS_WP_PASSWORD")" "$@")" || resp=""
    if [ "$(member post_status <<< "$resp")" = draft ]; then ok "$label getPost: status draft"; else bad "$label getPost status" "$(member post_status <<< "$resp")"; fi
    code="$(curl -sS --max-time 30 -o /dev/null -w '%{http_code}' "$@" "${site}?p=$id")" || code=000
    if [ "$code" = 404 ]; then ok "$label draft page answers 404 to visitors"; else bad "$label draft page" "HTTP $code"; fi
  else
    bad "$label newPost publish=false" "$(head -c 300 <<< "$resp")"
  fi

  resp="$(call "$XMLRPC" metaWeblog.newPost "$(auth_params)$(post_struct "KelPics published" "<p>published body</p>" linux)<param><value><boolean>1</boolean></value></param>" "$@")" || resp=""
  id="$(single_string <<< "$resp")"
  if [[ "$id" =~ ^[0-9]+$ ]]; then
    code="$(curl -sS --max-time 30 -o "$TMP/page.html" -w '%{http_code}' "$@" "${site}?p=$id")" || code=000
    if [ "$code" = 200 ] && grep -q 'KelPics published' "$TMP/page.html"; then ok "$label published post $id answers 200"; else bad "$label published page" "HTTP $code"; fi
  else
    bad "$label newPost publish=true" "$(head -c 300 <<< "$resp")"
  fi

  resp="$(call "$XMLRPC" metaWeblog.getCategories "$(auth_params "$KELPICS_WP_USER" wrong-password)" "$@")" || resp=""
  if tr -d '\n ' <<< "$resp" | grep -q '<name>faultCode</name><value><int>403</int>'; then
    ok "$label wrong password: fault 403"; else bad "$label wrong password" "$(head -c 300 <<< "$resp")"; fi
}

# A ~2 MB PNG of noise (does not compress), made with php-gd (installed with the blog).
# shellcheck disable=SC2016  # PHP's variables, not the shell's
php -r '$w = 1000; $h = 700; $i = imagecreatetruecolor($w, $h); mt_srand(7);
  for ($y = 0; $y < $h; $y++) for ($x = 0; $x < $w; $x++) imagesetpixel($i, $x, $y, mt_rand(0, 0xFFFFFF));
  imagepng($i, $argv[1], 0);' "$TMP/big.png" 2>/dev/null || echo "note: php-gd missing, skipping the 2 MB upload"

run_blog_checks "http" "$KELPICS_WP_XMLRPC" "$KELPICS_WP_URL"
if [ -n "${KELPICS_WP_TLS_XMLRPC:-}" ]; then
  run_blog_checks "https" "$KELPICS_WP_TLS_XMLRPC" "$KELPICS_WP_TLS_URL" --cacert "$KELPICS_WP_CA_FILE"
  if curl -sS --max-time 10 -o /dev/null "$KELPICS_WP_TLS_URL" 2>/dev/null; then
    bad "https without the test certificate" "was accepted"; else ok "https without the test certificate is refused"; fi
fi

if [ "$WITH_PROXY" = 1 ]; then
  "$HERE/proxy.sh" status >/dev/null || { bad "proxy" "not running (proxy.sh start)"; }
  PX=(--proxy "$KELPICS_PROXY_URL" --proxy-user "$KELPICS_PROXY_USER:$KELPICS_PROXY_PASSWORD")
  run_blog_checks "proxy" "$KELPICS_WP_XMLRPC" "$KELPICS_WP_URL" "${PX[@]}"
  [ -n "${KELPICS_WP_TLS_XMLRPC:-}" ] &&
    run_blog_checks "proxy+https" "$KELPICS_WP_TLS_XMLRPC" "$KELPICS_WP_TLS_URL" "${PX[@]}" --cacert "$KELPICS_WP_CA_FILE"
  code="$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' --proxy "$KELPICS_PROXY_URL" --proxy-user "$KELPICS_PROXY_USER:wrong" "$KELPICS_WP_URL")" || true
  if [ "$code" = 407 ]; then ok "proxy wrong password: 407"; else bad "proxy wrong password" "HTTP $code"; fi
  code="$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' --proxy "$KELPICS_PROXY_URL" "$KELPICS_WP_URL")" || true
  if [ "$code" = 407 ]; then ok "proxy without credentials: 407"; else bad "proxy without credentials" "HTTP $code"; fi
  code="$(curl -sS --max-time 10 -o /dev/null -w '%{http_connect}' --proxy "$KELPICS_PROXY_URL" --proxy-user "$KELPICS_PROXY_USER:wrong" --cacert "$KELPICS_WP_CA_FILE" "${KELPICS_WP_TLS_URL:-https://127.0.0.1:18443/}" 2>/dev/null)" || true
  if [ "$code" = 407 ]; then ok "proxy CONNECT with wrong password: 407"; else bad "proxy CONNECT with wrong password" "HTTP $code"; fi
  # 127.0.0.2 is loopback too, but not an allowed destination: refused without any connection.
  code="$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' "${PX[@]}" "http://127.0.0.2:${KELPICS_WP_URL##*:}")" || true
  if [ "$code" = 403 ]; then ok "proxy refuses other destinations: 403"; else bad "proxy other destination" "HTTP $code"; fi
fi

echo "selftest: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
