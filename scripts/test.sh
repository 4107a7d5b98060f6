#!/usr/bin/env bash
# Builds the dev configuration (i386, sanitizers) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
# Every 32-bit test runs under an emulator on kernels without IA-32 support;
# a test that times out there (a loaded machine) gets one more run. Failures
# are never retried.
ctest --preset dev -j "$jobs" --repeat after-timeout:2
