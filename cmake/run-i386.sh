#!/usr/bin/env bash
# Runs a 32-bit x86 test program where the kernel cannot execute it natively
# (no IA-32 emulation): under qemu's user-mode emulator. LeakSanitizer cannot
# stop the world under the emulator, so leak checks are off there. The
# emulator also leaves AddressSanitizer less of the 32-bit address space: with
# its default quarantine, tests that free many large blocks (surfaces, pools)
# run it out and the sanitizer stops in an internal check, so freed memory is
# held back in a smaller quarantine.
export ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
exec qemu-i386 -L / "$@"
