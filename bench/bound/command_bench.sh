#!/bin/bash
# vrn-measure against the lower bound (bench/bound/lower_bound) at the same
# thread count, plain and --leaves, over a folder of scans; whole processes,
# runs of the three commands interleaved, medians quoted.
#
#   bench/bound/command_bench.sh BUILD_DIR [SCANS_FOLDER] [ROUNDS] [JOBS...]
#
# Without SCANS_FOLDER, 16 scans of 1502 x 6000 are written to a temporary
# folder. JOBS defaults to 1 2 4 8 and the machine's core count. Prints one
# row a job count: the median wall seconds of each command, vrn-measure as a
# multiple of the bound, the speed-up over one job of each, and vrn-measure's
# minor page faults and peak memory (by /usr/bin/time). Pin with taskset to
# simulate fewer cores: taskset -c 0,1 bench/bound/command_bench.sh ... 1 2
set -euo pipefail

build=${1:?usage: command_bench.sh BUILD_DIR [SCANS_FOLDER] [ROUNDS] [JOBS...]}
scans=${2:-}
rounds=${3:-7}
shift $(($# < 3 ? $# : 3))
cores=$(nproc)
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 2 4 8 "$cores")

measure=$build/cli/vrn-measure
bound=$build/bench/bound/lower_bound
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$scans" ]; then
  scans=$work/scans
  "$build/bench/bound/make_bench_scans" "$scans" 16
fi
files=("$scans"/*.bmp)

source "$(dirname "$0")/timing.sh"

cat "${files[@]}" >/dev/null  # into the page cache
for j in "${jobs[@]}"; do
  run warm "$measure" --jobs "$j" "${files[@]}"
  for ((r = 0; r < rounds; ++r)); do
    run "bound-$j" "$bound" --threads "$j" "${files[@]}"
    run "plain-$j" "$measure" --jobs "$j" "${files[@]}"
    run "leaves-$j" "$measure" --jobs "$j" --leaves "${files[@]}"
  done
done

echo "${#files[@]} files in $scans, $cores cores, $rounds interleaved rounds; times in ms (medians)"
echo
echo "| jobs | bound | plain | plain / bound | leaves | leaves / bound | speed-up bound | speed-up plain | speed-up leaves | faults plain | faults leaves | peak KiB plain | peak KiB leaves |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
b1=$(median "bound-${jobs[0]}" 1)
p1=$(median "plain-${jobs[0]}" 1)
l1=$(median "leaves-${jobs[0]}" 1)
for j in "${jobs[@]}"; do
  b=$(median "bound-$j" 1)
  p=$(median "plain-$j" 1)
  l=$(median "leaves-$j" 1)
  awk -v j="$j" -v b="$b" -v p="$p" -v l="$l" -v b1="$b1" -v p1="$p1" -v l1="$l1" \
    -v fp="$(median "plain-$j" 2)" -v fl="$(median "leaves-$j" 2)" \
    -v mp="$(median "plain-$j" 3)" -v ml="$(median "leaves-$j" 3)" \
    'BEGIN { printf "| %s | %.1f | %.1f | %.2f | %.1f | %.2f | %.2f | %.2f | %.2f | %d | %d | %d | %d |\n",
             j, b / 1000, p / 1000, p / b, l / 1000, l / b, b1 / b, p1 / p, l1 / l, fp, fl, mp, ml }'
done
