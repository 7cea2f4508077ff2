#!/usr/bin/env bash
# Configures and builds into build/ (or $PELMARA_BUILD). With
# PELMARA_WERROR=ON (as CI sets it) a compiler warning fails the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMARA_BUILD:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELMARA_WERROR="${PELMARA_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)"
