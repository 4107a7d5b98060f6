#!/usr/bin/env bash
# Shows a build's progress in a log: reads the build's output (ninja's
# "[done/total] step" lines) and prints one line as each tenth per cent is
# reached, at once; every other line (what the compiler says) goes to the
# file MESSAGES, which scripts/run.sh shows when the build fails.
#
#   cmake --build ... 2>&1 | scripts/build-progress.sh MESSAGES
set -uo pipefail
messages="$1"
: >"$messages"
next=0
while IFS= read -r line || [[ -n "$line" ]]; do
  if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
    done_steps=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    ((total > 0)) || continue
    percent=$((100 * done_steps / total))
    if ((percent >= next || done_steps == total)); then
      printf '  [%d/%d] %d%%\n' "$done_steps" "$total" "$percent"
      next=$((percent - percent % 10 + 10))
    fi
  else
    printf '%s\n' "$line" >>"$messages"
  fi
done
