# Sourced by the scripts whose tests or benchmarks draw in an X server.
#
#   start_test_display FIRST LAST
#     Without a display (neither DISPLAY nor TARMAC_TEST_DISPLAY set) and with
#     Xvfb installed, starts a virtual X server on the first free display
#     number from FIRST to LAST and exports TARMAC_TEST_DISPLAY for it; the
#     server is stopped when the script exits. Otherwise does nothing.
start_test_display() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${TARMAC_TEST_DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then
    return 0
  fi
  local n
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    test_display_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$test_display_pid" 2>/dev/null; then
      export TARMAC_TEST_DISPLAY=":$n"
      trap 'kill "$test_display_pid" 2>/dev/null || true' EXIT
      return 0
    fi
  done
  return 0
}
