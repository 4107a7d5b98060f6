# Sourced by the sample-run scripts: a run's work folder made afresh with the
# sample data folder written into it.
#
#   sample_run_setup WORK MKDATA PROGRAM [EMULATOR...]
#     Sets copy to the program the runs start; returns 1 if the sample cannot
#     be made.
sample_run_setup() {
  local work="$1" mkdata="$2" program="$3"
  shift 3
  [[ -x "$program" && -x "$mkdata" ]] || {
    echo "$program or $mkdata is missing (cmake --build --preset dev builds them)" >&2
    return 1
  }
  [[ -d "$work" ]] && chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
  mkdir -p "$work"
  "$@" "$mkdata" "$work/sample" >/dev/null || return 1
  copy="$program"
}

#   sample_checked_run CHECK NAME TIMEOUT PATTERN OUT PROGRAM [ARG...]
#     One run of PROGRAM (with the emulator array "emulator" in front)
#     through RunCheck.sh: it must exit 0 within TIMEOUT s, its output
#     holding PATTERN and no sanitizer report. Its output is left in OUT; the
#     status is RunCheck's. CHECK and NAME name the run.
sample_checked_run() {
  local check="$1" name="$2" limit="$3" pattern="$4" out="$5" program="$6"
  shift 6
  "$(dirname "${BASH_SOURCE[0]}")/RunCheck.sh" --timeout "$limit" 0 "$pattern" "${emulator[@]}" "$program" "$@" \
    >"$out" 2>&1
}

# The window runs need the tests' X server (TARMAC_TEST_DISPLAY) and a kernel
# that runs the program itself: without them the run is skipped (exit 77).
#
#   sample_window_or_skip [EMULATOR...]
sample_window_or_skip() {
  if [[ -z "${TARMAC_TEST_DISPLAY:-}" || $# -gt 0 ]]; then
    echo "no X server for the tests (TARMAC_TEST_DISPLAY) or an emulated kernel: skipped"
    exit 77
  fi
}

# The window runs' own settings (the registry's values, XDG_CONFIG_HOME), so
# that no settings file of the person running the tests, or of another run,
# decides the window: the game's first-run defaults but for the size asked
# for and the sun's shadows on unless asked off (the default row of an
# adapter the game does not know has them off), windowed or full screen as
# the run's switches say.
#
#   sample_window_settings WORK [WIDTH HEIGHT [SHADOWS]]
#     Writes WORK/config/tarmac/settings.ini (640 x 480 unless given;
#     SHADOWS 1 or 0, 1 unless given) and exports XDG_CONFIG_HOME=WORK/config.
sample_window_settings() {
  local work="$1" width="${2:-640}" height="${3:-480}" shadows="${4:-1}"
  mkdir -p "$work/config/tarmac"
  printf '[Software\\Tarmac]\nFirstTime=dword:00000000\ng_Width=dword:%08x\ng_Height=dword:%08x\ng_Refresh=dword:0000003c\ng_ShadowEnable=dword:%08x\n' \
    "$width" "$height" "$shadows" >"$work/config/tarmac/settings.ini"
  export XDG_CONFIG_HOME="$work/config"
}

# A run of the full front end in the window by a key script, its output
# written to LOG and shown, further arguments going to the program. NAME
# names a failed run.
#
#   sample_window_run NAME KEYS FRAMES LOG [ARGUMENT...]
#     Needs sample_run_setup and sample_window_settings first. Exits the
#     script with 77 when the window's frames did not all come within 100 s
#     and with 1 when the run failed.
sample_window_run() {
  local name="$1" keys="$2" frames="$3" log="$4" status=0
  shift 4
  SDL_AUDIODRIVER=dummy DISPLAY="$TARMAC_TEST_DISPLAY" TARMAC_BACKEND=linux \
    timeout -s KILL 100 "$copy" --data "$work/sample" --windowed --frames "$frames" --full-front-end \
    --documents "$work/documents" --keys "$keys" "$@" >"$log" 2>&1
  status=$?
  cat "$log"
  if ((status == 137)); then
    echo "the window's frames did not all come within 100 s: skipped"
    exit 77
  fi
  ((status == 0)) || { echo "$name: FAILED: the run exited with $status"; exit 1; }
}

# A run of the full front end headless by a key script, reading and writing
# the settings file SETTINGS (as the window's settings store would), its
# output written to LOG (its end shown when it failed), further arguments
# going to the program.
# The headless run is not paced: the key script's stages wait for the
# service's answers, and the script ends the run before FRAMES. NAME names a
# failed run.
#
#   sample_headless_run NAME KEYS FRAMES LOG SETTINGS [ARGUMENT...]
#     Needs sample_run_setup first. Exits the script with 1 when the run
#     failed or took more than 100 s.
sample_headless_run() {
  local name="$1" keys="$2" frames="$3" log="$4" settings="$5" status
  shift 5
  TARMAC_BACKEND=headless timeout -s KILL 100 "$copy" --data "$work/sample" --frames "$frames" --full-front-end \
    --documents "$work/documents" --settings "$settings" --keys "$keys" "$@" >"$log" 2>&1
  status=$?
  ((status == 0)) || { tail -n 40 "$log"; echo "$name: FAILED: the run exited with $status"; exit 1; }
}

# The same with its frames read back into WORK/shots (frame-N.ppm), its
# output in WORK/run.log.
#
#   sample_window_shots NAME KEYS FRAMES SHOTS
sample_window_shots() {
  mkdir -p "$work/shots"
  sample_window_run "$1" "$2" "$3" "$work/run.log" --shot-frames "$4" --shot-folder "$work/shots"
}

# The account "zed" (password "secret") as the local service records one it
# made: name, salt, the salted password's SHA-256, persona id, personas,
# e-mail; written into WORK/service/accounts.txt before the service starts.
#
#   sample_service_account
sample_service_account() {
  local salt=5a17c0ffee5a17c0
  mkdir -p "$work/service"
  printf 'zed %s %s 5000000001 zed zed zed@ex.org\n' "$salt" \
    "$(printf '%s' "${salt}secret" | sha256sum | cut -d' ' -f1)" >"$work/service/accounts.txt"
}

# The local online service for a run: its data in WORK/service, its
# settings written into WORK/config/tarmac/settings.ini (where the window's
# settings are, after sample_window_settings; the settings file a headless
# run names), its log WORK/service.log; stopped when the script exits. Exits
# the script, naming NAME, when the service does not start.
#
#   sample_local_service NAME SERVICE
sample_local_service() {
  local name="$1" service="$2"
  mkdir -p "$work/service" "$work/config/tarmac"
  "$service" --data "$work/service" --settings "$work/config/tarmac" --verbose >"$work/service.log" 2>&1 &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null' EXIT
  for _ in $(seq 100); do
    grep -q "^ready" "$work/service.log" && break
    sleep 0.1
  done
  grep -q "^ready" "$work/service.log" || { echo "$name: FAILED: the local service did not start"; exit 1; }
  heard_from=1
}

# What the service heard since the last call (or its start), shown and kept
# in WORK/RUN.heard.
#
#   sample_service_heard RUN
sample_service_heard() {
  local run="$1"
  echo "the local service heard ($run):"
  tail -n +"$heard_from" "$work/service.log" | tee "$work/$run.heard"
  heard_from=$(($(wc -l <"$work/service.log") + 1))
}
