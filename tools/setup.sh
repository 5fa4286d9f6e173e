#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the server need.
# Does nothing slow when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libenet-dev libmozjs-102-dev liblua5.3-dev libcivetweb-dev
  libcurl4-openssl-dev libssl-dev libtinyxml2-dev zlib1g-dev libcrypt-dev libwebsockets-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  node-typescript lua5.3
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if (( ${#missing[@]} == 0 )); then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: need root or sudo to install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
