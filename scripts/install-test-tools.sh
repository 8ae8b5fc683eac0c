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
