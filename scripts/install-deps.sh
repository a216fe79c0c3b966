#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped; sudo is used only when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-tools-dev-tools
  qt6-l10n-tools qt6-qpa-plugins libqt6opengl6-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qttest
  qml6-module-qt-labs-platform qml6-module-qtcore qml6-module-qtquick-shapes
  qml6-module-qt-labs-folderlistmodel qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
  qt6-wayland libwayland-dev qt6-translations-l10n weston lintian
  libssl-dev openssl libsqlite3-dev libsqlitecpp-dev sqlite3
  libqrencode-dev qtkeychain-qt6-dev
  libbenchmark-dev libgl-dev
  fonts-material-design-icons-iconfont fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core
  xvfb xauth x11-utils xdotool imagemagick zbar-tools dbus-daemon
  trayer at-spi2-core
  libsecret-1-0 gnome-keyring mount
  clang libclang-rt-14-dev clang-format
  g++-mingw-w64-x86-64
  python3 libx11-6 libxtst6
  microsocks
  linux-perf
  desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
