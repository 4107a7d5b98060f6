#!/usr/bin/env bash
# Runs a 32-bit x86 test program where the kernel cannot execute it natively
# (no IA-32 emulation): under qemu's user-mode emulator. LeakSanitizer cannot
# stop the world under the emulator, so leak checks are off there. The
# emulator also leaves AddressSanitizer less of the 32-bit address space: with
# its default quarantine, tests that free many large blocks (surfaces, pools)
# run it out and the sanitizer stops in an internal check, so freed memory is
# held back in a smaller quarantine.
#
# The emulator reports an i686 machine, so AddressSanitizer lays out its
# shadow for a 32-bit kernel: application memory ends at 0xbfffffff. Left
# alone, the emulator hands out the whole 4 GiB and places blocks above that
# line; the sanitizer then stops in an internal check when it poisons or
# releases one (and its report of it can wait for ever on a lock). Keeping
# the guest's address space below the line, with room to spare so that no
# mapping ends exactly on it, gives the sanitizer the layout it assumes.
export ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export QEMU_RESERVED_VA="${QEMU_RESERVED_VA:-0xbfff0000}"
exec qemu-i386 -L / "$@"
