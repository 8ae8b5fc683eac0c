#!/usr/bin/env bash
# Test tools that are not plain Debian packages: they are unpacked or installed
# into the build's own tool folder, never over the system's.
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
