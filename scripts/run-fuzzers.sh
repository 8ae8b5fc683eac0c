#!/usr/bin/env bash
# Runs every libFuzzer target of a folder: first each file of the target's
# committed corpus once (seeds and inputs that once found a fault, so an old
# fault that comes back fails at once), then fuzzing for the given number of
# seconds from that corpus. New inputs go to a work corpus beside the
# targets, never into the committed one; an input that fails is kept in
# <folder>/artifacts/. In CI a target without a committed corpus fails.
#   run-fuzzers.sh <folder of targets> [seconds per target, default 60]
set -euo pipefail
dir=$(cd "$1" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
committed_root=${MOOR_FUZZ_CORPUS:-$root/testing/fuzz-corpus}
mkdir -p "$dir/artifacts"
failed=()
shopt -s nullglob
for f in "$dir"/*; do
  [[ -x "$f" && -f "$f" ]] || continue
  name=$(basename "$f")
  committed="$committed_root/$name"
  work="$dir/corpus-$name"
  log="$dir/$name.log"
  mkdir -p "$work"
  corpora=("$work")
  flags=(-rss_limit_mb=2048 -timeout=60 -artifact_prefix="$dir/artifacts/$name-")
  if [[ ! -d $committed ]]; then
    echo "== $name: no committed corpus in $committed" >&2
    if [[ ${CI:-} == true ]]; then failed+=("$name (no corpus)"); continue; fi
  else
    mapfile -t inputs < <(find "$committed" -type f | sort)
    if ((${#inputs[@]} > 0)) && ! "$f" "${flags[@]}" "${inputs[@]}" >"$log" 2>&1; then
      echo "== $name: the committed corpus fails" >&2
      tail -n 40 "$log" >&2
      failed+=("$name (corpus)")
      continue
    fi
    corpora+=("$committed")
  fi
  if "$f" "${flags[@]}" -max_total_time="$seconds" "${corpora[@]}" >"$log" 2>&1; then
    echo "== $name ($seconds s): $(grep -E '^#[0-9]+.*(DONE|INITED)' "$log" | tail -n 1)"
  else
    echo "== $name: failed while fuzzing; the input is in $dir/artifacts" >&2
    tail -n 60 "$log" >&2
    failed+=("$name")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz targets failing: ${failed[*]}" >&2
  exit 1
fi
