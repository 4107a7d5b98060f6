#!/usr/bin/env bash
# Installs what is missing, builds the release configuration (the program,
# tarmac-mkdata and the local online service tarmac-localservice) and runs
# the program with the given arguments. Without --data it runs on the sample
# data folder, which tarmac-mkdata writes into the build folder (once, and
# again whenever tarmac-mkdata is rebuilt). Its exit status is the
# program's (130 after Ctrl-C, 143 after SIGTERM).
#
#   scripts/run.sh [--data DIR] [program switches...]   (--help lists them)
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build/release"

say() { echo "run.sh: $*"; }
die() {
  echo "run.sh: $*" >&2
  exit 1
}


say "checking the build's dependencies (scripts/deps.sh)"
"$top/scripts/deps.sh" || die "installing the dependencies failed (scripts/deps.sh, exit $?)"

say "configuring the release build in $build"
if ! log="$(cmake --preset release -S "$top" 2>&1)"; then
  printf '%s\n' "$log" >&2
  die "configuring the release build failed (cmake --preset release): see the messages above"
fi
say "building the program, tarmac-mkdata and tarmac-localservice"
# The build's preset is found in the top folder, whatever folder the script
# is started from. At a terminal the build shows its own live status line;
# in a log, one line per tenth per cent as it is reached, and what the
# compiler says goes to a file that is shown when the build fails.
messages="$build/build-messages.txt"
rm -f "$messages"
if [[ -t 1 ]]; then
  (cd "$top" && cmake --build --preset release -j "$(nproc)" --target tarmac tarmac-mkdata tarmac-localservice)
  status=$?
else
  (cd "$top" && cmake --build --preset release -j "$(nproc)" --target tarmac tarmac-mkdata tarmac-localservice) 2>&1 |
    "$top/scripts/build-progress.sh" "$messages"
  status=${PIPESTATUS[0]}
fi
if ((status != 0)); then
  [[ -s "$messages" ]] && cat "$messages" >&2
  die "building failed (cmake --build --preset release, exit $status): see the messages above"
fi

# Where the build put the executables (written by CMake when it configured).
paths="$build/program-paths.txt"
program="$(awk '$1 == "tarmac" { sub(/^[^ ]+ /, ""); print }' "$paths" 2>/dev/null)"
mkdata="$(awk '$1 == "tarmac-mkdata" { sub(/^[^ ]+ /, ""); print }' "$paths" 2>/dev/null)"
service="$(awk '$1 == "tarmac-localservice" { sub(/^[^ ]+ /, ""); print }' "$paths" 2>/dev/null)"
[[ -x "$program" && -x "$mkdata" && -x "$service" ]] || die "the build did not say where it put the program ($paths)"
say "the local online service is $service"

# A kernel without IA-32 support runs the 32-bit programs under qemu-i386.
emulator=()
if ! "$build/probe-i386" 2>/dev/null; then
  command -v qemu-i386 >/dev/null || die "this kernel cannot run 32-bit programs and qemu-i386 is missing"
  emulator=(qemu-i386 -L /)
fi

data=()
has_data=0
for a in "$@"; do
  [[ "$a" == --data || "$a" == --data=* ]] && has_data=1
done
if ((has_data == 0)); then
  sample="$build/sample"
  stamp="$build/sample.written" # when tarmac-mkdata last wrote the folder
  if [[ ! -d "$sample" || ! -e "$stamp" || "$mkdata" -nt "$stamp" ]]; then
    say "writing the sample data folder into $sample"
    rm -rf "$sample" "$stamp"
    "${emulator[@]}" "$mkdata" "$sample" || die "writing the sample data folder failed (tarmac-mkdata)"
    touch "$stamp"
  fi
  data=(--data "$sample")
fi

say "running $program ${data[*]} $*"
if [[ " $* " != *" --frames "* && " $* " != *" --frames="* && " $* " != *" --help "* ]]; then
  say "it runs until it is stopped (Ctrl-C); --frames N runs N frames and ends"
fi
"${emulator[@]}" "$program" "${data[@]}" "$@"
status=$?
# The program's own status goes on, whatever it is.
case $status in
  0) ;;
  130) say "stopped (Ctrl-C)" >&2 ;;
  143) say "stopped (SIGTERM)" >&2 ;;
  *) say "the program ended with exit status $status" >&2 ;;
esac
exit "$status"
