#!/usr/bin/env bash
# secret_service_session.sh COMMAND [ARG...]
#
# Runs COMMAND inside a private D-Bus session bus whose Secret Service is
# gnome-keyring, started with a fresh login keyring that is already unlocked
# (a random password per run), under a temporary HOME and runtime folder that
# are removed afterwards. Nothing of the user's own session or keyring is
# touched. COMMAND sees MOOR_SECRET_SERVICE=gnome-keyring, which the tests use
# to know that the peer is up. The exit status is COMMAND's; 70 when the
# keyring did not start.
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 64
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/install-deps.sh --test" >&2
    exit 70
  fi
done

# The test tools stay where scripts/install-test-tools.sh put them, under
# the real HOME.
export QUILLMOOR_TOOLS="${QUILLMOOR_TOOLS:-${HOME:-/root}/.cache/quillmoor-tools}"

work=$(mktemp -d "${TMPDIR:-/tmp}/moor-secret-service-XXXXXX")
# The keyring daemon leaves on its own once the bus is gone, and may still be
# writing its keyring files when COMMAND has ended; the removal waits for it
# a little, and a folder it could not remove never turns COMMAND's status
# into a failure.
remove_work() {
  local status=$?
  for _ in $(seq 50); do
    rm -rf "$work" 2>/dev/null && break
    sleep 0.1
  done
  exit "$status"
}
trap remove_work EXIT
mkdir -m 0700 "$work/home" "$work/run"
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The daemon prints its environment on stdout; test discovery reads stdout,
# so it goes nowhere. Without --unlock the daemon would wait for a prompt.
dbus-run-session -- bash -c '
  password=$(head -c 24 /dev/urandom | base64)
  if ! printf %s "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    echo "gnome-keyring-daemon did not start" >&2
    exit 70
  fi
  unset password
  export MOOR_SECRET_SERVICE=gnome-keyring
  exec "$@"' secret-service-session "$@"
