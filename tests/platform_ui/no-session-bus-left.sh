#!/usr/bin/env bash
# A Qt program started with no DBUS_SESSION_BUS_ADDRESS leaves no process behind: no bus
# started for it by dbus-launch, nothing else. Every process started for the row carries a mark
# in its environment (the row's work folder); once the row's program has ended, no process
# with the mark may be left.
#   no-session-bus-left.sh slidepress SLIDEPRESS
#       the program on a private Xvfb, until its window shows; then SIGTERM
#   no-session-bus-left.sh vandock VANDOCK
#       the program from a medium's Tools folder, until its folder chooser shows; then SIGTERM
#   no-session-bus-left.sh test PROGRAM [ARGUMENT...]
#       a screen-test program run to its end (it starts its own Xvfb); its own tests' results
#       are shown, not checked: its own entry checks them
# Prints [ ok ] / [FAIL] lines and exits non-zero when a check fails.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 slidepress|vandock|test PROGRAM [ARGUMENT...]" >&2; exit 2; }
row=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/skv-bus-XXXXXX")
mark="SKV_BUS_MARK=$work"
failures=0
xvfb=""
check() {
  if [ "$1" = 0 ]; then echo "[ ok ] $2"; else echo "[FAIL] $2"; failures=$((failures + 1)); fi
}
# The processes whose environment holds the mark, one "pid command line" a line.
marked() {
  local file pid
  for file in $(grep -lsa -- "$mark" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}
cleanup() {
  local pid _
  while read -r pid _; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  done < <(marked)
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/runtime" "$work/home" "$work/tmp"
chmod 700 "$work/runtime"
# No bus address, a runtime folder without the user's bus in it, and the mark.
run_env=(env -u DBUS_SESSION_BUS_ADDRESS "$mark" HOME="$work/home"
         XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
         LANG=C.UTF-8 LANGUAGE= LC_ALL=)

# start_display: a private Xvfb (without the mark); its number in $display.
start_display() {
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xvfb=$!
  local until=$((SECONDS + 20))
  until [ -s "$work/display" ] || [ "$SECONDS" -ge "$until" ]; do sleep 0.1; done
  display=":$(head -1 "$work/display")"
  [ "$display" != ":" ] || { echo "[FAIL] Xvfb did not start"; exit 1; }
}
# run_until_window PID: waits up to 60 s for a window of PID on the display, then ends PID.
run_until_window() {
  local pid=$1 shown=1 until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    if [ -n "$(DISPLAY=$display xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ]; then
      shown=0
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  check "$shown" "$row showed its window"
  sleep 1
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

case $row in
  slidepress)
    start_display
    "${run_env[@]}" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$1" >"$work/out.log" 2>&1 &
    run_until_window $!
    ;;
  vandock)
    start_display
    mkdir -p "$work/medium/Tools" "$work/medium/Skyvane"
    printf '#!/bin/sh\n' >"$work/medium/Skyvane/Skyvane"
    (cd "$work/medium/Tools" &&
      exec "${run_env[@]}" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$1" /SK /EN) >"$work/out.log" 2>&1 &
    run_until_window $!
    ;;
  test)
    # The row checks what the program leaves behind, so it needs the program to have run all
    # its tests to their end (GoogleTest's closing summary, exit status 0 or 1); whether those
    # tests passed is for the program's own entry to report, and is only shown here.
    "${run_env[@]}" "$@" >"$work/out.log" 2>&1
    status=$?
    ended=1
    if { [ "$status" = 0 ] || [ "$status" = 1 ]; } &&
      grep -Eq '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$work/out.log"; then
      ended=0
    fi
    check "$ended" "$(basename "$1") ran all its tests to their end (exit status $status)"
    if [ "$status" != 0 ]; then
      [ "$ended" = 0 ] && echo "[note] its own failures, for its own entry to report:"
      grep -E '^\[  FAILED  \]|Failure$' "$work/out.log" | head -20
      [ "$ended" = 0 ] || tail -20 "$work/out.log"
    fi
    ;;
  *)
    echo "no row $row" >&2
    exit 2
    ;;
esac

# A bus is never started for the program: one seen once it has ended is one too many, even
# if it would go with the display later.
first=$(marked)
buses=$(echo "$first" | grep -c 'dbus-daemon' || true)
# Other processes may take a while to end on a busy machine; what stays is there after 30 s.
left=$first
until=$((SECONDS + 30))
while [ "$SECONDS" -lt "$until" ]; do
  [ -z "$left" ] && break
  sleep 0.1
  left=$(marked)
done
[ -z "$left" ] && ok=0 || ok=1
check "$ok" "no process it started outlives it${left:+: $(echo "$left" | tr '\n' ';')}"
check "$([ "$buses" = 0 ] && echo 0 || echo 1)" "no dbus-daemon is left ($buses)"
exit $((failures > 0))
