#!/usr/bin/env bash
# Starts the real program in a virtual X session on a fresh data folder, waits
# until the catalog is open and the window is mapped, checks the window title
# and leaves a screenshot in $2 for people to look at.
set -euo pipefail
app="$1"
shot="$2"
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$app" --data-dir "$work/data" &
pid=$!
for _ in $(seq 1 100); do
  if [[ -f "$work/data/catalog.sqlite" ]] && xwininfo -root -tree | grep -q '"Дорби"'; then break; fi
  sleep 0.1
done
sleep 1  # the catalog overview arrives and is drawn
xwininfo -root -tree | grep -q '"Дорби": ("quillmoor-app"' || { echo "no window titled Дорби"; exit 1; }
kill -0 "$pid" || { echo "the program ended"; exit 1; }
import -window root "$shot"
echo "screenshot: $shot"
