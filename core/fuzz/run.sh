#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD_DIR (the asan preset builds them:
# build/asan/core/fuzz).
#
#   run.sh smoke BUILD_DIR            a fixed number of executions per target,
#                                     from the seed corpus; part of ./test.sh
#   run.sh long BUILD_DIR [SECONDS]   each target for SECONDS (default 600)
#                                     on JOBS workers (default: all cores),
#                                     keeping what it finds in
#                                     BUILD_DIR/corpus/TARGET; prints the
#                                     executions and edges reached
#
# Any crash, leak or oracle failure stops the run with a non-zero status and
# leaves the input as BUILD_DIR/crash-* (reproduce: BUILD_DIR/fuzz_T FILE).
set -euo pipefail

mode=${1:?usage: run.sh smoke|long BUILD_DIR [SECONDS]}
build=$(cd "${2:?usage: run.sh smoke|long BUILD_DIR [SECONDS]}" && pwd)
seconds=${3:-600}
here=$(cd "$(dirname "$0")" && pwd)

export CARGO_PKG_NAME=toolgate-tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# target:executions in the smoke run:max_len:seed corpus. The seeds of
# bytes and alloc are the inputs of the unit-test tables (make_corpus.py);
# selector's inputs are generator choices and need none.
targets=(bytes:20000:4096:bytes selector:20000:512: alloc:2000:256:bytes)

# One target: smoke (fixed executions, seed 1) or long (SECONDS, JOBS workers).
fuzz_one() {
  local name=$1 runs=$2 max_len=$3 seed_dir=$4
  local bin=$build/fuzz_$name seeds=()
  [ -n "$seed_dir" ] && seeds=("$here/corpus/$seed_dir")
  case $mode in
    smoke)
      local work
      work=$(mktemp -d)
      local start=$SECONDS
      if ! "$bin" -runs="$runs" -seed=1 -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$build/crash-$name-" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
        cat "$work/log"
        echo "fuzz smoke: $name FAILED"
        rm -rf "$work"
        return 1
      fi
      echo "fuzz smoke: $name ok, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log" | grep -o '[0-9]*$') executions, $(grep -o 'cov: [0-9]*' "$work/log" | tail -1 | grep -o '[0-9]*') edges, $((SECONDS - start)) s"
      rm -rf "$work"
      ;;
    long)
      local corpus=$build/corpus/$name logs=$build/logs-$name
      mkdir -p "$corpus" "$logs"
      rm -f "$logs"/fuzz-*.log
      # Each worker writes fuzz-N.log into the current directory.
      (cd "$logs" && "$bin" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/crash-$name-" \
        "$corpus" "${seeds[@]}" >/dev/null 2>&1) || true
      local execs edges crashes
      execs=$(cat "$logs"/fuzz-*.log | grep -o 'stat::number_of_executed_units: [0-9]*' | awk '{s+=$2} END {print s+0}')
      edges=$(cat "$logs"/fuzz-*.log | grep -o 'cov: [0-9]*' | awk '{if ($2>m) m=$2} END {print m+0}')
      crashes=$(find "$build" -maxdepth 1 -name "crash-$name-*" | wc -l)
      echo "fuzz long: $name, $jobs workers x $seconds s: $execs executions, $edges edges, $crashes crashes"
      [ "$crashes" -eq 0 ]
      ;;
    *) echo "unknown mode $mode" >&2; return 2 ;;
  esac
}

jobs=${JOBS:-$(nproc)}
status=0
if [ "$mode" = smoke ]; then
  # The targets run side by side; each prints its line when done.
  pids=()
  for spec in "${targets[@]}"; do
    IFS=: read -r name runs max_len seed_dir <<<"$spec"
    fuzz_one "$name" "$runs" "$max_len" "$seed_dir" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
else
  for spec in "${targets[@]}"; do
    IFS=: read -r name runs max_len seed_dir <<<"$spec"
    fuzz_one "$name" "$runs" "$max_len" "$seed_dir" || status=1
  done
fi
exit $status
