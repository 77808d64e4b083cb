#!/bin/bash
# The table of the README's speed section: vrn-measure against its lower
# bound (bench/bound/lower_bound: for bitmaps a read and a histogram, for a
# decoded format, with --decode, one plain decode), the two commands of each row run in turn for ROUNDS
# rounds, their median wall times and the ratio of the medians; the last
# row holds --mark label against the same command without marks.
#
#   bench/bound/speed_table.sh BUILD_DIR [SCANS_FOLDER] [ROUNDS]
#
# The scans are written into SCANS_FOLDER (a temporary folder without it)
# where it lacks them: 16 bitmaps of 1502 x 6000, 64 such bitmaps with dust
# specks (about 25 k leaves in all) and 16 JPEG files of quality 90, about
# 2.2 GB. "Afresh": before each run its files are dropped from the page cache
# and read back into it. Pin to simulate fewer cores (nproc follows):
#   taskset -c 0,1 bench/bound/speed_table.sh build/release /tmp/scans
# The Python rows are bench/python/bench_vrn.py's.
set -euo pipefail

build=${1:?usage: speed_table.sh BUILD_DIR [SCANS_FOLDER] [ROUNDS]}
scans=${2:-}
rounds=${3:-11}
measure=$build/cli/vrn-measure
bound=$build/bench/bound/lower_bound
make=$build/bench/bound/make_bench_scans
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.sh"

[ -n "$scans" ] || scans=$work/scans
[ -d "$scans/bitmaps" ] || "$make" "$scans/bitmaps" 16
[ -d "$scans/specks" ] || "$make" --specks 520 "$scans/specks" 64
[ -d "$scans/jpeg" ] || "$make" --jpeg "$scans/jpeg" 16
bitmaps=("$scans"/bitmaps/*.bmp)
specks=("$scans"/specks/*.bmp)
jpegs=("$scans"/jpeg/*.jpg)
cores=$(nproc)

# Drops FILES from the page cache and reads them back into it.
recache() {
  for file in "$@"; do dd if="$file" iflag=nocache count=0 status=none; done
  cat "$@" >/dev/null
}

# row WORK TARGET AFRESH FILES_ARRAY REFERENCE_ARGS -- VRN_ARGS: REFERENCE_ARGS
# and VRN_ARGS are the two commands without their files, which both read.
row() {
  local label=$1 target=$2 afresh=$3
  local -n files=$4
  shift 4
  local reference=() vrn=()
  while [ "$1" != -- ]; do reference+=("$1"); shift; done
  shift
  vrn=("$@")
  rm -f "$work/reference" "$work/vrn"
  cat "${files[@]}" >/dev/null
  "${vrn[@]}" "${files[@]}" >/dev/null 2>&1 || true  # a warm-up
  for ((r = 0; r < rounds; ++r)); do
    [ "$afresh" = 0 ] || recache "${files[@]}"
    run_wall reference "${reference[@]}" "${files[@]}"
    [ "$afresh" = 0 ] || recache "${files[@]}"
    run_wall vrn "${vrn[@]}" "${files[@]}"
  done
  awk -v w="$label" -v t="$target" -v v="$(median vrn 1)" -v b="$(median reference 1)" \
    'BEGIN { printf "| %s | %.1f | %.1f | %.2f | %s |\n", w, v / 1000, b / 1000, v / b, t }'
}

# The label marks of one scan against the same command without marks; each
# run marks into a new folder, made and removed outside its time.
label_row() {
  local file=${bitmaps[0]}
  rm -f "$work/reference" "$work/vrn"
  for ((r = 0; r < rounds; ++r)); do
    run_wall reference "$measure" "$file"
    mkdir "$work/marks"
    run_wall vrn "$measure" --mark label --out "$work/marks" "$file"
    rm -rf "$work/marks"
  done
  awk -v v="$(median vrn 1)" -v b="$(median reference 1)" \
    'BEGIN { printf "| one bitmap, --mark label (bound: no marks) | %.1f | %.1f | %.2f | ≤ 2.5 |\n", v / 1000, b / 1000, v / b }'
}

echo "$cores cores, $rounds rounds a row, the two commands in turn; medians in ms"
echo
echo "| work | vrn-measure | bound | ratio | target |"
echo "|---|---|---|---|---|"
row "16 bitmaps, one job" "≤ 1.25" 0 bitmaps "$bound" --threads 1 -- "$measure" --jobs 1
row "16 bitmaps, one job, afresh" "≤ 1.25" 1 bitmaps "$bound" --threads 1 -- "$measure" --jobs 1
row "16 bitmaps, one job, --leaves" "≤ 1.5" 0 bitmaps "$bound" --threads 1 -- "$measure" --jobs 1 --leaves
row "16 bitmaps, all cores" "≤ 1.3" 0 bitmaps "$bound" --threads "$cores" -- "$measure"
row "64 bitmaps with specks, all cores, --leaves" "≤ 1.6" 0 specks "$bound" --threads "$cores" -- "$measure" --leaves
row "16 JPEG q90, all cores, --leaves (bound: one decode)" "≤ 1.3" 0 jpegs "$bound" --decode --threads "$cores" -- "$measure" --leaves
label_row
