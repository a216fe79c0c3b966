#!/usr/bin/env bash
# Fails when a source folder includes one above it. Folders depend downwards only:
#   platform, constants <- models <- database, crypto <- ledger <- network <- services <- state
#   <- ui <- app <- host
# Folders on one line may include each other. Usage: check-layers.sh [source root, default src]
set -euo pipefail
root=${1:-"$(dirname "$0")/../src"}

rank() {
  case "$1" in
    platform|constants) echo 0 ;;
    models) echo 1 ;;
    database|crypto) echo 2 ;;
    ledger) echo 3 ;;
    network) echo 4 ;;
    services) echo 5 ;;
    state) echo 6 ;;
    ui) echo 7 ;;
    app) echo 8 ;;
    host) echo 9 ;;
    *) echo "" ;;
  esac
}

# The folder a source file sits in, as the layer order names it.
layer_of_file() {
  local rel=${1#"$root"/}
  case "$rel" in
    core/*) rel=${rel#core/}; echo "${rel%%/*}" ;;
    *) echo "${rel%%/*}" ;;
  esac
}

# The folder an include line names: "core/<x>/..." or "<ui|app|host>/...".
layer_of_include() {
  case "$1" in
    core/*/*) local rest=${1#core/}; echo "${rest%%/*}" ;;
    ui/*|app/*|host/*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

checked=0
failed=0
while IFS= read -r -d '' file; do
  from=$(layer_of_file "$file")
  from_rank=$(rank "$from")
  if [ -z "$from_rank" ]; then
    echo "check-layers: $file sits in folder '$from', which the layer order does not name" >&2
    failed=1
    continue
  fi
  checked=$((checked + 1))
  while IFS= read -r line; do
    number=${line%%:*}
    target=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
    to=$(layer_of_include "$target")
    [ -n "$to" ] || continue
    to_rank=$(rank "$to")
    if [ -z "$to_rank" ]; then
      echo "check-layers: $file:$number includes \"$target\" from unknown folder '$to'" >&2
      failed=1
    elif [ "$to_rank" -gt "$from_rank" ]; then
      echo "check-layers: $file:$number: $from includes \"$target\" from $to, a folder above it" >&2
      failed=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ "$checked" -eq 0 ]; then
  echo "check-layers: no sources found under $root" >&2
  exit 1
fi
[ "$failed" -eq 0 ] && echo "check-layers: $checked files include only their own folder or ones below it"
exit $failed
