#!/usr/bin/env bash
# The online login in the game's window, against the local online service
# (its settings written where the window's settings are): the main menu's
# first showing brings the login up and the service asks for an account.
# - The keys of LoginKeys.txt press Down, then Enter, on the account choice:
#   the second row ("create a new account") must be the one chosen, as the
#   account form asks the service for its country list (the first row's
#   login form asks the service nothing).
# - The keys of LoginAccountKeys.txt choose the first row and type a known
#   account's name and password into the login form (accepting the name
#   moves on to the password with its keyboard open; accepting the password
#   moves on to the next row), then Down to "Log in" and Enter: the service
#   must take the login (no refusal) and the lobby hears the player.
#
# - The account choice is drawn on a panel of its own over the main menu
#   (tarmac_race_frames panel and text on its frame).
#
#   LoginWindow.sh WORK MKDATA PROGRAM SERVICE FRAMES_TOOL [EMULATOR...]
#     Skipped (status 77) without an X server, where the kernel needs an
#     emulator for the program, or when the window's frames stop coming.
set -uo pipefail
work="$1" mkdata="$2" program="$3" service="$4" frames_tool="$5"
shift 5
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
sample_run_setup "$work" "$mkdata" "$program" || exit 1
sample_window_settings "$work" 640 480
mkdir -p "$work/service"
# The known account: "al" with the password "pw" (the file keeps a salt and
# the SHA-256 of salt and password).
echo "al s1 $(printf 's1pw' | sha256sum | cut -d' ' -f1) 5000000001 Al Al al@example.org" >"$work/service/accounts.txt"
sample_local_service LoginWindow "$service"
# Each run starts without a profile, so the menu brings the login up again.
# The account choice is up from frame 920; the keys come from frame 1000 on
# (frames are counted, not timed); the service's answers follow.
failed=0
for run in LoginKeys LoginAccountKeys; do
  rm -rf "$work/documents"
  sample_window_shots LoginWindow "$(dirname "${BASH_SOURCE[0]}")/$run.txt" 1450 1050
  sample_service_heard "$run"
  # The account choice (frame 1050 of the first run) is drawn on its own
  # panel, which hides the main menu below it, with its rows readable.
  if [[ "$run" == LoginKeys ]]; then
    "$frames_tool" panel "$work/shots/frame-1050.ppm" && "$frames_tool" text "$work/shots/frame-1050.ppm" 1 || {
      echo "LoginWindow: FAILED: the account choice is not drawn whole on its panel"
      failed=1
    }
  fi
done
grep -q "acct GetCountryList" "$work/LoginKeys.heard" || {
  echo "LoginWindow: FAILED: Down and Enter on the account choice did not choose a new account"
  failed=1
}
if ! grep -q "^acct Login$" "$work/LoginAccountKeys.heard" || grep -q "refused" "$work/LoginAccountKeys.heard" ||
  ! grep -q "^lobby USER" "$work/LoginAccountKeys.heard"; then
  echo "LoginWindow: FAILED: the typed name and password did not log in"
  failed=1
fi
((failed == 0)) || exit 1
echo "Down and Enter on the account choice chose a new account; the typed account logged in"
