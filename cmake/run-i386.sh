#!/usr/bin/env bash
# Runs a 32-bit x86 test program where the kernel cannot execute it natively
# (no IA-32 emulation): under qemu's user-mode emulator. LeakSanitizer cannot
# stop the world under the emulator, so leak checks are off there.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
exec qemu-i386 -L / "$@"
