#!/usr/bin/env bash
# One shard of a vrn-measure run per task of a Slurm job array.
#
#   sbatch --array=1-N measure-array.sbatch RESULTS [VRN-MEASURE OPTIONS] PATH...
#
# Task K of N measures the inputs at positions K, K+N, K+2N, ... of the
# inputs in their order (vrn-measure --shard K/N) into RESULTS/shard-K.out,
# complete or not at all, and once it is complete writes its companion
# RESULTS/shard-K.out.shard (K, N, the inputs, the options, the file's size
# and checksum); a task that fails or is killed leaves none. Every task must
# see the same inputs: give folders or a --files-from list on a shared file
# system. merge-shards RESULTS joins the shards into the table of one run, or
# refuses them. VRN_MEASURE names the command (default: vrn-measure on PATH).
#SBATCH --job-name=vrn-measure
#SBATCH --cpus-per-task=4
#SBATCH --output=vrn-measure-%A_%a.log
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=1-N $0 RESULTS [VRN-MEASURE OPTIONS] PATH..." >&2
  exit 2
fi
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "$0: submit as a job array: sbatch --array=1-N" >&2
  exit 2
fi
# N: the array's size, or VRN_SHARDS when single tasks of an array are
# submitted again (sbatch --array=7 --export=ALL,VRN_SHARDS=100 ...).
tasks=${VRN_SHARDS:-}
if [ -z "$tasks" ]; then
  if [ "${SLURM_ARRAY_TASK_MIN:-}" != 1 ] || [ "${SLURM_ARRAY_TASK_MAX:-}" != "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
    echo "$0: number the array from 1 without gaps (--array=1-N), or set VRN_SHARDS=N" >&2
    exit 2
  fi
  tasks=$SLURM_ARRAY_TASK_COUNT
fi
results=$1
shift
mkdir -p "$results"
task=$SLURM_ARRAY_TASK_ID
exec "${VRN_MEASURE:-vrn-measure}" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$task/$tasks" \
  --output "$results/shard-$task.out" "$@"
