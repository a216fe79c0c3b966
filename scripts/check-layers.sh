#!/usr/bin/env bash
# Fails when a source includes a folder it may not. Folders depend downwards only, by rank:
#
#   0  platform, constants          src/core/<folder>
#   1  models
#   2  crypto
#   3  database
#   4  ledger
#   5  network
#   6  services
#   7  state
#   8  ui, devnode, bot, support    src/ui, tools/devnode, tools/bot, tests/support
#   9  app                          src/app
#   10 host, bench                  src/host, bench
#
# A folder includes its own and those of a lower rank, never another of its own rank (platform and
# constants know nothing of each other, nor the tools of ui). The program (src/) never includes
# the tools, the benchmarks or the tests' support. The build's layer libraries refuse an upward
# include in core; this check also sees what they cannot: both include forms ("..." and <...>),
# an include that climbs with "..", and the folders outside core.
#
# Usage: check-layers.sh [repository root, default the one holding this script]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}

rank() {
  case "$1" in
    platform|constants) echo 0 ;;
    models) echo 1 ;;
    crypto) echo 2 ;;
    database) echo 3 ;;
    ledger) echo 4 ;;
    network) echo 5 ;;
    services) echo 6 ;;
    state) echo 7 ;;
    ui|devnode|bot|support) echo 8 ;;
    app) echo 9 ;;
    host|bench) echo 10 ;;
    *) echo "" ;;
  esac
}

# Folders that are not part of the program.
outside_program() {
  case "$1" in
    devnode|bot|support|bench) return 0 ;;
    *) return 1 ;;
  esac
}

# The folder a source file sits in, by its path under the root.
folder_of_file() {
  local rel=${1#"$root"/}
  case "$rel" in
    src/core/*) rel=${rel#src/core/}; echo "${rel%%/*}" ;;
    src/*) rel=${rel#src/}; echo "${rel%%/*}" ;;
    tools/*) rel=${rel#tools/}; echo "${rel%%/*}" ;;
    bench/*) echo bench ;;
    tests/support/*) echo support ;;
    *) echo "" ;;
  esac
}

# The folder an include names, or nothing for a system header or a file beside the includer.
folder_of_include() {
  case "$1" in
    core/*/*) local rest=${1#core/}; echo "${rest%%/*}" ;;
    core/*) echo "core" ;;
    ui/*|app/*|host/*|devnode/*|bot/*|support/*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
checked=0
failed=0
refuse() {
  echo "check-layers: $1" >&2
  failed=1
}

while IFS= read -r -d '' file; do
  from=$(folder_of_file "$file")
  from_rank=$(rank "$from")
  if [ -z "$from_rank" ]; then
    refuse "$file sits in folder '$from', which the layer order does not name"
    continue
  fi
  checked=$((checked + 1))
  while IFS= read -r line; do
    number=${line%%:*}
    line=${line#*:}
    [[ $line =~ $include_line ]] || continue
    target=${BASH_REMATCH[2]}
    where="$file:$number"
    if [[ /$target/ == */../* ]]; then
      refuse "$where: $from includes \"$target\", which climbs out with '..'; name it from its root"
      continue
    fi
    to=$(folder_of_include "$target")
    [ -n "$to" ] || continue
    to_rank=$(rank "$to")
    if [ -z "$to_rank" ]; then
      refuse "$where includes \"$target\" from unknown folder '$to'"
    elif [ "$to" = "$from" ]; then
      continue
    elif outside_program "$to" && ! outside_program "$from"; then
      refuse "$where: $from includes \"$target\" from $to, which is not part of the program"
    elif [ "$to_rank" -gt "$from_rank" ]; then
      refuse "$where: $from includes \"$target\" from $to, a folder above it"
    elif [ "$to_rank" -eq "$from_rank" ]; then
      refuse "$where: $from includes \"$target\" from $to, a folder of the same rank"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(for dir in src tools bench tests/support; do
  [ -d "$root/$dir" ] && find "$root/$dir" -type f \( -name '*.h' -o -name '*.cpp' \) -print0
done)

if [ "$checked" -eq 0 ]; then
  echo "check-layers: no sources found under $root" >&2
  exit 1
fi
[ "$failed" -eq 0 ] && echo "check-layers: $checked files include only their own folder or ones below it"
exit $failed
