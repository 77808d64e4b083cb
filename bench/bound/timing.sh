# Whole-process timing for the command benchmarks, sourced by them: each run
# appends "wall-µs minor-faults peak-KiB" (run) or "wall-µs" (run_wall) to
# $work/NAME; median NAME COLUMN gives the median of a column. Needs $work,
# a folder of the caller's.

# One run of COMMAND..., its output thrown away.
run() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%R %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/time")" >>"$work/$name"
}

# One run of COMMAND..., its output thrown away, timed by the shell alone:
# no process but the command's own, for runs of a few milliseconds.
run_wall() {
  local name=$1
  shift
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/stderr" || true
  local end=$EPOCHREALTIME
  echo $(((${end/./} - ${start/./}))) >>"$work/$name"
}

# The median of column COLUMN of file NAME.
median() { sort -n -k"$2" "$work/$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'; }
