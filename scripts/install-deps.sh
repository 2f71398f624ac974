#!/usr/bin/env bash
# Installs the Debian packages the build needs, running apt-get update once and only when something is missing.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  libcurl4-openssl-dev libsqlite3-dev libplist-dev nlohmann-json3-dev libcpp-httplib-dev libcli11-dev libpq-dev
  postgresql
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 fonts-noto-cjk libsdl2-dev
  xvfb xauth clang-14 libclang-rt-14-dev lld clang-format-14 ccache "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
