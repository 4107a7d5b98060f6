#!/usr/bin/env bash
# The garage's work saved and found again at the next start, headless, on
# one documents folder:
#
#   A  a new career customises its car in the garage (GarageKeys.txt) and
#      the career is saved on leaving it;
#   B  the next start loads the profile and the career (SaveLoadKeys.txt),
#      the career map comes up, and the garage icon opens the car list
#      without the tutorial: the car's blueprint and the cash are the ones
#      run A left (GarageAgainKeys.txt).
#
#   GarageRuns.sh WORK MKDATA PROGRAM KEYDIR [EMULATOR...]
set -uo pipefail
work="$1" mkdata="$2" program="$3" keys="$4"
shift 4
emulator=("$@")
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/SampleRun.sh"
export TARMAC_BACKEND=headless
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1
documents="$work/documents"

# One run: its letter, its keys, its frames and a pattern its output must
# hold; the output is left in $work/run-<letter>.txt. A run that met another
# game's copy starts again.
run() {
  local name="$1" keyfile="$2" frames="$3" pattern="$4" status
  sample_checked_run garage "$name" 110 "$pattern" "$work/run-$name.txt" "$program" \
    --data "$work/sample" --frames "$frames" --summary --full-front-end --documents "$documents" --keys "$keyfile"
  status=$?
  printf '== run %s\n' "$name"
  grep -a '^RunCheck\|^tarmac: \(reached\|movies\|memcard\|garage\)' "$work/run-$name.txt"
  ((status == 0)) || exit 1
}

# The blueprint and the cash of a run's garage line.
blueprint() { grep -a -o '; blueprint .*' "$work/run-$1.txt" | head -n 1; }

# A: customised, finished and saved on leaving: the screens it went
# through and the summary's garage line.
run A "$keys/GarageKeys.txt" 16023 \
  "career map, garage.*Tutorial03_Customization \(3 pictures, [0-9]+ ms of sound\).*tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save CAREER_01 1 0, save CAREER_01 1 0..*tarmac: garage screens FECarsBlueprints\.fng FECustomizationMenu\.fng FECustomizePart_LIST\.fng FeCustomization_TUNING\.fng FEPaint\.fng FEVinylSelect\.fng FeVinylModify\.fng FEVinylsLayerList\.fng FE_Morphsmith\.fng. blueprint kit 2 0, paint 59332F30, layers 1, tuning 0\.20, engine -1, suspension 1, hood fitted 0\.10. cash 3400"
edited="$(blueprint A)"

# B: loaded at the next start and the garage opened on the same car.
cat "$keys/SaveLoadKeys.txt" "$keys/GarageAgainKeys.txt" >"$work/keys-B.txt"
run B "$work/keys-B.txt" 3300 \
  "career map, garage.*tarmac: memcard load ALIAS_Player One 1 0, load CAREER_01 1 0; profile Player One; in sync 1 1.*tarmac: garage screens "
if grep -aq "Tutorial03_Customization" "$work/run-B.txt"; then
  echo "GarageRuns: FAILED: run B played the customisation tutorial again" >&2
  exit 1
fi
found="$(blueprint B)"
[[ -n "$edited" && "$found" == "$edited" ]] || {
  echo "GarageRuns: FAILED: run B found \"$found\", run A left \"$edited\"" >&2
  exit 1
}
echo "GarageRuns: the garage's blueprint and cash found again (${edited#; })"
