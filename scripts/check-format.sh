#!/usr/bin/env bash
# Checks that C/C++ files follow .clang-format, in the repository of the
# current folder.
#   check-format.sh         the files changed since the base (the merge base
#                           with origin/main when that ref exists, else the
#                           last commit) and every uncommitted change
#   check-format.sh --all   every tracked C/C++ file
# Prints each file whose layout differs and how to fix it; exits 1 when there
# is one, 2 when clang-format is missing. CLANG_FORMAT names another binary
# (the layout is that of clang-format 14); JOBS sets the parallelism.
set -euo pipefail

clang_format=${CLANG_FORMAT:-}
if [[ -z $clang_format ]]; then
  if command -v clang-format-14 >/dev/null; then clang_format=clang-format-14; else clang_format=clang-format; fi
fi
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format is not installed (scripts/install-deps.sh --test installs it)" >&2
  exit 2
fi

cd "$(git rev-parse --show-toplevel)"
patterns=('*.h' '*.hpp' '*.c' '*.cc' '*.cpp' '*.cxx')

files=()
if [[ ${1:-} == --all ]]; then
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
else
  if git rev-parse -q --verify origin/main >/dev/null; then
    base=$(git merge-base HEAD origin/main)
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    base=HEAD~1
  else
    # A single commit: all of its files.
    base=$(git hash-object -t tree /dev/null)
  fi
  # Committed since the base, staged, unstaged and new files; deleted ones are gone.
  mapfile -t files < <({
    git diff --name-only --diff-filter=d "$base" -- "${patterns[@]}"
    git ls-files --others --exclude-standard -- "${patterns[@]}"
  } | sort -u)
fi

if ((${#files[@]} == 0)); then
  echo "check-format: no C/C++ files to check"
  exit 0
fi

# One clang-format per file, in parallel; each prints the file's name when its
# layout differs or clang-format fails on it.
mapfile -t offending < <(printf '%s\0' "${files[@]}" |
  xargs -0 -P "${JOBS:-$(nproc)}" -n 16 sh -c '
    cf=$1; shift
    for f; do "$cf" --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"; done' sh "$clang_format" |
  sort)

if ((${#offending[@]} == 0)); then
  echo "check-format: ${#files[@]} files follow .clang-format"
  exit 0
fi
echo "check-format: ${#offending[@]} of ${#files[@]} files do not follow .clang-format:" >&2
for f in "${offending[@]}"; do
  echo "  $f" >&2
done
echo "Fix each with: $clang_format -i FILE" >&2
exit 1
