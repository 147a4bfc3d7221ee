#!/usr/bin/env bash
# Installs what is needed, builds every preset and runs the whole test suite.
#   SKYVANE_SANITIZERS="asan tsan"  presets that also run (tests labelled asan / tsan)
#   SKYVANE_JOBS=N                  parallel build jobs (default: the number of cores)
#   SKYVANE_TEST_JOBS=N             parallel tests (default: twice the build jobs; most tests
#                                   wait on peers, X servers and time-outs rather than compute)
#   SKYVANE_FUZZ=0                  skips the bounded fuzzing step (scripts/fuzz.sh)
# Tests that need root (network namespaces, other users, the programs end to end) skip without
# it; the end prints how many tests were skipped and why.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
jobs=${SKYVANE_JOBS:-$(nproc)}
test_jobs=${SKYVANE_TEST_JOBS:-$((jobs * 2))}
sanitizers=${SKYVANE_SANITIZERS-asan tsan}
status=0
junits=()

# Builds a preset (all targets, or only those given) and runs its tests matching the ctest
# arguments.
run_preset() {
  local preset=$1 targets=$2; shift 2
  echo "=== preset $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  if [ -n "$targets" ]; then
    # shellcheck disable=SC2086
    cmake --build --preset "$preset" -j "$jobs" --target $targets
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
  echo "=== preset $preset: test $*"
  local junit="$top/build/$preset/Testing/junit.xml"
  rm -f "$junit"
  ctest --preset "$preset" -j "$test_jobs" --output-junit "$junit" "$@" || status=1
  junits+=("$preset=$junit")
}

# The test programs that hold tests with a label, as the default build lists them.
targets_with_label() {
  ctest --test-dir build/default -N -L "^$1\$" --show-only=json-v1 |
    jq -r '.tests[].command[0] // empty' | xargs -r -n1 basename | sort -u | tr '\n' ' '
}

run_preset default ""
for s in $sanitizers; do
  targets=$(targets_with_label "$s")
  if [ -z "$targets" ]; then
    echo "=== preset $s: no tests labelled $s"
    continue
  fi
  run_preset "$s" "$targets" -L "^$s\$"
done
# Every parser of outside input under libFuzzer, a few thousand inputs each.
if [ "${SKYVANE_FUZZ:-1}" != 0 ]; then
  bash scripts/fuzz.sh || status=1
fi
python3 scripts/lib/skip-summary.py "${junits[@]}"
# The failed tests last, with the end of each one's output, so a log's tail tells what failed.
python3 scripts/lib/failed-summary.py "${junits[@]}"
exit $status
