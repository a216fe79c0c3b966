#!/usr/bin/env bash
# Builds the program and makes its Debian package: build/package/ostrel_<version>_amd64.deb.
#   sudo apt-get install ./build/package/ostrel_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
# Configured once; after that the build itself configures again when a CMake file changed
# (configuring again by hand made the toolkit's code generators run, and everything above them
# rebuild and relink, with no source changed).
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target ostrel app
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package"
ls "$BUILD_DIR"/package/ostrel_*_amd64.deb
