#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Talmir need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3 lld
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-httpserver-dev qt6-webengine-dev qt6-svg-dev qt6-5compat-dev
  qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtqml
  qml6-module-qt5compat-graphicaleffects qml6-module-qtwebengine
  qml6-module-qt-labs-platform qml6-module-qtqml-models qml6-module-qtquick-particles
  # the toolkit's own file dialog, which QtQuick.Dialogs shows where the desktop offers none (a plain Debian desktop):
  # it lists folders with this module
  qml6-module-qt-labs-folderlistmodel
  # libraries
  qcoro-qt6-dev libssl-dev libyaml-cpp-dev nlohmann-json3-dev libicu-dev
  libqrencode-dev libgumbo-dev libmd4c-dev libmd4c-html0-dev libzip-dev
  libxcb-keysyms1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes, and the symbolizer for their reports. Version 16,
  # the first whose C++20 support covers what libstdc++ 12's <expected> needs.
  clang-16 libclang-rt-16-dev llvm-16
  # running without a display
  xvfb xauth libgl1-mesa-dri libegl-mesa0 mesa-utils
  # fonts the screens draw with: Chinese, colour emoji, monospace, and the icon font of the widget kit
  fonts-noto-cjk fonts-noto-color-emoji fonts-jetbrains-mono fonts-materialdesignicons-webfont
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
