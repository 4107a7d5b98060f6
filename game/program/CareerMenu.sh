#!/usr/bin/env bash
# The main menu's career level over two starts, headless, on one documents
# folder:
#   A  a fresh start: the career level's "New career" asks for a profile
#      first (none is saved), makes it and the career, saves both and starts
#      the new career;
#   B  the next start loads the saved profile and career by itself (a notice
#      each); the career level's "Load" lists the saved career, and loading
#      it again (asked first: a career is in play) goes on with it;
#   C  the next start again: the career level's first item, "Continue",
#      goes on with the saved career: nothing is saved over it and no
#      "saved" word is said.
#
#   CareerMenu.sh WORK MKDATA PROGRAM [EMULATOR...]
set -uo pipefail
work="$1" mkdata="$2" program="$3"
shift 3
emulator=("$@")
export TARMAC_BACKEND=headless
source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1
documents="$work/documents"
career="$documents/Tarmac/CAREER_01/CAREER_01"
failed=0
fail() {
  echo "CareerMenu: FAILED: $*"
  failed=1
}
run() { # name frames keys...
  local name="$1" frames="$2"
  shift 2
  printf '%s\n' "$@" >"$work/$name.keys"
  timeout --kill-after=10 100 "${emulator[@]}" "$copy" --data "$work/sample" --frames "$frames" --summary --verbose \
    --full-front-end --documents "$documents" --keys "$work/$name.keys" >"$work/$name.log" 2>&1
  local status=$?
  grep -E "^tarmac: (frame [0-9]+: (dialog|main menu|reached save)|dialogs|memcard)" "$work/$name.log"
  ((status == 0)) || fail "run $name exited with $status"
}
has() { grep -qE "$2" "$work/$1.log" || fail "run $1 lacks: $2"; }

# A: Enter on the splash; the career item's level (Load, New career): Down
# and Enter on "New career"; Down and Enter on "Continue" to make the
# profile first; Enter takes the keyboard's name, Enter the first driving
# answer, Enter each save's notice.
run A 2700 "900 RETURN 5" "@stage main menu 1000" "1100 RETURN 3" "1200 DOWN 3" "1300 RETURN 3" \
  "@stage dialog: A career needs a profile. Create the profile first? 1300" "1400 DOWN 3" "1500 RETURN 3" \
  "1600 RETURN 3" "1700 RETURN 3" "1800 RETURN 3" "1900 RETURN 3"
has A "^tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0;"
[[ -s "$career" ]] || fail "run A saved no career"
cp "$career" "$work/career.saved"

# B: the start's two notices; the career level (Continue, Load, New
# career): Down and Enter on "Load", Enter on the listed career, Down and
# Enter on the question's "Yes", Enter on the load's notice: the career
# goes on.
run B 2400 "900 RETURN 5" "@stage dialog: The saved game was loaded. 902" "1000 RETURN 3" "1100 RETURN 3" \
  "@stage main menu 1110" "1200 RETURN 3" "1300 DOWN 3" "1400 RETURN 3" \
  "@stage save list Career 01 1500" "1600 RETURN 3" \
  "@stage dialog: Load the saved career over the one in play? 1700" "1800 DOWN 3" "1900 RETURN 3" "2000 RETURN 3"
has B "^tarmac: dialogs The saved game was loaded\\. / The saved game was loaded\\."
has B "^tarmac: frame [0-9]+: reached save list Career 01$"
has B "^tarmac: memcard load ALIAS_Player One 1 0, load CAREER_01 1 0, load CAREER_01 1 0;"
has B "^tarmac: reached .*career started"

# C: the start's two notices; Enter on the career item and Enter on its
# first item, "Continue".
run C 2400 "900 RETURN 5" "@stage dialog: The saved game was loaded. 902" "1000 RETURN 3" "1100 RETURN 3" \
  "@stage main menu 1110" "1200 RETURN 3" "1300 RETURN 3"
has C "^tarmac: memcard load ALIAS_Player One 1 0, load CAREER_01 1 0; profile Player One; in sync 1 1$"
has C "^tarmac: reached .*career started"
if grep -q "The game was saved" "$work/C.log"; then fail "run C said the game was saved"; fi
cmp -s "$work/career.saved" "$career" || fail "a later run wrote over the saved career"
((failed == 0)) || exit 1
echo "the career level made a new career, listed and loaded it, and went on with it at the next starts"
