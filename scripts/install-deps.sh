#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --test, what the tests
# start or compare against). Only missing packages are installed; with
# everything present this takes about a second.
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config make git ccache
  libfmt-dev libssl-dev libboost1.81-dev libcurl4-openssl-dev libssh2-1-dev
  libsqlite3-dev libgumbo-dev libpugixml-dev libicu-dev zlib1g-dev libsecret-1-dev
  qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev fonts-inter fonts-jetbrains-mono
  libgtest-dev libgmock-dev libbenchmark-dev
)
test_packages=(
  clang libclang-rt-14-dev clang-format-14
  openssh-server openssh-client vsftpd python3 python3-pyftpdlib python3-openssl openssl
  mariadb-server mariadb-client postgresql postgresql-client
  age gnome-keyring dbus libsecret-tools
  python3-botocore nginx-light xvfb xauth x11-utils imagemagick
  tar util-linux iproute2 procps psmisc e2fsprogs tzdata
  chromium
)

want=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_packages[@]}")
fi

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
if ! $sudo apt-get install "${apt_opts[@]}" "${missing[@]}"; then
  $sudo apt-get update -q -o DPkg::Lock::Timeout=600
  $sudo apt-get install "${apt_opts[@]}" "${missing[@]}"
fi
