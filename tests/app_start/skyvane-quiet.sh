#!/usr/bin/env bash
# Skyvane projecting for a while, as a desktop starts it (root only: it makes network
# namespaces). The real `skyvane` in a network namespace beside one projector (snmpd and the
# fake projector, tests/peers), on a private X server and pulseaudio playing a tone, with a
# fresh home whose ~/.config does not exist yet and the usual file-mode mask 022.
#  1. While it projects for SECONDS (default 30), nothing reaches its standard output: no line
#     and no byte; at most a few lines before that.
#  2. What it made below the home is the user's own: ~/.config and every folder of
#     Tavex/Skyvane 0700, every file 0600 (settings, log settings, help, the archived log).
#  3. With tracing in a plain log and the history on, a second run's log holds the capture
#     library's lines as TRACE lines, and the files it wrote then (the history among them) are
#     0600 too.
#   skyvane-quiet.sh OUT_DIR [SECONDS]
# Prints [ ok ] / [FAIL] lines and exits non-zero when a check fails; 77 when not run as root.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
skyvane="${SKYVANE_BIN:-$top/build/default/app/skyvane/skyvane}"
[ $# -ge 1 ] || { echo "usage: $0 OUT_DIR [SECONDS]" >&2; exit 2; }
out=$1
seconds=${2:-30}
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: skyvane-quiet needs root (it makes network namespaces)"
  exit 77
fi
[ -x "$skyvane" ] || { echo "skyvane-quiet: $skyvane is missing; build first" >&2; exit 1; }
[ -x "$bin/fake-projector/fake-projector" ] || { echo "skyvane-quiet: build the fake projector first" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/home" "$out"/pictures-* "$out"/snmpd-* "$out"/*.png "$out"/run-*
source "$top/scripts/lib/demo-lib.sh"

demo_start_xvfb "$out" 1024x768
demo_start_pulse "$out"
demo_pc_namespace "skvq$$"
demo_projector 9 vintra Hall "" WXGA "$out"
demo_start_networkmanager "$out"
bus=$demo_bus

ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=$((seconds * 3 + 60))" \
  -ar 48000 -ac 2 "$out/tone.wav"
paplay -d nullsink "$out/tone.wav" >"$out/paplay.log" 2>&1 &
demo_track $!

home="$out/home"
mkdir -p "$home"
chmod 0755 "$home"
product="$home/.config/Tavex/Skyvane"

running() { kill -0 "$skyvane_pid" 2>/dev/null; }
stopped() { ! running; }
requests() { grep -c "^$1 /service/projection" "$out/projector-9.log" || true; }
main_window_shown() { windows | awk '$6 == "Skyvane" {f = 1} END {exit !f}'; }
projecting() {
  [ "$(requests PUT)" -gt "$puts_before" ] &&
    windows | awk -v r="$screen_width" '$2 + $4 == r {f = 1} END {exit !f}'
}
lines_of() { wc -l <"$1" | tr -d ' '; }
bytes_of() { wc -c <"$1" | tr -d ' '; }

# Starts the program as a session starts it, projects to 10.99.0.9 and stays there for the
# given time; sets run_stdout and the counts taken at the start and the end of the stay.
project_for() { # project_for NAME SECONDS
  local name=$1 stay=$2 ok
  run_stdout="$out/run-$name.stdout"
  puts_before=$(requests PUT)
  (umask 022 && exec ip netns exec "$demo_pc" env -u XDG_CONFIG_HOME HOME="$home" LANGUAGE=en \
    LC_ALL= LANG=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS="$bus" DBUS_SESSION_BUS_ADDRESS="$bus" \
    QT_QPA_PLATFORM=xcb "$skyvane" >"$run_stdout" 2>"$out/run-$name.stderr") &
  skyvane_pid=$!
  demo_track "$skyvane_pid"
  screen_width=$(xdotool getdisplaygeometry | awk '{print $1}')
  ok=1
  wait_for 30 main_window_shown && ok=0
  check "$ok" "$name: skyvane shows its main window"
  [ "$ok" = 0 ] || return 1
  local main_window factor=""
  main_window=$(windows | awk '$6 == "Skyvane" && !w {w = $1} END {print w}')
  # The scale of its 96-dpi layout, once the window has the simple layout's size.
  main_window_sized() { factor=$(layout_factor "$main_window" 400 248); }
  ok=1
  wait_for 20 main_window_sized && ok=0
  check "$ok" "$name: the main window has its size (scale ${factor:-?} of 400 x 248)"
  [ "$ok" = 0 ] || return 1
  # A click on the body gives the window the keyboard; what is typed goes to the slot.
  xdotool mousemove --window "$main_window" "$(awk -v f="$factor" 'BEGIN {printf "%d", 200 * f}')" \
    "$(awk -v f="$factor" 'BEGIN {printf "%d", 232 * f}')" click 1
  xdotool type --delay 60 10.99.0.9
  sleep 0.3
  xdotool key Return
  ok=1
  wait_for 40 projecting && ok=0
  check "$ok" "$name: projecting to 10.99.0.9 (an upload runs, the tool window is shown)"
  [ "$ok" = 0 ] || { import -window root "$out/$name-not-projecting.png" || true; return 1; }
  sleep 1
  lines_start=$(lines_of "$run_stdout") bytes_start=$(bytes_of "$run_stdout")
  sleep "$stay"
  lines_end=$(lines_of "$run_stdout") bytes_end=$(bytes_of "$run_stdout")
  running && ok=0 || ok=1
  check "$ok" "$name: still projecting after $stay s"
}

# Ends the program as a session does (SIGTERM) and waits for it.
end_program() { # end_program NAME
  local name=$1 ok status=0
  kill -TERM "$skyvane_pid"
  ok=1
  wait_for 40 stopped && ok=0
  check "$ok" "$name: the program ended after SIGTERM"
  wait "$skyvane_pid" || status=$?
  check "$status" "$name: exit status $status"
}

# Folders that are not 0700 and files that are not 0600 below the product folder.
check_modes() { # check_modes NAME
  local name=$1 ok wrong folders files
  folders=$(find "$product" -type d | wc -l)
  files=$(find "$product" -type f | wc -l)
  wrong=$(find "$home/.config" -maxdepth 0 ! -perm 0700 -printf '%m %p\n'
    find "$home/.config/Tavex" -type d ! -perm 0700 -printf '%m %p\n'
    find "$home/.config/Tavex" ! -type d ! -perm 0600 -printf '%m %p\n')
  [ -z "$wrong" ] && [ "$files" -gt 0 ] && ok=0 || ok=1
  check "$ok" "$name: ~/.config, Tavex and $folders folder(s) of Skyvane are 0700, its $files file(s) 0600${wrong:+; not so: $(echo "$wrong" | head -n 8 | tr '\n' ';')}"
}

echo "== run 1: a fresh home, projecting for $seconds s"
[ ! -e "$home/.config" ] || { echo "skyvane-quiet: $home/.config exists already" >&2; exit 1; }
project_for first "$seconds" || exit 1
during_lines=$((lines_end - lines_start)) during_bytes=$((bytes_end - bytes_start))
echo "skyvane-quiet: standard output: $lines_start line(s) before projecting, $during_lines line(s) and $during_bytes byte(s) during $seconds s"
[ "$during_lines" = 0 ] && [ "$during_bytes" = 0 ] && ok=0 || ok=1
check "$ok" "first: nothing on standard output while projecting ($during_lines lines, $during_bytes bytes in $seconds s)"
[ "$lines_start" -le 5 ] && ok=0 || ok=1
check "$ok" "first: at most 5 start-up lines on standard output ($lines_start)"
end_program first
[ "$(lines_of "$run_stdout")" -le 5 ] && ok=0 || ok=1
check "$ok" "first: at most 5 lines on standard output in the whole run ($(lines_of "$run_stdout"))"
[ -f "$product/settings/user_settings.json" ] && [ -n "$(find "$product/log" -name '*.cab')" ] && ok=0 || ok=1
check "$ok" "first: the user settings and the packed log were written"
check_modes first

echo "== run 2: tracing into a plain log"
# The existing file is rewritten in place, so it keeps the mode the program gave it.
cat >"$product/settings/applog_settings.json" <<'JSON'
{"log_compress":"false","log_encrypt":"false","log_level":"0","log_output":"2","log_size":"0"}
JSON
# Remember the projection this time: the history file is written too.
settings=$(cat "$product/settings/user_settings.json")
printf '%s' "${settings/'"store_projection_history":"false"'/'"store_projection_history":"true"'}" \
  >"$product/settings/user_settings.json"
project_for second 5 || exit 1
end_program second
demo_stop
demo_check_projector 9 "$out"

logs=()
while IFS= read -r -d '' file; do logs+=("$file"); done \
  < <(find "$product/log" -mindepth 2 -name '*.log' -print0)
[ "${#logs[@]}" = 1 ] && ok=0 || ok=1
check "$ok" "second: one plain debug log archived (${#logs[@]})"
if [ "${#logs[@]}" -ge 1 ]; then
  iconv -f UTF-16LE -t UTF-8 "${logs[0]}" | tr -d '\r\357\273\277' >"$out/second-debug.log" || true
  sound=$(grep -c '^\[TRACE .* ScreenCapture\.cpp .*GetCaptureBuffer = [0-9]*\( (+[0-9]* like it)\)\{0,1\}$' "$out/second-debug.log" || true)
  pictures=$(grep -c '^\[TRACE .* ScreenCapture\.cpp .* B: *[0-9]*\[ms\],' "$out/second-debug.log" || true)
  # About one line of each kind a second: there, and thinned out.
  [ "$sound" -ge 2 ] && [ "$pictures" -ge 2 ] && [ "$sound" -le 20 ] && [ "$pictures" -le 20 ] &&
    ok=0 || ok=1
  check "$ok" "second: the log holds the capture lines at TRACE, thinned ($sound sound counts, $pictures picture cycles)"
  grep -q 'like it)$' "$out/second-debug.log" && ok=0 || ok=1
  check "$ok" "second: a thinned line says how many were held back"
fi
[ -f "$product/settings/projection_history.json" ] && ok=0 || ok=1
check "$ok" "second: the projection history was written"
check_modes second
exit "$failed"
