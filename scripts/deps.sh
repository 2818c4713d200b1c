#!/bin/sh
# Installs the Debian packages KEVO needs that this machine lacks.
set -eu
PKGS="cmake g++ make pkg-config googletest libgtest-dev libbenchmark-dev libicu-dev
qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libgl-dev libx11-dev
xvfb xauth xdotool x11-utils fonts-noto-cjk
cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
clang-14 libclang-rt-14-dev nkf time hyperfine manpages-ja
dpkg-dev file desktop-file-utils groff-base man-db parallel qt6-translations-l10n lintian"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
