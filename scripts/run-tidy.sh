#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, warnings as errors) over the SDK and the platform layer.
# It configures a build tree of its own without precompiled headers, because clang cannot read GCC's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-tidy-14
build=${CORVANE_TIDY_BUILD_DIR:-build-tidy}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
# Generated headers and resources must exist before clang-tidy reads the sources.
cmake --build "$build" -j "$(nproc)" --target corvane_resources >/dev/null 2>&1 || true
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$build" -j "$(nproc)" -quiet "$PWD/(sdk|platform)/.*\\.cpp$"
