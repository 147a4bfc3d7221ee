#!/usr/bin/env bash
# Skyvane itself, driven as a user would with xdotool (root only). Network namespaces hold two
# projectors (snmpd answering as a projector and the fake projector's HTTP interface on port 80
# of their own address) and the PC, where the real `skyvane` runs on a private X server and
# pulseaudio, with its settings in OUT_DIR and its texts in LANGUAGE:
#   start; the settings view turns "Store the memory of used projectors" on; the advanced
#   layout lists both projectors of the first search; both ticked and projected; the tool
#   window pauses and resumes; back to the main window and disconnect; an address typed into
#   the slot of the simple layout and projected with Enter; exit from the tool window,
#   answering the exit confirmation.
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
  echo "SKIP: skyvane-demo needs root (it makes network namespaces)"
  exit 77
fi
[ -x "$skyvane" ] || { echo "skyvane-demo: $skyvane is missing; build first" >&2; exit 1; }
[ -x "$bin/fake-projector/fake-projector" ] || { echo "skyvane-demo: build the fake projector first" >&2; exit 1; }
for program in Xvfb pulseaudio ip snmpd dbus-daemon dbus-send xdotool import identify convert djpeg jq cabextract iconv; do
  command -v "$program" >/dev/null || { echo "skyvane-demo: $program is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
shots="$out/screens-$language"
# What an earlier run left in OUT_DIR goes; nothing else in it is touched.
rm -rf "$out/config" "$out/home" "$shots" "$out"/pictures-[59] "$out"/snmpd-[59] "$out/log-text"
mkdir -p "$shots"
source "$top/scripts/lib/demo-lib.sh"

demo_start_xvfb "$out" 1024x768
demo_start_pulse "$out"
demo_pc_namespace "skvui$$"
demo_projector 5 orlune Room-A 1234 XGA "$out"
demo_projector 9 vintra Hall "" WXGA "$out"
echo "skyvane-demo: projectors Room-A (10.99.0.5, XGA) and Hall (10.99.0.9, WXGA); PC 10.99.0.1;" \
  "X server $DISPLAY; language $language; output in $out"

# The PC's NetworkManager (wired network, no wireless adapter), played by python3-dbusmock.
demo_start_networkmanager "$out"
bus=$demo_bus

settings="$out/config/Tavex/Skyvane/settings"
mkdir -p "$settings"
# The debug log in the clear (still packed into a cabinet at the end), for the checks below.
cat >"$settings/applog_settings.json" <<'JSON'
{"log_compress":"true","log_encrypt":"false","log_filename":"","log_folder_size":"50","log_level":"0","log_output":"2","log_path":"Tavex/Skyvane/log/","log_path_relative":"true","log_size":"10"}
JSON

step=0
shot() { # shot NAME: the whole screen
  step=$((step + 1))
  local file
  file="$shots/$(printf '%02d' "$step")-$1.png"
  import -window root "$file"
  echo "skyvane-demo: screenshot $(basename "$file")"
}

# transient_shot NAME: a progress dialog that may already be gone; the shot is kept only when
# a dialog stood beside the main or tool window before and after it was taken.
transient_shot() {
  local i
  for ((i = 0; i < 10; i++)); do
    [ "$(window_count)" -gt 1 ] && break
    sleep 0.1
  done
  [ "$(window_count)" -gt 1 ] || return 0
  shot "$1"
  if [ "$(window_count)" -lt 2 ]; then
    rm -f "$shots/$(printf '%02d' "$step")-$1.png"
    echo "skyvane-demo: (the $1 dialog closed during the shot; not kept)"
    step=$((step - 1))
  fi
}

running() { kill -0 "$skyvane_pid" 2>/dev/null; }
# alive STEP: the program must still run after STEP; otherwise the run stops here.
alive() {
  running && return 0
  local status=0
  wait "$skyvane_pid" || status=$?
  shot "ended-early"
  check 1 "skyvane still runs after: $1 (it ended by itself with status $status; see $out/skyvane.log)"
  exit 1
}

window_count() { windows | wc -l; }
has_windows() { [ "$(window_count)" = "$1" ]; }
# The tool window stands against the right edge of the screen.
tool_window() { windows | awk -v r="$screen_width" '$2 + $4 == r {print $1; exit}'; }
has_tool_window() { [ -n "$(tool_window)" ]; }
main_window_shown() { windows | grep -q "^$main_window "; }
main_window_hidden() { ! main_window_shown; }
main_width() { windows | awk -v w="$main_window" '$1 == w {print $4}'; }
# Dialogs besides the main and tool windows: "id title" per line.
other_windows() { windows | awk -v m="$main_window" -v t="$(tool_window)" '$1 != m && $1 != t {print}'; }
# answer WINDOW: Enter in a dialog (OK).
answer() {
  xdotool mousemove --window "$1" 20 20 click 1 2>/dev/null || true
  sleep 0.2
  xdotool key Return
}
# no_dialogs WHEN: a dialog nobody expected is a failure; it is answered so the run goes on.
no_dialogs() {
  local id title any=0
  while read -r id _ _ _ _ title; do
    [ -n "$id" ] || continue
    any=1
    shot "unexpected-dialog"
    check 1 "$1: no dialog expected, but \"$title\" is open"
    answer "$id"
    sleep 1
  done < <(other_windows)
  return "$any"
}

# click WINDOW X Y: a left click at 96-dpi coordinates of the window, scaled by the DPI factor.
click() {
  local x y
  x=$(awk -v v="$2" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  y=$(awk -v v="$3" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  xdotool mousemove --window "$1" "$x" "$y" click 1 2>/dev/null || echo "skyvane-demo: window $1 is gone; click not made"
}
requests() { grep -c "^$2 /service/projection" "$out/projector-$1.log" || true; }
# expect_requests OCTET METHOD COUNT: waits until the projector has seen COUNT such requests.
expect_requests() {
  wait_for 20 eval '[ "$(requests '"$1"' '"$2"')" -ge '"$3"' ]'
}

mkdir -p "$out/home"
ip netns exec "$demo_pc" env XDG_CONFIG_HOME="$out/config" HOME="$out/home" "${locale_env[@]}" \
  DBUS_SYSTEM_BUS_ADDRESS="$bus" DBUS_SESSION_BUS_ADDRESS="$bus" QT_QPA_PLATFORM=xcb "$skyvane" >"$out/skyvane.log" 2>&1 &
skyvane_pid=$!
demo_track "$skyvane_pid"
screen_width=$(xdotool getdisplaygeometry | awk '{print $1}')

echo
echo "== start"
ok=1
wait_for 30 eval '[ "$(window_count)" -ge 1 ]' && ok=0
check "$ok" "skyvane started and shows a window"
[ "$ok" = 0 ] || exit 1
sleep 1.5
main_window=$(windows | awk '$6 == "Skyvane" {print $1; exit}')
[ -n "$main_window" ] && ok=0 || ok=1
check "$ok" "main window \"Skyvane\" shown ($(windows | awk -v w="$main_window" '$1 == w {print $4 "x" $5}'))"
[ "$ok" = 0 ] || exit 1
factor=$(awk -v w="$(main_width)" 'BEGIN {print w / 400}')
echo "skyvane-demo: main window $main_window, DPI factor $factor"
shot started
no_dialogs "start-up" && check 0 "start-up shows no error dialog"

echo
echo "== settings: \"Store the memory of used projectors\" turned on"
user="$settings/user_settings.json"
jq -e '.store_projection_history == "false"' "$user" >/dev/null 2>&1 && ok=0 || ok=1
check "$ok" "first run: user_settings.json written with the defaults ($(jq -c . "$user" 2>/dev/null || echo unreadable))"
# The settings button at the bottom left opens the settings view; its advanced part holds the
# switch; OK sits at its bottom.
click "$main_window" 23 229
ok=1
wait_for 10 eval '[ "$(window_count)" = 2 ]' && ok=0
check "$ok" "the settings view opens"
settings_view=$(other_windows | awk '{print $1; exit}')
click "$settings_view" 33 149
sleep 0.4
click "$settings_view" 44 179
sleep 0.4
shot settings
alive "the settings view"
settings_height=$(windows | awk -v s="$settings_view" '$1 == s {print $5}')
click "$settings_view" 206 "$(awk -v h="$settings_height" -v f="$factor" 'BEGIN {print h / f - 14}')"
ok=1
wait_for 10 has_windows 1 && wait_for 10 jq -e '.store_projection_history == "true"' "$user" >/dev/null 2>&1 && ok=0
check "$ok" "OK stores the switch: $(jq -c '{store_projection_history}' "$user" 2>/dev/null)"

echo
echo "== the first search in the advanced layout"
# The advanced button at the bottom right; while a search runs the discovery dialog is up.
click "$main_window" 299 229
sleep 0.3
transient_shot searching
ok=1
wait_for 30 has_windows 1 && ok=0
check "$ok" "the first search has ended (no discovery dialog left)"
sleep 0.5
advanced_width=$(awk -v f="$factor" 'BEGIN {printf "%d", 720 * f}')
[ "$(main_width)" = "$advanced_width" ] && ok=0 || ok=1
check "$ok" "advanced layout shown ($(main_width) pixels wide)"
shot advanced-found
alive "the first search"
# tick ROW (0-based): the keyboard in the list; ticking moves the focus to the slots, so the
# list is clicked below its rows each time.
tick() {
  click "$main_window" 550 272
  xdotool key Home
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key space
  sleep 0.4
}
tick 0
tick 1
shot both-ticked

echo
echo "== projection to both"
click "$main_window" 200 310
transient_shot connecting
ok=1
wait_for 40 has_tool_window && expect_requests 5 PUT 1 && expect_requests 9 PUT 1 && ok=0
check "$ok" "both projectors receive an upload and the tool window is shown"
sleep 3
shot projecting
alive "projection to both"
history="$settings/projection_history.json"
jq -e '.ui_mainview_mode == "1" and .ui_discovery_mode == "0" and ([.ip1, .ip2] | sort) == ["10.99.0.5", "10.99.0.9"]' \
  "$history" >/dev/null 2>&1 && ok=0 || ok=1
check "$ok" "projection_history.json: advanced layout, both projectors ($(jq -c '{ui_mainview_mode, ip1, ip2}' "$history" 2>/dev/null || echo unreadable))"
tool=$(tool_window)
main_window_hidden && ok=0 || ok=1
check "$ok" "main window hidden while projecting"
no_dialogs "projection" || true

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
alive "pause and resume"

echo
echo "== back to the main window and disconnect"
click "$tool" 42 10
ok=1
wait_for 10 main_window_shown && ok=0
check "$ok" "the tool window's back button shows the main window"
sleep 0.5
shot main-while-projecting
click "$main_window" 200 310
transient_shot disconnecting
ok=1
expect_requests 5 DELETE 2 && expect_requests 9 DELETE 2 && wait_for 20 has_windows 1 && ok=0
check "$ok" "Projection again disconnects both (DELETE on each), only the main window left"
sleep 0.5
shot disconnected
alive "disconnection"

echo
echo "== an address typed into the slot of the simple layout, projected with Enter"
click "$main_window" 299 373
sleep 0.5
simple_width=$(awk -v f="$factor" 'BEGIN {printf "%d", 400 * f}')
ok=1
wait_for 10 eval '[ "$(main_width)" = "$simple_width" ]' && ok=0
check "$ok" "simple layout again"
# A click on the body gives the window the keyboard; what is typed goes to the slot.
click "$main_window" 200 232
# With leading zeros: the program writes the address back without them.
xdotool type --delay 60 10.99.000.009
sleep 0.5
shot address-typed
xdotool key Return
ok=1
wait_for 40 has_tool_window && expect_requests 9 PUT 3 && ok=0
check "$ok" "Enter projects to the typed address (a third upload on 10.99.0.9)"
[ "$(requests 5 POST)" = 2 ] && ok=0 || ok=1
check "$ok" "10.99.0.5 is left alone ($(requests 5 POST) projection requests in all)"
sleep 2
shot projecting-typed
alive "projection to the typed address"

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
resumed_shot=$(ls "$shots"/*-resumed.png)
for octet in 5 9; do
  demo_check_projector "$octet" "$out"
  # Every upload starts with a full picture (the largest); the second upload is the one that
  # resumed, while the screen showed the tool window as in the "resumed" screenshot.
  full=() full_area=0
  for picture in $(ls -v "$out/pictures-$octet"); do
    area=$( (djpeg -pnm "$out/pictures-$octet/$picture" 2>/dev/null || true) | head -n 2 | awk 'NR == 2 {print $1 * $2}')
    [ -n "$area" ] || continue
    if [ "$area" -gt "$full_area" ]; then full=() full_area=$area; fi
    if [ "$area" = "$full_area" ]; then full+=("$picture"); fi
  done
  ok=1 colours=0 dimensions=none difference=none picture=${full[1]:-}
  if [ -n "$picture" ]; then
    received="$shots/$(printf '%02d' $((step + 1)))-received-by-10.99.0.$octet.png"
    step=$((step + 1))
    djpeg -pnm "$out/pictures-$octet/$picture" | convert - "$received"
    dimensions=$(identify -format '%wx%h' "$received")
    colours=$(identify -format '%k' "$received")
    difference=$( (compare -metric RMSE "$received" "$resumed_shot" null: 2>&1 || true) | sed -n 's/.*(\(.*\))/\1/p')
    [ "$colours" -ge 16 ] && awk -v d="${difference:-1}" 'BEGIN {exit !(d < 0.05)}' && ok=0
  fi
  check "$ok" "projector 10.99.0.$octet: $((${#full[@]})) full pictures; the resumed upload's $picture decodes ($dimensions, $colours colours) and shows the screen (RMSE ${difference} against $(basename "$resumed_shot"))"
done

echo
echo "== settings files"
jq -e 'keys == ["current_version","store_projection_history","transmit_high_res","transmit_sound","wlan_adapter_guid","wlan_adapter_name"]
  and .store_projection_history == "true" and .transmit_sound == "true"' "$user" >/dev/null 2>&1 && ok=0 || ok=1
check "$ok" "user_settings.json: six keys, history kept on ($(jq -c . "$user" 2>/dev/null || echo unreadable))"
jq -e '.ui_mainview_mode == "0" and .direct_input == "10.99.0.9" and .ip1 == "10.99.0.9" and .name1 == "Hall"
  and (has("ip2") | not)' "$history" >/dev/null 2>&1 && ok=0 || ok=1
check "$ok" "projection_history.json holds the last projection: simple layout, the typed address without its zeros, Hall ($(jq -c . "$history" 2>/dev/null || echo unreadable))"

echo
echo "== debug log"
# Every run of the log ends as a cabinet; the program restarts the log after a shown error.
logs="$out/log-text"
mkdir -p "$logs"
cabinets=0
for cabinet in "$out/config/Tavex/Skyvane/log/"*.cab; do
  [ -e "$cabinet" ] || continue
  cabinets=$((cabinets + 1))
  cabextract -q -d "$logs" "$cabinet" 2>/dev/null || true
done
find "$logs" -name '*.log' -print0 | sort -z | xargs -0 -r cat | iconv -f UTF-16LE -t UTF-8 2>/dev/null |
  tr -d '\r' >"$out/skyvane-debug.log" || true
[ "$cabinets" -ge 1 ] && grep -q 'Logging End !' "$out/skyvane-debug.log" && ok=0 || ok=1
check "$ok" "the debug log ended and was packed ($cabinets cabinet(s) that cabextract opens)"
found=$(awk '/Infrastructure Discovery Result/ {getline; print}' "$out/skyvane-debug.log" | grep -o 'IP=[0-9.]*' | sort -u | tr '\n' ' ')
[ "$found" = "IP=10.99.0.5 IP=10.99.0.9 " ] && ok=0 || ok=1
check "$ok" "the first search found both projectors (${found:-nothing})"
errors=$(grep -cE '^\[(ERROR|FATAL) ' "$out/skyvane-debug.log" || true)
[ "$errors" = 0 ] && ok=0 || ok=1
check "$ok" "no ERROR or FATAL line in the debug log ($errors)"

echo
echo "skyvane-demo: screenshots in $shots"
for file in "$shots"/*.png; do
  echo "  $(basename "$file"): $(identify -format '%wx%h, %k colours' "$file")"
done
exit "$failed"
