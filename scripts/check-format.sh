#!/usr/bin/env bash
# Every tracked C and C++ file as clang-format (the repository's .clang-format) leaves it.
# Prints the files that differ and fails when there is any; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing" >&2; exit 2; }
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# --dry-run names every place that differs, "FILE:LINE:COLUMN: warning: ...", on stderr.
if ! git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' |
    xargs -0 -r -n 64 clang-format --style=file --dry-run 2>"$report"; then
  cat "$report" >&2
  echo "check-format: clang-format failed" >&2
  exit 2
fi
mapfile -t differ < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: .*\[-Wclang-format-violations\]$/\1/p' "$report" | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  echo "check-format: ${#differ[@]} file(s) differ from clang-format's layout:"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "check-format: every C and C++ file is clang-format clean"
