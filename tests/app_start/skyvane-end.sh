#!/usr/bin/env bash
# The end of a Skyvane session whatever is on screen (root only): the real `skyvane` in a
# network namespace beside projectors (snmpd and the fake projector, tests/peers) or a stalled
# one (accepts TCP, never answers), on a private X server and pulseaudio. One row of the table
# below per run:
#   skyvane-end.sh OUT_DIR ROW
# A dialog row opens its dialog, then SIGTERM reaches the program: it must close the dialog,
# end by itself within the bound, leave one debug log archive ending with "Logging End !" and,
# while projecting, end the upload properly (end bytes, then DELETE). The other rows:
#   stalled-upload    SIGTERM while projecting to a projector that stopped reading the upload
#   second-signal     a second SIGTERM, 2 s after the first, during the wait for a projector that
#                     stopped reading the upload ends it at once
#   close-connecting  a window manager's close (WM_DELETE_WINDOW) while a connection to the
#                     stalled projector is prepared acts as Cancel: the dialog answers a ping
#                     (_NET_WM_PING) sent right behind the close, and the program ends within the
#                     bound
#   refused-start     a second start with the same configuration folder is refused and logs
#                     elsewhere: the running copy's archive holds its whole session only
#   no-session-bus    started without DBUS_SESSION_BUS_ADDRESS: no process it started
#                     outlives it
#   term-hup          SIGTERM and SIGHUP 10 ms later while projecting (a session's end sends
#                     them so): one request to end, the clean end (end bytes, DELETE, status 0)
#   repeated-signal   a repeated request well after the first signal ends the program at once
#   x-gone-projecting the X server killed while projecting: the program ends the projection
#                     (end bytes, DELETE) and its log within the bound, without its windows
#   x-gone-dialog     the same with the exit confirmation up over the tool window
#   stdout-blocked    the log also on standard output, a pipe nobody reads: once a write to it
#                     hangs, SIGTERM still ends the program at the bound
#   nohup             started under nohup: SIGHUP leaves it running, SIGTERM ends it
#   close-error-term  with a connection error up ("No reply has been received ...", no host at
#                     the typed address), a window manager's close takes the main window; then
#                     SIGTERM closes the message and the program ends by itself at once,
#                     status 0, the signal logged
#   close-error-hup   the same with SIGHUP
#   close-error-pair  the same with SIGTERM and SIGHUP 10 ms later (one request to end)
#   close-settings    the same as close-error-term with the settings dialog up
# Prints [ ok ] / [FAIL] lines and exits non-zero when a check fails; 77 when not run as root.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
skyvane="${SKYVANE_BIN:-$top/build/default/app/skyvane/skyvane}"
[ $# = 2 ] || { echo "usage: $0 OUT_DIR ROW" >&2; exit 2; }
out=$1
row=$2
# The program's bound from the signal to its end, and what a busy machine may add to it.
bound=20
slack=3

# row                projectors  NetworkManager  opened by               window title
table=(
  "code7             -           yes             unreadable_settings     FATAL ERROR"
  "code53            -           yes             second_start            ERROR"
  "code10            -           no              nothing                 ERROR"
  "error             -           yes             empty_projection        ERROR"
  "select            two-halls   yes             type_hall               FOUND MULTIPLE"
  "about             -           yes             menu_about              Version Information"
  "exit-confirmation one         yes             tool_exit               EXIT CONFIRMATION"
  "settings          -           yes             settings_button         SETTINGS"
  "connection        stalled     yes             type_stalled            CONNECTING"
  "stalled-upload    stalling    yes             project                 -"
  "second-signal     stalling    yes             project                 -"
  "close-connecting  stalled     yes             type_stalled            CONNECTING"
  "refused-start     -           yes             second_start            ERROR"
  "no-session-bus    -           yes             nothing                 -"
  "term-hup          one         yes             project                 -"
  "repeated-signal   one         yes             project                 -"
  "x-gone-projecting one         yes             project                 -"
  "x-gone-dialog     one         yes             tool_exit               EXIT CONFIRMATION"
  "stdout-blocked    one         yes             project                 -"
  "nohup             -           yes             nothing                 -"
  "close-error-term  -           yes             no_reply                ERROR"
  "close-error-hup   -           yes             no_reply                ERROR"
  "close-error-pair  -           yes             no_reply                ERROR"
  "close-settings    -           yes             settings_button         SETTINGS"
)
entry=""
for line in "${table[@]}"; do
  read -r name _ <<<"$line"
  [ "$name" = "$row" ] && entry=$line
done
[ -n "$entry" ] || { echo "skyvane-end: no row $row" >&2; exit 2; }
read -r _ peers use_nm opener title <<<"$entry"

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: skyvane-end needs root (it makes network namespaces)"
  exit 77
fi
[ -x "$skyvane" ] || { echo "skyvane-end: $skyvane is missing; build first" >&2; exit 1; }
[ -x "$bin/fake-projector/fake-projector" ] || { echo "skyvane-end: build the fake projector first" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/config" "${out:?}/home" "$out"/pictures-* "$out"/snmpd-* "$out"/*.png "$out"/*.txt
source "$top/scripts/lib/demo-lib.sh"

demo_start_xvfb "$out" 1024x768
xvfb_pid=${demo_pids[-1]}
demo_start_pulse "$out"
demo_pc_namespace "skve$$"

# stalled_projector OCTET: a host at 10.99.0.OCTET whose port 80 accepts and never answers.
stalled_projector() {
  local octet=$1 ns="${demo_prefix}h$1" address="10.99.0.$1"
  demo_add_namespace "$ns"
  ip -n "$demo_pc" link add "v$octet" type veth peer name eth0 netns "$ns"
  ip -n "$demo_pc" link set "v$octet" master br0
  ip -n "$demo_pc" link set "v$octet" up
  ip -n "$ns" addr add "$address/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip netns exec "$ns" /usr/bin/python3 -c '
import socket, sys, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((sys.argv[1], 80))
server.listen(16)
print("listening", flush=True)
held = []
while True:
    connection, peer = server.accept()
    print("accepted", peer, flush=True)
    held.append(connection)
' "$address" >"$out/stalled-$octet.log" 2>&1 &
  demo_track $!
  wait_for 60 grep -q listening "$out/stalled-$octet.log"
}

case "$peers" in
  one) demo_projector 9 vintra Hall "" WXGA "$out" ;;
  two-halls)
    demo_projector 9 vintra Hall "" WXGA "$out"
    demo_projector 10 vintra Hall "" XGA "$out"
    ;;
  stalled) stalled_projector 7 ;;
  stalling)
    demo_projector 9 vintra Hall "" WXGA "$out"
    # The same projector, restarted so that it stops reading the upload after 40 chunks.
    kill "${demo_pids[-1]}"
    wait "${demo_pids[-1]}" 2>/dev/null || true
    ip netns exec "${demo_prefix}h9" "$bin/fake-projector/fake-projector" --address 10.99.0.9 \
      --port 80 --resolution WXGA --stall-after-chunks 40 >"$out/projector-9.log" 2>&1 &
    demo_track $!
    wait_for 60 grep -q "listening on" "$out/projector-9.log"
    ;;
esac
demo_start_networkmanager "$out"
bus=$demo_bus

settings="$out/config/Tavex/Skyvane/settings"
log_folder="$out/config/Tavex/Skyvane/log"
mkdir -p "$settings" "$out/home"
# The debug log in the clear and unpacked, each line written at once.
cat >"$settings/applog_settings.json" <<'JSON'
{"log_compress":"false","log_encrypt":"false","log_level":"0","log_output":"2","log_size":"0"}
JSON
[ "$opener" = unreadable_settings ] && mkdir -p "$settings/user_settings.json"
output="$out/skyvane.log"
if [ "$row" = stdout-blocked ]; then
  # The log goes to standard output too, a pipe whose reader never reads.
  sed -i 's/"log_output":"2"/"log_output":"3"/' "$settings/applog_settings.json"
  rm -f "$out/stdout.fifo"
  mkfifo "$out/stdout.fifo"
  sleep 600 <>"$out/stdout.fifo" &
  demo_track $!
  output="$out/stdout.fifo"
fi

# Every process the program starts inherits this mark, however far down.
mark="skyvane-end-$$-$RANDOM"
system_bus=$bus
[ "$use_nm" = yes ] || system_bus="unix:path=$out/no-system-bus"

# start: the program in the PC's namespace; its pid in $started.
start() {
  local session=(DBUS_SESSION_BUS_ADDRESS="$bus") launcher=()
  [ "$row" != no-session-bus ] || session=()
  [ "$row" != nohup ] || launcher=(nohup)
  "${launcher[@]}" ip netns exec "$demo_pc" env -u DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME="$out/config" \
    HOME="$out/home" LANGUAGE=en LC_ALL= LANG=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS="$system_bus" \
    "${session[@]}" QT_QPA_PLATFORM=xcb SKYVANE_END_MARK="$mark" "$skyvane" \
    >>"$output" 2>>"$out/skyvane.log" &
  started=$!
  demo_track "$started"
}
running() { kill -0 "$skyvane_pid" 2>/dev/null; }
stopped() { ! running; }
requests() { grep -c "^$1 /service/projection" "$out/projector-9.log" || true; }
# window_titled REGEX: the first mapped window of the program whose title matches.
window_titled() {
  # awk reads to the end: an early exit would break the pipe under pipefail.
  windows | awk -v t="$1" '{title = $6; for (i = 7; i <= NF; i++) title = title " " $i}
    title ~ t && found == "" {found = $1} END {print found}'
}
has_window_titled() { [ -n "$(window_titled "$1")" ]; }
# click WINDOW X Y: a left click at 96-dpi coordinates of the window, scaled by the DPI factor.
click() {
  local x y
  x=$(awk -v v="$2" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  y=$(awk -v v="$3" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  xdotool mousemove --window "$1" "$x" "$y" click 1
}
shot() { import -window root "$out/$1.png" 2>/dev/null || true; }
# The debug logs archived for process PID, one file name per line.
archives_of() {
  local f
  find "$log_folder" -mindepth 2 -name '*.log' 2>/dev/null | while read -r f; do
    if [ "$(log_text "$f" | grep -c "^\[$1 .*Logging Start !")" -ge 1 ]; then echo "$f"; fi
  done
}
log_text() { iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r\357\273\277'; }
marked_processes() {
  grep -lsa "SKYVANE_END_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | sort -u || true
}

start
skyvane_pid=$started
factor=1
screen_width=$(xdotool getdisplaygeometry | awk '{print $1}')
main_window=""
if [ "$opener" != unreadable_settings ] && [ "$row" != code10 ]; then
  ok=1
  wait_for 30 has_window_titled '^Skyvane$' && ok=0
  check "$ok" "skyvane shows its main window"
  [ "$ok" = 0 ] || { shot no-main-window; exit 1; }
  main_window=$(window_titled '^Skyvane$')
  # The scale of its 96-dpi layout, once the window has the simple layout's size.
  main_window_sized() { factor=$(layout_factor "$main_window" 400 248); }
  ok=1
  wait_for 20 main_window_sized && ok=0
  check "$ok" "the main window has its size (scale ${factor:-?} of 400 x 248)"
  [ "$ok" = 0 ] || { shot main-window-size; exit 1; }
fi

# How each row opens its dialog.
type_into_slot() {
  click "$main_window" 200 232
  [ -z "$1" ] || xdotool type --delay 60 "$1"
  sleep 0.3
  xdotool key Return
}
project() {
  type_into_slot 10.99.0.9
  projecting() {
    [ "$(requests PUT)" -ge 1 ] &&
      windows | awk -v r="$screen_width" '$2 + $4 == r {f = 1} END {exit !f}'
  }
  ok=1
  wait_for 40 projecting && ok=0
  check "$ok" "projecting to 10.99.0.9 (an upload runs, the tool window is shown)"
  [ "$ok" = 0 ] || { shot not-projecting; exit 1; }
  sleep 3
}
case "$opener" in
  second_start)
    first_pid=$skyvane_pid
    start
    skyvane_pid=$started
    ;;
  empty_projection) type_into_slot "" ;;
  type_hall) type_into_slot Hall ;;
  type_stalled) type_into_slot 10.99.0.7 ;;
  # Nothing answers at this address: the ping fails and the connection error is shown.
  no_reply) type_into_slot 10.99.0.50 ;;
  menu_about)
    # The menu is the fourth title button from the right; its last item opens the dialog.
    shown=$(windows | wc -l)
    click "$main_window" 325 12
    # The keys go to the menu once it shows.
    menu_shown() { [ "$(windows | wc -l)" -gt "$shown" ]; }
    wait_for 20 menu_shown || { check 1 "the menu shows"; shot no-menu; exit 1; }
    xdotool key Up Return
    ;;
  settings_button) click "$main_window" 23 229 ;;
  tool_exit)
    project
    tool=$(windows | awk -v r="$screen_width" '$2 + $4 == r && t == "" {t = $1} END {print t}')
    click "$tool" 60 10
    ;;
  project) project ;;
esac

if [ "$title" != - ]; then
  ok=1
  wait_for 40 has_window_titled "^$title" && ok=0
  check "$ok" "the dialog \"$title\" is open"
  [ "$ok" = 0 ] || { shot no-dialog; exit 1; }
  sleep 1
  shot "dialog-open"
fi

elapsed_since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}'; }
# wait_end LIMIT: the program ended within LIMIT seconds of now; its exit status in $status.
wait_end() {
  local since
  since=$(date +%s.%N)
  ok=1
  wait_for "$1" stopped && ok=0
  elapsed=$(elapsed_since "$since")
  status=0
  if [ "$ok" = 0 ]; then wait "$skyvane_pid" || status=$?; fi
}
# log_ends_properly PID: one archive for the process, ending with "Logging End !".
log_ends_properly() {
  local files last
  mapfile -t files < <(archives_of "$1")
  [ "${#files[@]}" = 1 ] && ok=0 || ok=1
  check "$ok" "one debug log archived for process $1 (${#files[@]})"
  [ "${#files[@]}" -ge 1 ] || return 0
  archive=${files[0]}
  log_text "$archive" >"$out/log-$1.txt"
  last=$(grep -v '^$' "$out/log-$1.txt" | tail -n 1)
  [[ "$last" == *"Logging End !"* ]] && ok=0 || ok=1
  check "$ok" "its last line is \"Logging End !\" ($last)"
}

# projector_closed: the upload was ended properly (end bytes) and the job deleted.
projector_closed() {
  [ "$(requests DELETE)" -ge 1 ] && ok=0 || ok=1
  check "$ok" "the upload was closed with DELETE ($(requests DELETE))"
  demo_stop
  demo_check_projector 9 "$out"
}
# exit_status_is STATUS WHY
exit_status_is() {
  [ "$status" = "$1" ] && ok=0 || ok=1
  check "$ok" "exit status $1 ($2), was $status"
}

case "$row" in
  term-hup)
    echo "skyvane-end: SIGTERM, then SIGHUP 10 ms later, to $skyvane_pid"
    kill -TERM "$skyvane_pid"
    sleep 0.01
    kill -HUP "$skyvane_pid"
    wait_end $((bound + slack))
    check "$ok" "the pair ended the program by itself after ${elapsed} s (bound ${bound} s)"
    exit_status_is 0 "the clean end, not the forced one"
    log_ends_properly "$skyvane_pid"
    grep -q "Signal 15: ending the session." "$out/log-$skyvane_pid.txt" && ok=0 || ok=1
    check "$ok" "the log notes the first signal"
    grep -q "Ending before the shut-down finished." "$out/log-$skyvane_pid.txt" && ok=1 || ok=0
    check "$ok" "and no forced end"
    projector_closed
    ;;
  repeated-signal)
    kill -TERM "$skyvane_pid"
    sleep 1.6
    running && ok=0 || ok=1
    check "$ok" "1.6 s after SIGTERM the program still ends the projection"
    echo "skyvane-end: SIGHUP, a repeated request"
    kill -HUP "$skyvane_pid"
    wait_end 2
    check "$ok" "the repeated request ended the program at once (${elapsed} s)"
    exit_status_is 143 "128 + the first signal"
    log_ends_properly "$skyvane_pid"
    grep -q "Ending before the shut-down finished." "$out/log-$skyvane_pid.txt" && ok=0 || ok=1
    check "$ok" "the log notes the forced end"
    ;;
  x-gone-projecting | x-gone-dialog)
    echo "skyvane-end: the X server ($xvfb_pid) is killed"
    kill -KILL "$xvfb_pid"
    wait_end $((bound + slack))
    check "$ok" "the program ended by itself after ${elapsed} s (bound ${bound} s)"
    # Nothing waits on the server that went away: the end is not the one at the bound.
    awk -v e="$elapsed" -v b="$bound" 'BEGIN {exit !(e < b / 2)}' && ok=0 || ok=1
    check "$ok" "well before the bound (below $((bound / 2)) s)"
    exit_status_is 1 "the display went away"
    log_ends_properly "$skyvane_pid"
    grep -q "The display went away: ending the session." "$out/log-$skyvane_pid.txt" && ok=0 || ok=1
    check "$ok" "the log notes the lost display"
    projector_closed
    ;;
  stdout-blocked)
    # Once it projects, the pipe is emptied and made as small as a pipe can be (one page):
    # the log's lines fill it within seconds.
    /usr/bin/python3 -c 'import errno, fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NONBLOCK)
for _ in range(1000):
    try:
        while os.read(fd, 65536):
            pass
    except BlockingIOError:
        pass
    try:
        fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ
        sys.exit(0)
    except OSError as e:
        if e.errno != errno.EBUSY:
            raise
    time.sleep(0.001)
sys.exit(1)' "$out/stdout.fifo"
    writing() { grep -qs pipe_write /proc/"$skyvane_pid"/task/*/wchan; }
    ok=1
    wait_for 60 writing && ok=0
    check "$ok" "standard output is full: a thread of the program waits in a write to it"
    echo "skyvane-end: SIGTERM to $skyvane_pid"
    kill -TERM "$skyvane_pid"
    wait_end $((bound + slack + 2))
    check "$ok" "SIGTERM: the program ended after ${elapsed} s (bound ${bound} s)"
    exit_status_is 143 "the end at the bound"
    awk -v e="$elapsed" -v b="$bound" 'BEGIN {exit !(e >= b - 1)}' && ok=0 || ok=1
    check "$ok" "it was the bound that ended it, not the clean end"
    ;;
  nohup)
    kill -HUP "$skyvane_pid"
    sleep 3
    running && has_window_titled '^Skyvane$' && ok=0 || ok=1
    check "$ok" "3 s after SIGHUP the program started under nohup runs on, its window shown"
    kill -TERM "$skyvane_pid" 2>/dev/null || true
    wait_end $((bound + slack))
    check "$ok" "SIGTERM: the program ended by itself after ${elapsed} s, exit status $status"
    log_ends_properly "$skyvane_pid"
    grep -q "Signal 1: ending" "$out/log-$skyvane_pid.txt" && ok=1 || ok=0
    check "$ok" "the log holds no end for SIGHUP"
    ;;
  second-signal)
    kill -TERM "$skyvane_pid"
    sleep 2
    running && ok=0 || ok=1
    check "$ok" "2 s after SIGTERM the program still waits for the stalled upload"
    echo "skyvane-end: a second SIGTERM"
    kill -TERM "$skyvane_pid"
    wait_end 2
    check "$ok" "the second signal ended the program at once (${elapsed} s, exit status $status)"
    log_ends_properly "$skyvane_pid"
    ;;
  close-connecting)
    connection=$(window_titled '^CONNECTING')
    # The close comes while the connection to the stalled projector is prepared, not before
    # the program reached it.
    ok=1
    wait_for 30 grep -q accepted "$out/stalled-7.log" && ok=0
    check "$ok" "the program reached the stalled projector before the close"
    echo "skyvane-end: WM_DELETE_WINDOW to the main window $main_window"
    since=$(date +%s.%N)
    # A ping to the connection dialog right behind the close: the UI thread meets it once it
    # has handled the close, and answers it while the cancelled connection ends (the program
    # may end, and its windows go, soon after).
    # The program may also handle the close and end before it reads the ping: its UI thread ran.
    /usr/bin/python3 "$here/xclient.py" close-ping "$main_window" "$connection" $((bound + slack)) &
    pinger=$!
    ping_over() { ! kill -0 "$pinger" 2>/dev/null; }
    ping_or_end() { ping_over || stopped; }
    wait_for $((bound + slack)) ping_or_end || true
    if ping_over; then
      wait "$pinger" && ok=0 || ok=1
      check "$ok" "after the close the connection dialog answered a ping ($(elapsed_since "$since") s after the close): the UI thread runs"
    else
      kill "$pinger" 2>/dev/null || true
      wait "$pinger" 2>/dev/null || true
      check 0 "the program handled the close and ended ($(elapsed_since "$since") s after it) before it read the ping: the UI thread ran"
    fi
    ok=1
    wait_for $((bound + slack)) stopped && ok=0
    elapsed=$(elapsed_since "$since")
    status=0
    [ "$ok" != 0 ] || wait "$skyvane_pid" || status=$?
    check "$ok" "the program ended ${elapsed} s after the close (bound ${bound} s), exit status $status"
    [ "$status" = 0 ] && ok=0 || ok=1
    check "$ok" "exit status 0"
    log_ends_properly "$skyvane_pid"
    grep -q "Closing: the connection being prepared is cancelled." "$out/log-$skyvane_pid.txt" && ok=0 || ok=1
    check "$ok" "the log notes the close as a cancel"
    ;;
  close-error-* | close-settings)
    if [ "$opener" = no_reply ]; then
      # grep reads to the end: an early exit would break the pipe under pipefail.
      log_text "$log_folder/app.log" |
        grep "No reply has been received on communication with projector (10.99.0.50)." >/dev/null &&
        ok=0 || ok=1
      check "$ok" "the message is the connection error \"No reply has been received ...\""
    fi
    ok=1
    wait_for 10 has_window_titled '^Skyvane$' && ok=0
    check "$ok" "the main window is shown behind the dialog"
    echo "skyvane-end: WM_DELETE_WINDOW to the main window $main_window, \"$title\" up"
    /usr/bin/python3 "$here/xclient.py" close "$main_window"
    main_gone() { ! has_window_titled '^Skyvane$'; }
    ok=1
    wait_for 10 main_gone && has_window_titled "^$title" && ok=0
    check "$ok" "the close took the main window away, the dialog stays"
    [ "$ok" = 0 ] || shot after-close
    sleep 1
    running && ok=0 || ok=1
    check "$ok" "1 s after the close the program waits for the dialog"
    case "$row" in
      close-error-term | close-settings) kill -TERM "$skyvane_pid" ;;
      close-error-hup) kill -HUP "$skyvane_pid" ;;
      close-error-pair)
        kill -TERM "$skyvane_pid"
        sleep 0.01
        kill -HUP "$skyvane_pid"
        ;;
    esac
    wait_end $((bound + slack))
    check "$ok" "the program ended after ${elapsed} s (the forced end comes at ${bound} s)"
    log_ends_properly "$skyvane_pid"
    exit_status_is 0 "the clean end, not the forced one"
    first="Signal $([ "$row" = close-error-hup ] && echo 1 || echo 15): ending the session."
    grep -q "$first" "$out/log-$skyvane_pid.txt" && ok=0 || ok=1
    check "$ok" "the log notes the end's cause (\"$first\")"
    grep -q "Ending before the shut-down finished." "$out/log-$skyvane_pid.txt" && ok=1 || ok=0
    check "$ok" "and no forced end"
    # From the cause's line to the log's end, by the log's own clock: nothing waited for a bound.
    taken=$(awk -v f="$first" '
      function at(line,  t) { match(line, /[0-9][0-9]:[0-9][0-9]:[0-9][0-9](\.[0-9]+)?/)
        t = substr(line, RSTART, RLENGTH); split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
      index($0, f) && s == "" {s = at($0)} /Logging End !/ {e = at($0)}
      END {if (s == "" || e == "") print "none"; else {d = e - s; if (d < 0) d += 86400; printf "%.1f", d}}' "$out/log-$skyvane_pid.txt")
    awk -v t="$taken" -v b="$bound" 'BEGIN {exit !(t != "none" && t < b / 2)}' && ok=0 || ok=1
    check "$ok" "the log ended ${taken} s after its cause (below $((bound / 2)) s)"
    ;;
  no-session-bus)
    [ -n "$(marked_processes)" ] && ok=0 || ok=1
    check "$ok" "the mark finds the running program ($(marked_processes | tr '\n' ' '))"
    sleep 3
    kill -TERM "$skyvane_pid"
    wait_end $((bound + slack))
    check "$ok" "SIGTERM: the program ended after ${elapsed} s"
    # What it started may take a moment longer to end on a busy machine.
    none_marked() { [ -z "$(marked_processes)" ]; }
    wait_for 10 none_marked || true
    left=$(marked_processes)
    [ -z "$left" ] && ok=0 || ok=1
    check "$ok" "no process it started outlives it (${left:-none}$(for p in $left; do printf ' %s' "$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"; done))"
    for p in $left; do kill "$p" 2>/dev/null || true; done
    log_ends_properly "$skyvane_pid"
    ;;
  refused-start)
    dialog=$(window_titled '^ERROR')
    # The refused start's dialog is answered with OK at its bottom right (466 x 250 at 96 dpi),
    # once it has its size.
    dialog_sized() { dialog_factor=$(layout_factor "$dialog" 466 250); }
    ok=1
    wait_for 20 dialog_sized && ok=0
    check "$ok" "the refused start's dialog has its size (scale ${dialog_factor:-?} of 466 x 250)"
    xdotool mousemove --window "$dialog" "$(awk -v f="${dialog_factor:-1}" 'BEGIN {printf "%d", 406 * f}')" \
      "$(awk -v f="${dialog_factor:-1}" 'BEGIN {printf "%d", 231 * f}')" click 1
    wait_end 20
    check "$ok" "the refused start ended after its dialog (exit status $status)"
    refused_pid=$skyvane_pid
    skyvane_pid=$first_pid
    log_ends_properly "$refused_pid"
    grep -q "Multiple Startup." "$out/log-$refused_pid.txt" && ok=0 || ok=1
    check "$ok" "the refused start's own log holds \"Multiple Startup.\" ($(basename "$archive"))"
    [[ "$(basename "$archive")" == app_refused_* ]] && ok=0 || ok=1
    check "$ok" "it has a file name of its own"
    running && ok=0 || ok=1
    check "$ok" "the running copy runs on"
    kill -TERM "$skyvane_pid"
    wait_end $((bound + slack))
    check "$ok" "the running copy ended after SIGTERM (${elapsed} s)"
    log_ends_properly "$skyvane_pid"
    [ "$(grep -c "Logging Start !" "$out/log-$skyvane_pid.txt")" = 1 ] && ok=0 || ok=1
    check "$ok" "its archive holds its whole session: one start banner"
    grep -Eq "^\[([A-Z]+ )?$refused_pid " "$out/log-$skyvane_pid.txt" && ok=1 || ok=0
    check "$ok" "and no line of the refused start (process $refused_pid)"
    grep -q "Multiple Startup." "$out/log-$skyvane_pid.txt" && ok=1 || ok=0
    check "$ok" "nor its \"Multiple Startup.\""
    ;;
  *)
    echo "skyvane-end: SIGTERM to $skyvane_pid ($row)"
    kill -TERM "$skyvane_pid"
    wait_end $((bound + slack))
    check "$ok" "SIGTERM: the program ended by itself after ${elapsed} s (bound ${bound} s), exit status $status"
    [ "$ok" = 0 ] || shot still-running
    log_ends_properly "$skyvane_pid"
    grep -q "Signal 15: ending the session." "$out/log-$skyvane_pid.txt" && ok=0 || ok=1
    check "$ok" "the log notes the signal"
    if [ "$peers" = one ]; then
      [ "$(requests DELETE)" -ge 1 ] && ok=0 || ok=1
      check "$ok" "the upload was closed with DELETE ($(requests DELETE))"
      demo_stop
      demo_check_projector 9 "$out"
    fi
    if [ "$row" = code53 ]; then
      skyvane_pid=$first_pid
      running && ok=0 || ok=1
      check "$ok" "the running copy runs on"
    fi
    ;;
esac
# At the bound the log is left to the thread stuck writing it.
[ "$row" = stdout-blocked ] || [ ! -e "$log_folder/app.log" ] || running || { check 1 "an open log left behind"; }
echo "skyvane-end: $row: $( [ "$failed" = 0 ] && echo passed || echo FAILED)"
exit "$failed"
