#!/usr/bin/env bash
# Runs a command in a virtual X server of its own. The server picks a free
# display itself (-displayfd), so parallel tests never race for a number as
# `xvfb-run -a` can; it is stopped by its process id when the command ends.
set -euo pipefail
fifo_dir=$(mktemp -d)
trap 'if [[ -n "${xvfb_pid:-}" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
display=""
if ! read -r -t 60 display <"$fifo_dir/display" || [[ -z "$display" ]]; then
  echo "Xvfb did not start:" >&2
  cat "$fifo_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$@"
