#!/usr/bin/env bash
# scripts/build-progress.sh through a pipe, fed by a stand-in for ninja that
# writes its status lines 30 ms apart among compiler messages: each tenth per
# cent reaches the reader within a second of the line that reached it, and
# the messages go to their file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${1:-$(mktemp -d)}"
mkdir -p "$work"
messages="$work/messages.txt"

fake_ninja() {
  local i
  for ((i = 1; i <= 100; ++i)); do
    printf '[%d/100] Building CXX object part%d.o\n' "$i" "$i"
    # When the line that completes a tenth went out.
    ((i % 10 == 0)) && printf '%s %s\n' "$i" "$EPOCHREALTIME" >>"$work/sent.txt"
    ((i % 25 == 0)) && printf 'part%d.cpp:3:1: warning: a word from the compiler\n' "$i"
    sleep 0.03
  done
}

: >"$work/sent.txt"
: >"$work/received.txt"
fake_ninja | "$here/../build-progress.sh" "$messages" | while IFS= read -r line; do
  printf '%s|%s\n' "$EPOCHREALTIME" "$line" >>"$work/received.txt"
done

failures=0
for ((p = 10; p <= 100; p += 10)); do
  sent=$(awk -v p="$p" '$1 == p { print $2 }' "$work/sent.txt")
  got=$(awk -F'|' -v want="  [$p/100] $p%" '$2 == want { print $1 }' "$work/received.txt")
  if [[ -z "$got" ]]; then
    echo "FAILED: no line for $p %" >&2
    failures=$((failures + 1))
  elif ! awk -v s="$sent" -v g="$got" 'BEGIN { exit !(g - s < 1.0) }'; then
    echo "FAILED: the $p % line came $(awk -v s="$sent" -v g="$got" 'BEGIN { print g - s }') s late" >&2
    failures=$((failures + 1))
  fi
done
# The first step, then one line per tenth.
lines=$(wc -l <"$work/received.txt")
((lines == 11)) || { echo "FAILED: $lines progress lines, expected 11" >&2; failures=$((failures + 1)); }
[[ $(grep -c 'a word from the compiler' "$messages") == 4 ]] ||
  { echo "FAILED: the compiler's messages did not reach $messages" >&2; failures=$((failures + 1)); }
cat "$work/received.txt"
((failures == 0)) && echo "every tenth per cent came as it was reached"
exit $((failures > 0))
