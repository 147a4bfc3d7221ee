#!/usr/bin/env bash
# Installs what is needed, builds every preset and runs the whole test suite.
#   SKYVANE_SANITIZERS="asan tsan"  presets that also run (tests labelled asan / tsan)
#   SKYVANE_JOBS=N                  parallel build and test jobs
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
jobs=${SKYVANE_JOBS:-$(nproc)}
sanitizers=${SKYVANE_SANITIZERS-asan tsan}
status=0

run_preset() {
  local preset=$1; shift
  echo "=== preset $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== preset $preset: test $*"
  ctest --preset "$preset" -j "$jobs" "$@" || status=1
}

run_preset default
for s in $sanitizers; do
  run_preset "$s" -L "^$s\$"
done
exit $status
