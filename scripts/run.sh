#!/usr/bin/env bash
# Builds the release configuration and runs the program with the given
# arguments (for example: scripts/run.sh --data /path/to/game/data).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/deps.sh" >/dev/null
cmake --preset release -S "$top" >/dev/null
cmake --build --preset release -j "$(nproc)" --target tarmac >/dev/null
exe="$top/build/release/game/program/tarmac"
if ! "$top/build/release/probe-i386" 2>/dev/null; then
  exec qemu-i386 -L / "$exe" "$@"
fi
exec "$exe" "$@"
