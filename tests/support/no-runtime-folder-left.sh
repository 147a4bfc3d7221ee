#!/usr/bin/env bash
# Test programs started without XDG_RUNTIME_DIR leave nothing in the temporary folder (Qt
# would make runtime-<user> there, the sound client pulse-<id>). Each program runs its first
# test with XDG_RUNTIME_DIR unset and HOME and TMPDIR fresh folders (a home that already links a
# runtime folder would hide the fault); TMPDIR must be empty once it has ended.
#   no-runtime-folder-left.sh PROGRAM...
# Prints [ ok ] / [FAIL] lines and exits non-zero when a check fails.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/skv-runtime-left-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
for program in "$@"; do
  name=$(basename "$program")
  first=$("$program" --gtest_list_tests 2>/dev/null |
            awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1; exit }')
  if [ -z "$first" ]; then
    echo "[FAIL] $name lists no test"
    failures=$((failures + 1))
    continue
  fi
  tmp="$work/$name"
  mkdir -p "$tmp" "$work/$name.home"
  (cd "$(dirname "$program")" &&
    env -u XDG_RUNTIME_DIR HOME="$work/$name.home" TMPDIR="$tmp" "$program" \
      --gtest_filter="$first") >"$work/$name.log" 2>&1
  status=$?
  left=$(ls -A "$tmp" | tr '\n' ' ')
  # Only what is left counts here; the test's own result is its own row's.
  if [ -z "$left" ]; then
    echo "[ ok ] $name ($first, exit status $status) left nothing"
  else
    echo "[FAIL] $name ($first, exit status $status) left: $left"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
