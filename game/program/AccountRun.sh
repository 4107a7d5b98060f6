#!/usr/bin/env bash
# An online account made and used by keys against the local online service.
# The service answers by the real clock (a login ends some seconds after it
# is sent), so the key scripts wait for the stages its answers bring and end
# the run themselves once their keys are done.
#
#   create      In the game's window (its settings, where the service writes
#               its own, in the window's settings store):
#               A  AccountCreateKeys.txt, without a profile, so the main
#                  menu's first showing brings the PC login up: the account
#                  choice's second row (a new account), the terms accepted,
#                  the account form filled (name, password twice, e-mail,
#                  birth year, month and day, country) and sent: the service
#                  records the account and the player is logged in.
#   stored      Headless, the program reading and writing the settings file
#               the service wrote (--settings), so that what a run remembers
#               is there at the start after. The service knows the account
#               "zed" already.
#               B  AccountLoginKeys.txt: the first screen's login put off
#                  (Escape), a profile made and saved on the memory card
#                  first (making one resets the online record), then the
#                  online menu's quick match asks for the login again: the
#                  account choice's first row, the login form with the
#                  account's name and password and its automatic-login box
#                  left ticked; the service takes the login, the search is
#                  cancelled and the memory card's "save game" saves the
#                  profile again. The settings now keep the token the service
#                  issued for the account, never the password.
#               C  AccountStoredLoginKeys.txt, the start after, on B's saves:
#                  the start-up loads the profile and the main menu's first
#                  showing logs in with the stored token (no form); the
#                  service takes it.
#               C2 The same on a settings file from before, which kept the
#                  password itself in place of the token: the login goes with
#                  it once, and the file keeps the new token and no password.
#               The profile's file keeps the name, never the password.
#   filled      Headless as "stored"; the service knows the account "zed".
#               D  AccountLoginNoAutoKeys.txt: as B, with the automatic-login
#                  box unticked: the settings keep no password.
#               E  AccountFilledLoginKeys.txt, the start after, on D's saves:
#                  the start-up loads the profile and the main menu's first
#                  showing asks for the login: the login form comes filled
#                  in with the profile's name; the password typed, the
#                  service takes the login.
#   refused     Headless as "stored"; the service knows the account "zed".
#               F  AccountRefusedKeys.txt: the account form's name "zz" is
#                  refused by the service's rule; the service says why in
#                  its log and its answer, the form shows the reason, comes
#                  back with what was typed, and the name "ben" makes the
#                  account (the e-mail typed the first time kept) and logs
#                  in.
#               G  AccountTakenKeys.txt: the name "zed" is taken: the
#                  name-taken screen offers free names, the first of which
#                  makes the account and logs in.
#   No run's output nor the service's log shows the password.
#
#   AccountRun.sh MODE WORK MKDATA PROGRAM SERVICE KEYDIR [EMULATOR...]
#     Skipped (status 77) where the kernel needs an emulator for the program;
#     "create" also without an X server or when the window's frames stop
#     coming.
set -uo pipefail
mode="$1" work="$2" mkdata="$3" program="$4" service="$5" keys="$6"
shift 6
emulator=("$@")

if [[ "$mode" != create && "$mode" != stored && "$mode" != filled && "$mode" != refused ]]; then
  echo "usage: AccountRun.sh create|stored|filled|refused WORK MKDATA PROGRAM SERVICE KEYDIR [EMULATOR...]" >&2
  exit 2
fi

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
if [[ "$mode" == create ]]; then
  sample_window_or_skip "${emulator[@]}"
elif ((${#emulator[@]} > 0)); then
  echo "an emulated kernel: skipped"
  exit 77
fi
sample_run_setup "$work" "$mkdata" "$program" || exit 1
settings="$work/config/tarmac/settings.ini"
if [[ "$mode" == create ]]; then
  sample_window_settings "$work" 640 480
else
  sample_service_account
fi
sample_local_service AccountRun "$service"

# One run of the full front end by a key script (in the window for
# "create", else headless on the settings file), its summary printed; its
# output in WORK/NAME.log, what the service heard meanwhile in
# WORK/NAME.heard. FRAMES is the most it may take: the script ends it
# sooner. A fourth argument "keep" starts on the saves of the run before.
account_run() {
  local name="$1" keyfile="$2" frames="$3"
  [[ "${4:-}" == keep ]] || rm -rf "$work/documents"
  if [[ "$mode" == create ]]; then
    sample_window_run "AccountRun: run $name" "$keys/$keyfile" "$frames" "$work/$name.log" --summary --verbose
  else
    sample_headless_run "AccountRun: run $name" "$keys/$keyfile" "$frames" "$work/$name.log" "$settings" --summary --verbose
    cat "$work/$name.log"
  fi
  if grep -qE "(Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error:" "$work/$name.log"; then
    echo "AccountRun: FAILED: sanitizer report in run $name"
    exit 1
  fi
  sample_service_heard "$name"
}

# The run's stages (the summary's "reached" line) must hold these, in order.
expect_stages() {
  local name="$1" stages="$2"
  grep -qE "^tarmac: reached .*$stages" "$work/$name.log" || {
    echo "AccountRun: FAILED: run $name did not reach \"$stages\""
    exit 1
  }
}

# The service took the run's login and refused nothing.
login_taken() {
  local name="$1"
  if ! grep -q "^acct Login$" "$work/$name.heard" || grep -q "refused" "$work/$name.heard"; then
    echo "AccountRun: FAILED: run $name's login was not taken"
    exit 1
  fi
}

# The typed password shows nowhere in the clear.
no_password() {
  local name="$1"
  if grep -qi "secret" "$work/$name.log" "$work/$name.heard"; then
    echo "AccountRun: FAILED: run $name shows the password"
    exit 1
  fi
}

if [[ "$mode" == refused ]]; then
  account_run F AccountRefusedKeys.txt 40000
  expect_stages F "account form, login error, logged in"
  grep -q "^tarmac: dialogs .*That account name is not allowed\." "$work/F.log" &&
    grep -q "^acct AddAccount refused: Account.ScreenName not allowed$" "$work/F.heard" || {
    echo "AccountRun: FAILED: run F's refusal did not say that the name is not allowed"
    exit 1
  }
  grep -qE "^ben [0-9a-f]+ [0-9a-f]{64} [0-9]+ ben ben zed@ex\.org$" "$work/service/accounts.txt" || {
    echo "AccountRun: FAILED: the account put right is not the one recorded: $(cat "$work/service/accounts.txt")"
    exit 1
  }
  no_password F
  account_run G AccountTakenKeys.txt 40000
  expect_stages G "account form, name taken, logged in"
  grep -q "^acct AddAccount refused: the name zed is taken$" "$work/G.heard" &&
    grep -q "^acct SuggestScreenNames$" "$work/G.heard" || {
    echo "AccountRun: FAILED: run G's taken name brought no free names"
    exit 1
  }
  grep -qE "^zed_[^ ]+ .* zed@ex\.org$" "$work/service/accounts.txt" || {
    echo "AccountRun: FAILED: the free name chosen is not the account recorded: $(cat "$work/service/accounts.txt")"
    exit 1
  }
  no_password G
  echo "a refused name showed its reason and the form came back; a taken name offered free ones; both made the account"
  exit 0
fi
if [[ "$mode" == create ]]; then
  account_run A AccountCreateKeys.txt 4000
  expect_stages A "login selection, terms, account form, logged in"
  grep -q "^acct AddAccount$" "$work/A.heard" && grep -q "^acct Login$" "$work/A.heard" || {
    echo "AccountRun: FAILED: run A sent no account or no login"
    exit 1
  }
  # The account as typed: name, persona and e-mail; the password kept as a
  # salted hash only.
  read -r name salt hash _ persona _ email <"$work/service/accounts.txt"
  [[ "$name $persona $email" == "zed zed zed@ex.org" &&
    "$hash" == "$(printf '%s' "${salt}secret" | sha256sum | cut -d' ' -f1)" ]] || {
    echo "AccountRun: FAILED: the service recorded another account: $(cat "$work/service/accounts.txt")"
    exit 1
  }
  no_password A
  echo "the account made by keys was recorded and logged in"
else
  # B (or D): the profile made, the login typed, the profile saved again.
  typed=B keyfile=AccountLoginKeys.txt
  [[ "$mode" == filled ]] && typed=D keyfile=AccountLoginNoAutoKeys.txt
  account_run $typed $keyfile 40000
  expect_stages $typed "login selection, connecting again, login selection again, login form again, logged in"
  login_taken $typed
  # Made first, then saved again after the login: the saved profile holds
  # the account's name and not its password.
  grep -qE "^tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save ALIAS_Player One 1 0;" "$work/$typed.log" || {
    echo "AccountRun: FAILED: run $typed did not make the profile and save it again after the login"
    exit 1
  }
  profile="$work/documents/Tarmac/ALIAS_Player One/ALIAS_Player One"
  if ! grep -qa "zed" "$profile" || grep -qa "secret" "$profile"; then
    echo "AccountRun: FAILED: the saved profile does not hold the account's name alone"
    exit 1
  fi
  no_password $typed
fi
if [[ "$mode" == filled ]]; then
  # Without automatic login the password is not remembered.
  if grep -q "secret" "$settings"; then
    echo "AccountRun: FAILED: the settings keep the password with automatic login off"
    exit 1
  fi
  account_run E AccountFilledLoginKeys.txt 40000 keep
  expect_stages E "login form, login form filled in with zed, logged in"
  grep -qE "^tarmac: memcard load ALIAS_Player One 1 0[,;]" "$work/E.log" || {
    echo "AccountRun: FAILED: run E did not load the saved profile"
    exit 1
  }
  login_taken E
  no_password E
  echo "typed in with automatic login off and saved in the profile, the login form came filled in with its name at the start after"
elif [[ "$mode" == stored ]]; then
  # With automatic login the settings remember the service's token for the
  # next start, which logs in with it; never the password.
  remembered() {
    local name="$1"
    if grep -q "secret" "$settings" || grep -q "^AccountPassword=" "$settings" ||
      ! grep -qE "^AccountLoginToken=sz:[0-9a-f]{64}$" "$settings"; then
      echo "AccountRun: FAILED: after run $name the settings do not keep the token alone"
      grep -E "^Account" "$settings"
      exit 1
    fi
  }
  remembered B
  stored_start() {
    local name="$1"
    account_run "$name" AccountStoredLoginKeys.txt 40000 keep
    expect_stages "$name" "logged in"
    if grep -qE "^tarmac: reached .*login form" "$work/$name.log"; then
      echo "AccountRun: FAILED: run $name asked for the name and password again"
      exit 1
    fi
    grep -qE "^tarmac: memcard load ALIAS_Player One 1 0[,;]" "$work/$name.log" || {
      echo "AccountRun: FAILED: run $name did not load the saved profile"
      exit 1
    }
    login_taken "$name"
    no_password "$name"
  }
  stored_start C
  remembered C
  # A settings file from before: the password itself in place of the token.
  sed -i 's/^AccountLoginToken=.*/AccountPassword=sz:secret/' "$settings"
  stored_start C2
  remembered C2
  echo "typed in with automatic login and saved in the profile, the login went by itself at the start after; a remembered password from before went once and left its token in its place"
fi
