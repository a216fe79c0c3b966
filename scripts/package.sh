#!/usr/bin/env bash
# Builds the program and makes its Debian package: build/package/ostrel_<version>_amd64.deb.
#   sudo apt-get install ./build/package/ostrel_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# A release build of the program alone (no tests), with Ninja: under Makefiles, Qt 6.4's
# metatype extraction is out of date on every build and makes the QML type registrations, the
# QML cache and the library be built and linked again with no source changed. Configured once;
# after that the build configures itself again when a CMake file changes.
BUILD_DIR=${BUILD_DIR:-build/release}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  launcher=()
  if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=OFF "${launcher[@]}"
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target ostrel app
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B build/package
ls build/package/ostrel_*_amd64.deb
