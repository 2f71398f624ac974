#!/usr/bin/env bash
# Installs the Debian packages the build needs, running apt-get update once and only when something is missing, and
# the npm package that drives the browser in the console's browser test.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  libcurl4-openssl-dev libsqlite3-dev libplist-dev nlohmann-json3-dev libcpp-httplib-dev libcli11-dev libpq-dev
  postgresql
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 fonts-noto-cjk libsdl2-dev
  xvfb xauth clang-14 libclang-rt-14-dev lld clang-format-14 ccache chromium nodejs "$@")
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
# playwright-core (pinned by the lock file) drives Debian's chromium; it downloads no browser of its own.
browser_test="$(dirname "$0")/../tests/console_browser"
if [ ! -f "$browser_test/node_modules/playwright-core/package.json" ]; then
  echo "installing playwright-core for the console's browser test"
  npm ci --prefix "$browser_test" --no-audit --no-fund --loglevel=error
fi
