#!/bin/sh
# Runs Debian's Chromium for the browser tests. Chromium refuses to run as
# root unless its sandbox is switched off, which the program never does; so
# as root this gives the profile folder (the --user-data-dir argument) to a
# throwaway system account (made by scripts/install-test-tools.sh) and runs
# the browser as that account, sandbox on.
# Point QUILLMOOR_CHROMIUM at this script. MOOR_CHROMIUM_BINARY overrides
# the browser (default /usr/lib/chromium/chromium).
set -eu
browser=${MOOR_CHROMIUM_BINARY:-/usr/lib/chromium/chromium}
if [ "$(id -u)" -ne 0 ]; then
  exec "$browser" "$@"
fi
account=quillmoor-browser
if ! id -u "$account" >/dev/null 2>&1; then
  # Made once by scripts/install-test-tools.sh: adding an account renames new
  # account files over the system's, which must not happen while tests run.
  echo "chromium_as_user.sh: the account $account is missing: run scripts/install-test-tools.sh" >&2
  exit 2
fi
profile=""
for argument in "$@"; do
  case "$argument" in
    --user-data-dir=*) profile=${argument#--user-data-dir=} ;;
  esac
done
if [ -z "$profile" ] || [ ! -d "$profile" ]; then
  echo "chromium_as_user.sh: no --user-data-dir folder" >&2
  exit 2
fi
chown "$account:$account" "$profile"
# The account must reach the profile: a job keeps it in its private work
# folder, which gets search permission (the folders above are the test's).
parent=$(dirname "$profile")
[ "$(stat -c %a "$parent" | cut -c3)" = 0 ] && chmod o+x "$parent"
exec setpriv --reuid="$account" --regid="$account" --clear-groups --inh-caps=-all \
  env HOME="$profile" XDG_CONFIG_HOME="$profile/.config" XDG_CACHE_HOME="$profile/.cache" \
  "$browser" "$@"
