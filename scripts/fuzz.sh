#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset fuzz) and runs each one over its seed corpus
# (fuzz/corpus/<harness>, regression seeds included) and then on new inputs, bounded.
#   SKYVANE_FUZZ_RUNS=N     inputs per harness, seeds included (default 3000)
#   SKYVANE_FUZZ_SECONDS=S  time limit per harness (default 60)
#   SKYVANE_JOBS=N          parallel build jobs, and harnesses run side by side
# A harness that finds a fault fails the step; its input is kept in build/fuzz/findings/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${SKYVANE_JOBS:-$(nproc)}
runs=${SKYVANE_FUZZ_RUNS:-3000}
seconds=${SKYVANE_FUZZ_SECONDS:-60}

echo "=== preset fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# The harnesses write their files below TMPDIR: memory is far quicker than a disk for that.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
status=0
count=0
# One harness over its seeds, then new inputs; its report goes to $work/<harness>.report.
run_harness() {
  local exe=$1 name seeds
  name=$(basename "$exe")
  seeds=fuzz/corpus/$name
  exec >"$work/$name.report" 2>&1
  if [ ! -d "$seeds" ]; then
    echo "[FAIL] $name: no seed corpus in $seeds"
    return 1
  fi
  mkdir -p "$work/$name"
  # New inputs go to the first folder, so the seeds in the repository stay as they are.
  if "$exe" -runs="$runs" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    coverage=$(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -1)
    echo "[ ok ] $name: ${executed:-?} inputs, $coverage"
    return 0
  fi
  echo "[FAIL] $name:"
  tail -n 60 "$work/$name.log"
  mkdir -p "$findings"
  for artifact in "$work/$name"-*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "$findings/"
    echo "       input kept in $findings/$(basename "$artifact")"
  done
  return 1
}
# The harnesses run side by side, as many as there are build jobs; reports print in order.
harnesses=()
for exe in build/fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] && harnesses+=("$exe")
done
count=${#harnesses[@]}
pids=()
for i in "${!harnesses[@]}"; do
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
  run_harness "${harnesses[$i]}" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
for exe in "${harnesses[@]}"; do
  cat "$work/$(basename "$exe").report"
done
if [ "$count" -eq 0 ]; then
  echo "[FAIL] no harness was built"
  status=1
fi
exit $status
