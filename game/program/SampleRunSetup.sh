# Sourced by the checks that run the program more than once on one sample
# folder (SaveRuns.sh, GarageRuns.sh). setup_sample_work NAME PRESET, with
# work, mkdata, program and the emulator array set: runs headless, checks
# that the program and tarmac-mkdata exist (NAME names the check in its
# message, PRESET the build that makes them), makes the work folder afresh
# with the sample data in it, and sets documents to its documents folder.
setup_sample_work() {
  export TARMAC_BACKEND=headless
  [[ -x "$program" && -x "$mkdata" ]] || {
    echo "$1: $program or $mkdata is missing (cmake --build --preset $2 builds them)" >&2
    exit 1
  }
  [[ -d "$work" ]] && chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work"
  mkdir -p "$work"
  "${emulator[@]}" "$mkdata" "$work/sample" >/dev/null || exit 1
  documents="$work/documents"
}
