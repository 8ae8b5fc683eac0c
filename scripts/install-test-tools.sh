#!/usr/bin/env bash
# Test tools that are not plain Debian packages: they are unpacked or installed
# into tool folders of the project's own, never over the system's.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tools=${MOOR_TOOLS_DIR:-$root/.tools}
mkdir -p "$tools"

# Debian's kubectl 1.20 (kubernetes-client) conflicts with the machine's own
# kubectl as a package, so it is unpacked: .tools/kubernetes-client/usr/bin/kubectl.
kube="$tools/kubernetes-client"
if [[ ! -x "$kube/usr/bin/kubectl" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download -q kubernetes-client >/dev/null 2>&1 ||
    { apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null && apt-get download -q kubernetes-client; })
  rm -rf "$kube.tmp"
  dpkg-deb -x "$work"/kubernetes-client_*.deb "$kube.tmp"
  rm -rf "$kube"
  mv "$kube.tmp" "$kube"
fi

# s3rver (a local S3 server in Node.js), pinned; the S3 tests start it from
# $node_tools/s3rver/node_modules/.bin/s3rver.
node_tools="${QUILLMOOR_TOOLS:-$HOME/.cache/quillmoor-tools}"
mkdir -p "$node_tools"
s3rver_version=3.7.1
if [[ ! -f "$node_tools/s3rver/node_modules/s3rver/package.json" ]] ||
   ! grep -q "\"version\": \"$s3rver_version\"" "$node_tools/s3rver/node_modules/s3rver/package.json"; then
  mkdir -p "$node_tools/s3rver"
  npm install --prefix "$node_tools/s3rver" --no-audit --no-fund --no-save --loglevel=error \
    "s3rver@$s3rver_version"
fi

# Throwaway system accounts the tests use, made once here and never from
# inside a test: `useradd` renames a new /etc/passwd over the old one, which
# would pull the rug from under a peer that is reading accounts at that moment.
#   quillmoor-browser  runs Chromium with its sandbox on (testing/peers/chromium_as_user.sh)
#   moorpass           signs in to the test sshd with a password (moor-core/testing/sshd_peer.h)
# Both have no home and no login shell; the tests' sshd listens on loopback only.
if [[ $(id -u) -eq 0 ]]; then
  for account in quillmoor-browser moorpass; do
    if ! id -u "$account" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        --user-group "$account"
    fi
  done
  # The password SshdPeer::password() gives the tests; set again only when the
  # stored hash does not match it, so a second run leaves /etc/shadow alone.
  moorpass_password='moor-test-Пароль-1'
  stored=$(getent shadow moorpass | cut -d: -f2)
  salt=$(printf '%s' "$stored" | cut -d'$' -f3)
  if [[ $stored != '$6$'* ]] ||
     [[ $(printf '%s\n' "$moorpass_password" | openssl passwd -6 -salt "$salt" -stdin) != "$stored" ]]; then
    printf 'moorpass:%s\n' "$moorpass_password" | chpasswd --crypt-method SHA512
  fi
else
  echo "install-test-tools.sh: not root, the test accounts quillmoor-browser and moorpass are not made" >&2
fi
