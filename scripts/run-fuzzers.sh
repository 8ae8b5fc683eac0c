#!/usr/bin/env bash
# Runs every libFuzzer target of a folder: first each file of the target's
# committed corpus once (seeds and inputs that once found a fault, so an old
# fault that comes back fails at once), then fuzzing from that corpus. An
# input that fails is kept in <folder>/artifacts/. In CI a target without a
# committed corpus fails; a committed corpus whose target was not built in
# the folder always fails, so that no target drops out of the run unseen.
#
#   run-fuzzers.sh <folder of targets> [seconds per target, default 60]
#     Fuzzes at random for that long. New inputs go to a work corpus beside
#     the targets (kept for the next run), never into the committed one.
#
#   run-fuzzers.sh --runs <inputs per target> [--seed <n>] <folder of targets>
#     Fuzzes a fixed number of inputs from a fixed seed (default 1), starting
#     from the committed corpus alone, so that one commit gives one result on
#     every machine: the line printed per target is the same on each run.
#     A target that fuzzes much slower than the rest gets a share of the
#     inputs (below), so each takes about the same time.
set -euo pipefail

runs=
seed=1
while [[ ${1:-} == --* ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "run-fuzzers.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
dir=$(cd "$1" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
committed_root=${MOOR_FUZZ_CORPUS:-$root/testing/fuzz-corpus}

# Inputs per target in the fixed-run mode, in percent of --runs, for the
# targets that run an input far slower than the others: an archive written
# to a file and read back, a page parsed, rewritten and parsed again, large
# encrypted files.
declare -A runs_percent=([archive_reader_fuzz]=6 [offline_rewrite_fuzz]=15 [link_discovery_fuzz]=30 [age_reader_fuzz]=40
  [ftp_reply_fuzz]=60)

mkdir -p "$dir/artifacts"
failed=()
shopt -s nullglob
for f in "$dir"/*; do
  [[ -x "$f" && -f "$f" ]] || continue
  name=$(basename "$f")
  committed="$committed_root/$name"
  log="$dir/$name.log"
  flags=(-rss_limit_mb=2048 -timeout=60 -artifact_prefix="$dir/artifacts/$name-")
  inputs=()
  if [[ ! -d $committed ]]; then
    echo "== $name: no committed corpus in $committed" >&2
    if [[ ${CI:-} == true ]]; then failed+=("$name (no corpus)"); continue; fi
  else
    # Byte order, whatever the locale and the file system's own order.
    mapfile -t inputs < <(find "$committed" -type f | LC_ALL=C sort)
    if [[ -n $runs ]] && { [[ -n $(find "$committed" -mindepth 2 -type f) ]] ||
      printf '%s\n' "${inputs[@]##*/}" | grep -q ,; }; then
      echo "== $name: a file name in $committed holds a comma or lies in a subfolder" >&2
      failed+=("$name (corpus names)")
      continue
    fi
    if ((${#inputs[@]} > 0)) && ! "$f" "${flags[@]}" "${inputs[@]}" >"$log" 2>&1; then
      echo "== $name: the committed corpus fails" >&2
      tail -n 40 "$log" >&2
      failed+=("$name (corpus)")
      continue
    fi
  fi

  if [[ -n $runs ]]; then
    # The same commit must fuzz the same inputs on every machine:
    # - libFuzzer reads a corpus folder in the file system's order, which
    #   differs between machines, and rereads its output folder by time; so
    #   the seeds go in as one list in byte order, the output folder starts
    #   empty, and nothing is reread.
    # - Where the heap puts a block, and so which branches the program takes
    #   in code that compares addresses, follows the lengths of the paths and
    #   the environment the fuzzer gets; so it runs in a folder of its own
    #   with the same relative paths and an empty environment (but for the
    #   sanitizers' options) on every machine.
    # - Mutations taken from the program's comparisons stay off: some
    #   compare addresses.
    work="$dir/fixed-$name"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/seeds"
    ln -s ../artifacts "$work/artifacts"
    seeds=()
    for input in "${inputs[@]}"; do
      cp "$input" "$work/seeds/"
      seeds+=("seeds/$(basename "$input")")
    done
    (IFS=,; printf '%s' "${seeds[*]}") >"$work/seeds.txt"
    n=$((runs * ${runs_percent[$name]:-100} / 100))
    fuzz=(-rss_limit_mb=2048 -timeout=60 -artifact_prefix="artifacts/$name-" -seed="$seed" -runs="$n" -reload=0
      -use_cmp=0)
    ((${#seeds[@]} > 0)) && fuzz+=(-seed_inputs=@seeds.txt)
    environment=()
    for variable in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
      [[ -n ${!variable:-} ]] && environment+=("$variable=${!variable}")
    done
    if (cd "$work" && env -i "${environment[@]}" "../$name" "${fuzz[@]}" corpus) >"$log" 2>&1; then
      # The rate and memory use differ from run to run; the rest must not.
      result=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed -E 's/[[:space:]]+exec\/s:.*$//')
      echo "== $name ($n inputs from seed $seed): $result"
    else
      echo "== $name: failed while fuzzing; the input is in $dir/artifacts" >&2
      tail -n 60 "$log" >&2
      failed+=("$name")
    fi
    continue
  fi

  work="$dir/corpus-$name"
  mkdir -p "$work"
  corpora=("$work")
  [[ -d $committed ]] && corpora+=("$committed")
  if "$f" "${flags[@]}" -max_total_time="$seconds" "${corpora[@]}" >"$log" 2>&1; then
    echo "== $name ($seconds s): $(grep -E '^#[0-9]+.*(DONE|INITED)' "$log" | tail -n 1)"
  else
    echo "== $name: failed while fuzzing; the input is in $dir/artifacts" >&2
    tail -n 60 "$log" >&2
    failed+=("$name")
  fi
done
for committed in "$committed_root"/*/; do
  name=$(basename "$committed")
  if [[ ! -x $dir/$name || ! -f $dir/$name ]]; then
    echo "== $name: a committed corpus in $committed_root whose target was not built in $dir" >&2
    failed+=("$name (not built)")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz targets failing: ${failed[*]}" >&2
  exit 1
fi
