#!/usr/bin/env bash
# Scripted-run speed: a held Down over the demo book, and a held End (passes without delay).
# Usage: bench/view/run.sh [BUILD_DIR]   (prints figures; asserts nothing)
set -euo pipefail
build=${1:-build}
sb="$build/cli/screenbook"
book="$build/DEMO.EXE"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # name script
  printf '%s' "$2" > "$work/script"
  local start end status=0
  start=$(date +%s%N)
  "$sb" view --script "$work/script" --record "$work/record" "$book" || status=$?
  end=$(date +%s%N)
  local real_ms=$(( (end - start) / 1000000 ))
  ((real_ms > 0)) || real_ms=1
  local virtual_ms frames
  virtual_ms=$(tail -n 1 "$work/record" | sed -E 's/.*"t":([0-9]+).*/\1/')
  frames=$(( $(wc -l < "$work/record") - 1 ))
  echo "$1: exit $status, ${virtual_ms} virtual ms in ${real_ms} real ms:" \
       "$(( virtual_ms / real_ms )) virtual s per real s, $(( frames * 1000 / real_ms )) passes per real s"
}

measure "held Down, 60 s" $'at 100 press down\nstop-at 60000\n'
measure "held Down, no mouse, 60 s" $'mouse absent\nat 100 press down\nstop-at 60000\n'
measure "held End, 5 s" $'at 100 press end\nstop-at 5000\n'
measure "idle with a mouse, 60 s" $'stop-at 60000\n'
