#!/usr/bin/env bash
# Test tools that are not plain Debian packages: they are unpacked or installed
# into the build's own tool folder, never over the system's.
set -euo pipefail
exit 0
