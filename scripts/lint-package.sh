#!/usr/bin/env bash
# Makes the Debian package from a built tree and checks it with lintian at its default level:
# any error or warning fails (tags explained in packaging/linux/lintian-overrides are accepted).
#   scripts/lint-package.sh [BUILD_DIR]
set -euo pipefail
BUILD=$(realpath "${1:-build}")
command -v lintian > /dev/null || { echo "FAIL: lintian is not installed (scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$BUILD/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$work"/package/ostrel_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no ostrel_<version>_amd64.deb made"; exit 1; }
echo "package: $(basename "${debs[0]}")"
status=0
lintian --fail-on error,warning "${debs[0]}" > "$work/lintian.log" 2>&1 || status=$?
# Root is warned about, not refused; that line is not about the package.
grep -v "running with root privileges" "$work/lintian.log" || true
[ "$status" = 0 ] || { echo "FAIL: lintian found errors or warnings"; exit 1; }
echo "lintian: no error or warning"
