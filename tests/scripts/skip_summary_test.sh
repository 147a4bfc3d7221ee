#!/usr/bin/env bash
# scripts/lib/skip-summary.py and failed-summary.py over the JUnit file a real ctest run
# writes: script tests that exit 77 after a "SKIP: <reason>" line, one without a reason, a
# GoogleTest test skipped with a message (its output as GoogleTest prints it, skipped as
# gtest_discover_tests has CTest see it), and a passed and a failed test that are not counted
# as skipped; the failed one alone is named by the failure summary, with its output's end.
#   skip_summary_test.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
foreach(n 1 2)
  add_test(NAME root_${n} COMMAND sh -c "echo '[ ok ] a check'; echo 'SKIP: needs root to make namespaces'; exit 77")
endforeach()
add_test(NAME silent COMMAND sh -c "echo starting; exit 77")
set_tests_properties(root_1 root_2 silent PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME gtest COMMAND printf "%s\n" "[ RUN      ] Icmp.Echo"
  "icmp_test.cpp:41: Skipped" "no ICMP socket here, errno 13" "" "[  SKIPPED ] Icmp.Echo (0 ms)")
set_tests_properties(gtest PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME passed COMMAND sh -c "echo 'SKIP: not skipped'; exit 0")
add_test(NAME failed COMMAND sh -c "echo 'SKIP: not skipped'; exit 77")
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null || exit 1
ctest --test-dir "$work/build" --output-junit "$work/junit.xml" >/dev/null 2>&1
python3 "$source/scripts/lib/skip-summary.py" "default=$work/junit.xml" "asan=$work/missing.xml" \
  >"$work/summary" || exit 1
cat >"$work/expected" <<'TEXT'
=== skipped tests: 4
      2  [default] needs root to make namespaces
      1  [default] no ICMP socket here, errno 13
      1  [default] no reason given
TEXT
diff -u "$work/expected" "$work/summary" && echo "[ ok ] the summary gives each skipped test's reason"
[ $? -eq 0 ] || exit 1
python3 "$source/scripts/lib/failed-summary.py" --lines 1 "default=$work/junit.xml" \
  "asan=$work/missing.xml" >"$work/failed" || exit 1
cat >"$work/expected" <<'TEXT'
=== failed tests: 1
  [default] failed
--- [default] failed: the last 1 lines of its output
  | SKIP: not skipped
TEXT
diff -u "$work/expected" "$work/failed" && echo "[ ok ] the failure summary names the failed test alone"
