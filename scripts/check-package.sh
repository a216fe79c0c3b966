#!/usr/bin/env bash
# Makes the Debian package from a built tree, installs it into this machine, starts the installed
# program with a temporary profile, checks that a second start hands over to it, stops it and
# removes the package. Exits 77 (skipped) where packages cannot be installed.
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
BUILD=$(realpath "${1:-build}")

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO=(sudo -n); else
    echo "SKIP: installing the package needs root or password-less sudo"; exit 77
  fi
fi
if dpkg-query -W -f='${Status}' ostrel 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: an ostrel package is already installed on this machine; it is left alone"; exit 77
fi
# The started program needs a display; make one when there is none.
if [ -z "${DISPLAY:-}" ] && [ -z "${OSTREL_CHECK_UNDER_XVFB:-}" ]; then
  exec env OSTREL_CHECK_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$BUILD"
fi

work=$(mktemp -d)
first=""
installed=0
cleanup() {
  if [ -n "$first" ]; then kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; fi
  if [ "$installed" = 1 ]; then "${SUDO[@]}" dpkg -r ostrel >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }

cpack --config "$BUILD/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 || fail "cpack"
debs=("$work"/package/ostrel_*_amd64.deb)
[ -f "${debs[0]}" ] || fail "no ostrel_<version>_amd64.deb made"
deb=${debs[0]}
echo "package: $(basename "$deb")"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q "libqt6core6" || fail "the package's dependencies miss the Qt libraries it links"

"${SUDO[@]}" dpkg -i "$deb" > "$work/dpkg.log" 2>&1 || fail "dpkg -i"
installed=1
id=example.ostrel.Ostrel
for f in /usr/bin/ostrel /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/48x48/apps/$id.png; do
  [ -e "$f" ] || fail "$f not installed"
done
desktop-file-validate /usr/share/applications/$id.desktop || fail "installed desktop entry invalid"
appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml > "$work/appstream.log" 2>&1 \
  || fail "installed metainfo invalid"

mkdir -p "$work/run" && chmod 700 "$work/run"
export OSTREL_HOME="$work/home" OSTREL_SEED=127.0.0.1:9 XDG_RUNTIME_DIR="$work/run" \
       QT_LOGGING_RULES="ostrel.*.info=true"
/usr/bin/ostrel > "$work/first.log" 2>&1 &
first=$!
for _ in $(seq 1 150); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Ostrel": ("ostrel" "Ostrel")'; then break; fi
  kill -0 "$first" 2>/dev/null || fail "the installed program ended at start"
  sleep 0.2
done
xwininfo -root -tree | grep -q '"Ostrel": ("ostrel" "Ostrel")' || fail "no window of the installed program"
grep -q "interface loaded" "$work/first.log" || sleep 1
echo "installed program: window shown"

timeout 30 /usr/bin/ostrel > "$work/second.log" 2>&1 || fail "second start did not end with status 0"
for _ in $(seq 1 50); do grep -q "window raised for a later start" "$work/first.log" && break; sleep 0.2; done
grep -q "window raised for a later start" "$work/first.log" || fail "the running program was not raised"
kill -0 "$first" 2>/dev/null || fail "the first program ended"
echo "second start: handed over and ended; first raised"

kill "$first"; wait "$first" 2>/dev/null || true
first=""
dpkg-query -L ostrel > "$work/files.txt"
"${SUDO[@]}" dpkg -r ostrel > "$work/remove.log" 2>&1 || fail "dpkg -r"
installed=0
while read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then fail "$f left after removal"; fi
done < "$work/files.txt"
echo "package check passed"
