#!/usr/bin/env bash
# A termination signal while Skyvane projects (root only): the real `skyvane` in a network
# namespace beside one projector (snmpd and the fake projector, tests/peers), on a private X
# server and pulseaudio. An address typed into the slot is projected; then SIGNAL reaches the
# program, which must disconnect first: the upload ends properly (end bytes, then DELETE),
# the program exits by itself within LIMIT seconds, and its one debug log is archived and ends
# with "Logging End !".
#   skyvane-signal.sh OUT_DIR SIGNAL [LIMIT]
# Prints [ ok ] / [FAIL] lines and exits non-zero when a check fails; 77 when not run as root.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
skyvane="${SKYVANE_BIN:-$top/build/default/app/skyvane/skyvane}"
[ $# -ge 2 ] || { echo "usage: $0 OUT_DIR SIGNAL [LIMIT]" >&2; exit 2; }
out=$1
signal=$2
limit=${3:-40}
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: skyvane-signal needs root (it makes network namespaces)"
  exit 77
fi
[ -x "$skyvane" ] || { echo "skyvane-signal: $skyvane is missing; build first" >&2; exit 1; }
[ -x "$bin/fake-projector/fake-projector" ] || { echo "skyvane-signal: build the fake projector first" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/config" "${out:?}/home" "$out"/pictures-* "$out"/snmpd-* "$out"/*.png
source "$top/scripts/lib/demo-lib.sh"

demo_start_xvfb "$out" 1024x768
demo_start_pulse "$out"
demo_pc_namespace "skvsg$$"
demo_projector 9 vintra Hall "" WXGA "$out"

demo_start_networkmanager "$out"
bus=$demo_bus

settings="$out/config/Tavex/Skyvane/settings"
mkdir -p "$settings"
# The debug log in the clear and unpacked, each line written at once.
cat >"$settings/applog_settings.json" <<'JSON'
{"log_compress":"false","log_encrypt":"false","log_level":"0","log_output":"2","log_size":"0"}
JSON

running() { kill -0 "$skyvane_pid" 2>/dev/null; }
requests() { grep -c "^$1 /service/projection" "$out/projector-9.log" || true; }
main_window_shown() { windows | awk '$6 == "Skyvane" {f = 1} END {exit !f}'; }
# An upload runs and the tool window stands against the right edge of the screen.
projecting() {
  [ "$(requests PUT)" -ge 1 ] && windows | awk -v r="$screen_width" '$2 + $4 == r {f = 1} END {exit !f}'
}
stopped() { ! running; }

mkdir -p "$out/home"
ip netns exec "$demo_pc" env XDG_CONFIG_HOME="$out/config" HOME="$out/home" LANGUAGE=en LC_ALL= \
  LANG=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS="$bus" DBUS_SESSION_BUS_ADDRESS="$bus" QT_QPA_PLATFORM=xcb \
  "$skyvane" >"$out/skyvane.log" 2>&1 &
skyvane_pid=$!
demo_track "$skyvane_pid"
screen_width=$(xdotool getdisplaygeometry | awk '{print $1}')

ok=1
wait_for 30 main_window_shown && ok=0
check "$ok" "skyvane shows its main window"
[ "$ok" = 0 ] || exit 1
main_window=$(windows | awk '$6 == "Skyvane" && !w {w = $1} END {print w}')
# The scale of its 96-dpi layout, once the window has the simple layout's size.
main_window_sized() { factor=$(layout_factor "$main_window" 400 248); }
ok=1
wait_for 20 main_window_sized && ok=0
check "$ok" "the main window has its size (scale ${factor:-?} of 400 x 248)"
[ "$ok" = 0 ] || exit 1
# A click on the body gives the window the keyboard; what is typed goes to the slot.
xdotool mousemove --window "$main_window" "$(awk -v f="$factor" 'BEGIN {printf "%d", 200 * f}')" \
  "$(awk -v f="$factor" 'BEGIN {printf "%d", 232 * f}')" click 1
xdotool type --delay 60 10.99.0.9
sleep 0.3
xdotool key Return
ok=1
wait_for 40 projecting && ok=0
check "$ok" "projecting to 10.99.0.9 (an upload runs, the tool window is shown)"
[ "$ok" = 0 ] || { import -window root "$out/not-projecting.png" || true; exit 1; }
sleep 2

echo "skyvane-signal: SIG$signal to $skyvane_pid"
started=$(date +%s)
kill -s "$signal" "$skyvane_pid"
ok=1
wait_for "$limit" stopped && ok=0
elapsed=$(($(date +%s) - started))
check "$ok" "SIG$signal: the program ended by itself after ${elapsed} s (bound $limit s)"
if [ "$ok" != 0 ]; then
  import -window root "$out/still-running.png" || true
  exit 1
fi
status=0
wait "$skyvane_pid" || status=$?
check "$status" "exit status $status"
[ "$(requests DELETE)" -ge 1 ] && ok=0 || ok=1
check "$ok" "the upload was closed with DELETE ($(requests DELETE))"

demo_stop
demo_check_projector 9 "$out"

logs=()
while IFS= read -r -d '' file; do logs+=("$file"); done \
  < <(find "$out/config/Tavex/Skyvane/log" -mindepth 2 -name '*.log' -print0)
[ "${#logs[@]}" = 1 ] && ok=0 || ok=1
check "$ok" "one debug log archived (${#logs[@]})"
if [ "${#logs[@]}" -ge 1 ]; then
  iconv -f UTF-16LE -t UTF-8 "${logs[0]}" | tr -d '\r\357\273\277' >"$out/skyvane-debug.log" || true
  last=$(grep -v '^$' "$out/skyvane-debug.log" | tail -n 1)
  [[ "$last" == *"Logging End !"* ]] && ok=0 || ok=1
  check "$ok" "the log ends with \"Logging End !\" (last line: $last)"
  grep -q "Signal [0-9]*: ending the session." "$out/skyvane-debug.log" && ok=0 || ok=1
  check "$ok" "the log notes the signal"
fi
[ ! -e "$out/config/Tavex/Skyvane/log/app.log" ] && ok=0 || ok=1
check "$ok" "no open log left behind"
exit "$failed"
