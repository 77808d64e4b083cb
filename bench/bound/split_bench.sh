#!/bin/bash
# vrn-measure --leaves --split-touching against --leaves alone: whole
# processes, runs of the two interleaved, medians quoted, on 16 scans of
# 1502 x 6000 whose leaves lie apart and on 16 whose leaves are joined by
# bars (make_bench_scans --touching), so that every scan's leaf is split.
#
#   bench/bound/split_bench.sh BUILD_DIR [ROUNDS] [JOBS...]
#
# JOBS defaults to 1 and the machine's core count. Pin with taskset to
# simulate fewer cores: taskset -c 0,1 bench/bound/split_bench.sh ... 7 1 2
set -euo pipefail

build=${1:?usage: split_bench.sh BUILD_DIR [ROUNDS] [JOBS...]}
rounds=${2:-7}
shift $(($# < 2 ? $# : 2))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 "$(nproc)")

measure=$build/cli/vrn-measure
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bound/make_bench_scans" "$work/apart" 16
"$build/bench/bound/make_bench_scans" --touching "$work/touching" 16

# One run's wall microseconds appended to $work/NAME.
run() {
  local name=$1 start end
  shift
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$work/$name"
}
median() { sort -n "$work/$1" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

echo "| scans | jobs | --leaves ms | --split-touching ms | split / leaves |"
echo "|---|---|---|---|---|"
for scans in apart touching; do
  files=("$work/$scans"/*.bmp)
  cat "${files[@]}" >/dev/null  # into the page cache
  for j in "${jobs[@]}"; do
    run warm "$measure" --jobs "$j" --leaves --split-touching "${files[@]}"
    for ((r = 0; r < rounds; ++r)); do
      run "leaves-$scans-$j" "$measure" --jobs "$j" --leaves "${files[@]}"
      run "split-$scans-$j" "$measure" --jobs "$j" --leaves --split-touching "${files[@]}"
    done
    awk -v s="$scans" -v j="$j" -v l="$(median "leaves-$scans-$j")" -v p="$(median "split-$scans-$j")" \
      'BEGIN { printf "| %s | %s | %.1f | %.1f | %.2f |\n", s, j, l / 1000, p / 1000, p / l }'
  done
done
