#!/usr/bin/env bash
# An online account made and used by keys in the game's window, against the
# local online service (its settings written where the window's settings
# are). Each run starts without a profile, so the main menu's first showing
# brings the PC login up.
#
#   create      A  AccountCreateKeys.txt: the account choice's second row (a
#                  new account), the terms accepted, the account form filled
#                  (name, password twice, e-mail, birth year, month and day,
#                  country) and sent: the service records the account and the
#                  player is logged in.
#               B  AccountLoginKeys.txt, the next start: the login put off
#                  (Escape), a profile made and saved on the memory card
#                  first (making one resets the online record), then the
#                  online menu's quick match asks for the login: the account
#                  choice's first row, the login form with the new account's
#                  name and password and its automatic-login box left ticked;
#                  the service takes the login, the search is cancelled and
#                  the memory card's "save game" saves the profile again.
#               C  AccountStoredLoginKeys.txt, the start after, on B's saves:
#                  the login put off, the profile loaded, the quick match:
#                  the login goes with the stored name and password (no form)
#                  and the service takes it.
#               No run's output nor the service's log shows the password; the
#               profile's file keeps the name, never the password.
#
#   AccountWindow.sh MODE WORK MKDATA PROGRAM SERVICE KEYDIR [EMULATOR...]
#     Skipped (status 77) without an X server, where the kernel needs an
#     emulator for the program, or when the window's frames stop coming.
set -uo pipefail
mode="$1" work="$2" mkdata="$3" program="$4" service="$5" keys="$6"
shift 6
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
sample_run_setup "$work" "$mkdata" "$program" || exit 1
sample_window_settings "$work" 640 480
sample_local_service AccountWindow "$service"

# One run of the full front end by a key script, its summary printed; its
# output in WORK/NAME.log, what the service heard meanwhile in
# WORK/NAME.heard.
# A fourth argument "keep" starts on the saves of the run before.
account_run() {
  local name="$1" keyfile="$2" frames="$3"
  [[ "${4:-}" == keep ]] || rm -rf "$work/documents"
  sample_window_run "AccountWindow: run $name" "$keys/$keyfile" "$frames" "$work/$name.log" --summary
  if grep -qE "(Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error:" "$work/$name.log"; then
    echo "AccountWindow: FAILED: sanitizer report in run $name"
    exit 1
  fi
  sample_service_heard "$name"
}

# The run's stages (the summary's "reached" line) must hold these, in order.
expect_stages() {
  local name="$1" stages="$2"
  grep -qE "^tarmac: reached .*$stages" "$work/$name.log" || {
    echo "AccountWindow: FAILED: run $name did not reach \"$stages\""
    exit 1
  }
}

# The typed password shows nowhere in the clear.
no_password() {
  local name="$1"
  if grep -qi "secret" "$work/$name.log" "$work/$name.heard"; then
    echo "AccountWindow: FAILED: run $name shows the password"
    exit 1
  fi
}

if [[ "$mode" == create ]]; then
  account_run A AccountCreateKeys.txt 3300
  expect_stages A "login selection, terms, account form, logged in"
  grep -q "^acct AddAccount$" "$work/A.heard" && grep -q "^acct Login$" "$work/A.heard" || {
    echo "AccountWindow: FAILED: run A sent no account or no login"
    exit 1
  }
  # The account as typed: name, persona and e-mail; the password kept as a
  # salted hash only.
  read -r name salt hash _ persona _ email <"$work/service/accounts.txt"
  [[ "$name $persona $email" == "zed zed zed@ex.org" &&
    "$hash" == "$(printf '%s' "${salt}secret" | sha256sum | cut -d' ' -f1)" ]] || {
    echo "AccountWindow: FAILED: the service recorded another account: $(cat "$work/service/accounts.txt")"
    exit 1
  }
  no_password A
  account_run B AccountLoginKeys.txt 5300
  expect_stages B "login selection, login form, logged in"
  if ! grep -q "^acct Login$" "$work/B.heard" || grep -q "refused" "$work/B.heard"; then
    echo "AccountWindow: FAILED: run B's login was not taken"
    exit 1
  fi
  # Made first, then saved again after the login: the saved profile holds
  # the account's name and not its password.
  grep -qE "^tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save ALIAS_Player One 1 0;" "$work/B.log" || {
    echo "AccountWindow: FAILED: run B did not make the profile and save it again after the login"
    exit 1
  }
  profile="$work/documents/Tarmac/ALIAS_Player One/ALIAS_Player One"
  if ! grep -qa "zed" "$profile" || grep -qa "secret" "$profile"; then
    echo "AccountWindow: FAILED: the saved profile does not hold the account's name alone"
    exit 1
  fi
  no_password B
  account_run C AccountStoredLoginKeys.txt 3400 keep
  expect_stages C "logged in"
  if grep -qE "^tarmac: reached .*login form" "$work/C.log"; then
    echo "AccountWindow: FAILED: run C asked for the name and password again"
    exit 1
  fi
  grep -qE "^tarmac: memcard load ALIAS_Player One 1 0;" "$work/C.log" || {
    echo "AccountWindow: FAILED: run C did not load the saved profile"
    exit 1
  }
  if ! grep -q "^acct Login$" "$work/C.heard" || grep -q "refused" "$work/C.heard"; then
    echo "AccountWindow: FAILED: run C's stored login was not taken"
    exit 1
  fi
  no_password C
  echo "the account made by keys logged in; typed in again with automatic login and saved, it logged in by itself at the start after"
else
  echo "usage: AccountWindow.sh create WORK MKDATA PROGRAM SERVICE KEYDIR [EMULATOR...]" >&2
  exit 2
fi
