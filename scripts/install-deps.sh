#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail

# Usage: install-deps.sh [--bench]   (--bench adds what the benchmarks compare against)
PACKAGES=(
  build-essential cmake pkg-config ca-certificates
  libxml2-dev libxslt1-dev xsltproc libssl-dev
  libpng-dev zlib1g-dev libjpeg-dev libgif-dev libcurl4-openssl-dev
  # The WordPress REST API's JSON (header-only: nothing at run time).
  nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev openssl chromium
  python3 libxml2-utils
  # The Markdown export's tests render it with cmark, and with GitHub's cmark-gfm (tables).
  cmark cmark-gfm
  qt6-base-dev qt6-webengine-dev libqt6opengl6-dev xvfb xauth fonts-dejavu-core
  libx11-dev libxfixes-dev libxi-dev libxtst-dev libxcomposite-dev libxdamage-dev x11-utils openbox dbus-daemon
  # The marks' text: FreeType, the font found through fontconfig.
  libfreetype-dev libfontconfig-dev
  # Text recognition of the screens (private data proposed for redaction): Tesseract and its
  # English data; the tests' planted pictures are drawn with ImageMagick, the benchmark runs
  # the tesseract command.
  libtesseract-dev tesseract-ocr-eng tesseract-ocr imagemagick
  # The house checks (scripts/check.sh): layout, clang-tidy, the scripts.
  clang-format clang-tidy shellcheck
  # The Debian package and its checks.
  dpkg-dev lintian desktop-file-utils appstream man-db bash-completion
  # A Wayland session of the tests' own: compositor, Xwayland, PipeWire and the desktop portal.
  sway xwayland qt6-wayland pipewire xdg-desktop-portal xdg-desktop-portal-wlr grim x11-xserver-utils fuse3
  # An accessibility bus of the tests' own: the AT-SPI bus launcher and registry, gdbus to wait for it.
  at-spi2-core libglib2.0-bin
  # A real GTK sign-in dialog (a name and a password field) for the recorder's tests.
  yad
  # Real GTK 3 programs whose captions the recorder's tests check: menus, tabs, combo boxes,
  # dialog buttons (gtk3-widget-factory is in gtk-3-examples).
  gtk-3-examples zenity mousepad
  # Passwords in the desktop's secret store: libsecret, and GNOME Keyring for its tests' private bus.
  libsecret-1-dev gnome-keyring
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(imagemagick hyperfine time)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
echo "Installing: ${missing[*]}"
$SUDO apt-get "${APT_OPTS[@]}" update -q
$SUDO apt-get "${APT_OPTS[@]}" install -y -q --no-install-recommends "${missing[@]}"
