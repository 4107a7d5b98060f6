#!/usr/bin/env bash
# The options a person saved are in force at the next start, headless, on
# one documents folder:
#   A  a fresh start makes and saves a profile and a career (the memory-card
#      level's "create", SaveCreateKeys.txt);
#   B  the next start loads them by itself; the options tree's audio group
#      lowers its first level (the effects' volume) one step, and leaving
#      the tree saves the profile;
#   C  the next start loads the profile by itself: the effects' volume is
#      the one B saved, with no memory-card load asked for.
#
#   OptionsKept.sh WORK MKDATA PROGRAM KEYDIR [EMULATOR...]
set -uo pipefail
work="$1" mkdata="$2" program="$3" keys="$4"
shift 4
emulator=("$@")
export TARMAC_BACKEND=headless
source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1
failed=0
run() { # name frames keyfile
  timeout --kill-after=10 100 "${emulator[@]}" "$copy" --data "$work/sample" --frames "$2" --summary \
    --full-front-end --documents "$work/documents" --keys "$3" >"$work/$1.log" 2>&1 || {
    echo "OptionsKept: FAILED: run $1 exited with $?"
    failed=1
  }
  grep -E "^tarmac: (dialogs|memcard)" "$work/$1.log"
}
volume() { grep -oE "^tarmac: memcard options effects volume [0-9.]+" "$work/$1.log" | grep -oE "[0-9.]+$"; }

run A 2400 "$keys/SaveCreateKeys.txt"
grep -q "^tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0;" "$work/A.log" || {
  echo "OptionsKept: FAILED: run A did not save the profile and the career"
  exit 1
}
# B: the start's two notices; Down five times to "Options", Enter on it,
# on the audio group and on its first level; Left lowers it, Enter keeps
# it; Escape twice leaves the tree, which saves the profile.
cat >"$work/B.keys" <<'KEYS'
900 RETURN 5
@stage dialog: The saved game was loaded. 902
1000 RETURN 3
1100 RETURN 3
@stage main menu 1110
1200 DOWN 2
1240 DOWN 2
1280 DOWN 2
1320 DOWN 2
1360 DOWN 2
1420 RETURN 3
1520 RETURN 3
1620 RETURN 3
1720 LEFT 3
1820 RETURN 3
1920 ESCAPE 3
2000 ESCAPE 3
KEYS
run B 2600 "$work/B.keys"
saved="$(volume B)"
grep -q "^tarmac: memcard load ALIAS_Player One 1 0, load CAREER_01 1 0, save ALIAS_Player One 1 0;" "$work/B.log" || {
  echo "OptionsKept: FAILED: run B did not save the profile with its options"
  failed=1
}
[[ -n "$saved" && "$saved" != "$(volume A)" ]] || {
  echo "OptionsKept: FAILED: run B did not change the effects' volume (${saved:-none})"
  failed=1
}
# C: the start's two notices, then the main menu.
printf '%s\n' "900 RETURN 5" "@stage dialog: The saved game was loaded. 902" "1000 RETURN 3" "1100 RETURN 3" >"$work/C.keys"
run C 1500 "$work/C.keys"
[[ "$(volume C)" == "$saved" ]] || {
  echo "OptionsKept: FAILED: the next start's effects volume is $(volume C), not the $saved saved"
  failed=1
}
((failed == 0)) || exit 1
echo "the effects' volume saved in the options ($saved) was in force at the next start"
