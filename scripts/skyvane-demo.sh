#!/usr/bin/env bash
# Skyvane itself, driven as a user would with xdotool (root only). Network namespaces hold two
# projectors (snmpd answering as a projector and the fake projector's HTTP interface on port 80
# of their own address) and the PC, where the real `skyvane` runs on a private X server and
# pulseaudio, with its settings in OUT_DIR and its texts in LANGUAGE:
#   start; the advanced layout lists both projectors of the first search; both ticked and
#   projected; the tool window pauses and resumes; back to the main window and disconnect; an
#   address typed into the slot of the simple layout and projected with Enter; exit from the
#   tool window, answering the exit confirmation.
# Every step leaves a screenshot in OUT_DIR/screens-LANGUAGE/NN-step.png; afterwards the
# projectors' reports, their pictures (djpeg) and the settings files (jq) are checked.
#   skyvane-demo.sh OUT_DIR en|ja
# Prints [ ok ] / [FAIL] lines and exits non-zero when a check fails; 77 when not run as root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
skyvane="${SKYVANE_BIN:-$top/build/default/app/skyvane/skyvane}"
[ $# = 2 ] || { echo "usage: $0 OUT_DIR en|ja" >&2; exit 2; }
out=$1
language=$2
case "$language" in
  en) locale_env=(LANGUAGE=en LC_ALL= LC_MESSAGES=en_US.UTF-8 LANG=C.UTF-8) ;;
  ja) locale_env=(LANGUAGE=ja LC_ALL= LC_MESSAGES=ja_JP.UTF-8 LANG=C.UTF-8) ;;
  *) echo "skyvane-demo: language must be en or ja" >&2; exit 2 ;;
esac
if [ "$(id -u)" != 0 ]; then
  echo "[  SKIPPED ] skyvane-demo needs root (it makes network namespaces)"
  exit 77
fi
[ -x "$skyvane" ] || { echo "skyvane-demo: $skyvane is missing; build first" >&2; exit 1; }
[ -x "$bin/fake-projector/fake-projector" ] || { echo "skyvane-demo: build the fake projector first" >&2; exit 1; }
for program in Xvfb pulseaudio ip snmpd xdotool import identify compare djpeg jq; do
  command -v "$program" >/dev/null || { echo "skyvane-demo: $program is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
shots="$out/screens-$language"
mkdir -p "$shots"
source "$top/scripts/lib/demo-lib.sh"

demo_start_xvfb "$out" 1024x768
demo_start_pulse "$out"
demo_pc_namespace "skvui$$"
demo_projector 5 orlune Room-A 1234 XGA "$out"
demo_projector 9 vintra Hall "" WXGA "$out"
echo "skyvane-demo: projectors Room-A (10.99.0.5, XGA) and Hall (10.99.0.9, WXGA); PC 10.99.0.1;" \
  "X server $DISPLAY; language $language; output in $out"

# The user has kept "Store the memory of used projectors" on in an earlier run.
settings="$out/config/Tavex/Skyvane/settings"
mkdir -p "$settings"
cat >"$settings/user_settings.json" <<'JSON'
{"current_version":"0.0.0.0","store_projection_history":"true","transmit_high_res":"true","transmit_sound":"true","wlan_adapter_guid":"","wlan_adapter_name":""}
JSON

step=0
shot() { # shot NAME: the whole screen
  step=$((step + 1))
  local file
  file="$shots/$(printf '%02d' "$step")-$1.png"
  import -window root "$file"
  echo "skyvane-demo: screenshot $(basename "$file")"
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, polling every 0.2 s.
wait_for() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 5; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

running() { kill -0 "$skyvane_pid" 2>/dev/null; }

# The program's mapped windows, "id x y width height" per line.
windows() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$skyvane_pid" 2>/dev/null); do
    xdotool getwindowgeometry --shell "$id" |
      awk -F= -v id="$id" '{v[$1] = $2} END {print id, v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}'
  done
}
window_count() { windows | wc -l; }
has_windows() { [ "$(window_count)" = "$1" ]; }
# The tool window stands against the right edge of the screen.
tool_window() { windows | awk -v r="$screen_width" '$2 + $4 == r {print $1; exit}'; }
has_tool_window() { [ -n "$(tool_window)" ]; }
main_window_shown() { windows | grep -q "^$main_window "; }
main_window_hidden() { ! main_window_shown; }

# click WINDOW X Y: a left click at 96-dpi coordinates of the window, scaled by the DPI factor.
click() {
  local x y
  x=$(awk -v v="$2" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  y=$(awk -v v="$3" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  xdotool mousemove --window "$1" "$x" "$y" click 1
}
requests() { grep -c "^$2 /service/projection" "$out/projector-$1.log" || true; }
# expect_requests OCTET METHOD COUNT: waits until the projector has seen COUNT such requests.
expect_requests() {
  wait_for 20 eval '[ "$(requests '"$1"' '"$2"')" -ge '"$3"' ]'
}

ip netns exec "$demo_pc" env XDG_CONFIG_HOME="$out/config" HOME="$out/home" "${locale_env[@]}" \
  QT_QPA_PLATFORM=xcb "$skyvane" >"$out/skyvane.log" 2>&1 &
skyvane_pid=$!
demo_track "$skyvane_pid"
mkdir -p "$out/home"
screen_width=$(xdotool getdisplaygeometry | awk '{print $1}')

echo
echo "== start"
ok=1
wait_for 30 has_windows 1 && ok=0
check "$ok" "skyvane started and shows its main window"
[ "$ok" = 0 ] || exit 1
read -r main_window _ _ width height < <(windows)
factor=$(awk -v w="$width" 'BEGIN {print w / 400}')
echo "skyvane-demo: main window $main_window ${width}x${height} (DPI factor $factor)"
sleep 1
shot started

echo
echo "== the first search in the advanced layout"
# The advanced button at the bottom right; a search still running shows the discovery dialog.
click "$main_window" 299 229
sleep 0.5
wait_for 30 has_windows 1 && ok=0 || ok=1
sleep 0.5
read -r _ _ _ width height < <(windows)
[ "$width" = "$(awk -v f="$factor" 'BEGIN {printf "%d", 720 * f}')" ] && ok=0 || ok=1
check "$ok" "advanced layout shown (${width}x${height}), the search has ended"
shot advanced-found
# Tick both rows: focus the list below its rows, then the keyboard.
click "$main_window" 550 272
xdotool key --delay 150 Home space Down space
sleep 0.5
shot both-ticked

echo
echo "== projection to both"
click "$main_window" 200 310
sleep 0.3
shot connecting
ok=1
wait_for 40 has_tool_window && expect_requests 5 PUT 1 && expect_requests 9 PUT 1 && ok=0
check "$ok" "the tool window replaces the main window; both projectors receive an upload"
sleep 3
shot projecting
tool=$(tool_window)
main_window_hidden && ok=0 || ok=1
check "$ok" "main window hidden while projecting"

echo
echo "== pause and resume in the tool window"
click "$tool" 39 42
ok=1
expect_requests 5 DELETE 1 && expect_requests 9 DELETE 1 && ok=0
check "$ok" "pause ends both uploads (DELETE on each projector)"
sleep 1
shot paused
click "$tool" 39 42
ok=1
expect_requests 5 POST 2 && expect_requests 9 POST 2 && expect_requests 5 PUT 2 && expect_requests 9 PUT 2 && ok=0
check "$ok" "resume opens a new upload on each projector"
sleep 2
shot resumed

echo
echo "== back to the main window and disconnect"
click "$tool" 42 10
ok=1
wait_for 10 main_window_shown && ok=0
check "$ok" "the tool window's back button shows the main window"
sleep 0.5
shot main-while-projecting
click "$main_window" 200 310
ok=1
expect_requests 5 DELETE 2 && expect_requests 9 DELETE 2 && wait_for 20 has_windows 1 && ok=0
check "$ok" "Projection again disconnects both (DELETE on each), only the main window left"
sleep 0.5
shot disconnected

echo
echo "== an address typed into the slot of the simple layout, projected with Enter"
click "$main_window" 299 373
sleep 0.5
ok=1
wait_for 10 eval '[ "$(windows | awk "{print \$4}")" = "$(awk -v f="$factor" "BEGIN {printf \"%d\", 400 * f}")" ]' && ok=0
check "$ok" "simple layout again"
# A click on the body gives the window the keyboard; typing goes to the slot.
click "$main_window" 200 230
xdotool type --delay 60 10.99.0.9
sleep 0.5
shot address-typed
xdotool key Return
ok=1
wait_for 40 has_tool_window && expect_requests 9 PUT 3 && ok=0
check "$ok" "Enter projects to the typed address (a third upload on 10.99.0.9)"
[ "$(requests 5 POST)" = 2 ] && ok=0 || ok=1
check "$ok" "10.99.0.5 is left alone ($(requests 5 POST) projection requests)"
sleep 2
shot projecting-typed

echo
echo "== exit from the tool window"
tool=$(tool_window)
click "$tool" 60 10
ok=1
wait_for 10 eval '[ "$(window_count)" -ge 2 ]' && ok=0
check "$ok" "the exit confirmation opens"
sleep 0.5
shot exit-confirmation
confirmation=$(windows | awk -v t="$tool" '$1 != t {print $1; exit}')
click "$confirmation" 141 119
ok=1
wait_for 30 eval '! running' && ok=0
check "$ok" "OK disconnects and ends the program"
shot ended
status=0
running || wait "$skyvane_pid" || status=$?
check "$status" "skyvane exit status $status"
expect_requests 9 DELETE 3 && ok=0 || ok=1
check "$ok" "10.99.0.9's last upload was closed (DELETE)"

echo
echo "== what the projectors received"
# Stopping the projectors makes them print their uploads and violations.
demo_stop
for octet in 5 9; do
  demo_check_projector "$octet" "$out"
  # The last full picture: the largest that djpeg decodes.
  best="" best_area=0
  for picture in $(ls -v "$out/pictures-$octet"); do
    size=$( (djpeg -pnm "$out/pictures-$octet/$picture" 2>/dev/null || true) | head -n 2 | awk 'NR == 2 {print $1 * $2}')
    if [ -n "$size" ] && [ "$size" -ge "$best_area" ]; then best=$picture best_area=$size; fi
  done
  ok=1 colours=0 dimensions=none
  if [ -n "$best" ]; then
    djpeg -pnm "$out/pictures-$octet/$best" >"$out/received-$octet.ppm"
    dimensions=$(identify -format '%wx%h' "$out/received-$octet.ppm")
    colours=$(identify -format '%k' "$out/received-$octet.ppm")
    step=$((step + 1))
    import_name="$shots/$(printf '%02d' "$step")-received-by-10.99.0.$octet.png"
    convert "$out/received-$octet.ppm" "$import_name"
    [ "$colours" -ge 16 ] && ok=0
  fi
  check "$ok" "projector 10.99.0.$octet: last full picture $best decodes ($dimensions, $colours colours: the screen, not blank)"
done

echo
echo "== settings files"
user="$settings/user_settings.json"
history="$settings/projection_history.json"
jq -e 'keys == ["current_version","store_projection_history","transmit_high_res","transmit_sound","wlan_adapter_guid","wlan_adapter_name"]
  and .store_projection_history == "true" and .transmit_sound == "true"' "$user" >/dev/null 2>&1 && ok=0 || ok=1
check "$ok" "user_settings.json: six keys, history kept on ($(jq -c . "$user" 2>/dev/null || echo unreadable))"
jq -e '[.. | strings] | index("10.99.0.9") != null' "$history" >/dev/null 2>&1 && ok=0 || ok=1
check "$ok" "projection_history.json holds the typed projector ($(jq -c . "$history" 2>/dev/null || echo unreadable))"

echo
echo "skyvane-demo: screenshots in $shots"
for file in "$shots"/*.png; do
  echo "  $(basename "$file"): $(identify -format '%wx%h, %k colours' "$file")"
done
exit "$failed"
