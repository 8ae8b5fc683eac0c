#!/usr/bin/env bash
# Runs every libFuzzer target of a folder for the given number of seconds.
set -euo pipefail
dir=$1
seconds=${2:-60}
shopt -s nullglob
for f in "$dir"/*; do
  [[ -x "$f" && -f "$f" ]] || continue
  name=$(basename "$f")
  corpus="$dir/corpus-$name"
  mkdir -p "$corpus"
  echo "== $name ($seconds s)"
  "$f" -max_total_time="$seconds" -rss_limit_mb=4096 "$corpus"
done
