#!/usr/bin/env bash
# Cancel while connecting, as a user does it (root only): the real `skyvane` in a network
# namespace beside a fake projector (tests/peers) that is stuck, on a private X server and
# pulseaudio. One row per run:
#   skyvane-cancel.sh OUT_DIR ROW
# ROW is ACTION-PEER. PEER: standby (in standby, never wakes however often it is told to),
# silent (accepts the connection, reads the request, never answers), property (opens the job and
# its stream, then never answers GET /property) or slow (answers every request after 0.3 s,
# the POST also once a gate file exists).
# ACTION:
#   cancel  the connection dialog's Cancel is clicked (xdotool): the dialog is gone within
#           about a second of the program taking the click, the main window is back, and no
#           request reaches the projector after that
#   close   a window manager's close (WM_DELETE_WINDOW) to the main window: the program ends
#           within a few seconds of taking the close, with exit status 0 and its log
#           archived, and no request reaches the projector after it took the close
#   signal  the same for SIGTERM, as a desktop's end of session sends it
#   xgone   the X server killed, as a logout ends it: the program ends within a few seconds
#           of taking the loss, with exit status 1 and its log archived; no request reaches the
#           projector after that but the end bytes of a stream and DELETE, and every job the
#           projector made is deleted
#   cancelpost  (with slow) the connection dialog's Cancel clicked while the projector holds
#           the POST's answer until the program took it, then at several moments around the
#           job's POST, one connection per moment: every job the projector made (201 and
#           a Location) is deleted before the next connection starts; a Cancel that a busy
#           machine delivers once the program projects proves nothing: that projection is
#           ended with the Projection button, and its job must be deleted too
#   cancelatpost, signalatpost, xgoneatpost  (with post1500, post3000 or nodelete) the
#           connection dialog's Cancel, SIGTERM or the X server killed 0.1 s after the job's POST
#           reached the projector: the dialog goes within about two seconds of the program taking
#           the Cancel (the program ends within a few seconds of taking the end), the job the POST
#           made is deleted, and the next connection is not refused ("exclusive_mode"): the
#           program's own after a Cancel, a POST of the job's own after an end
# PEERs of those: post1500 and post3000 answer the POST after 1.5 s or 3 s (later than the
# Cancel's grace of about a second, or within it when the program takes the end late); with
# cancelatpost, also not before the program has taken the Cancel and logged the end of its
# grace for the POST, however late a busy machine delivers the click;
# nodelete answers it once the program has taken the action, within the grace, and never
# answers a DELETE (it deletes the job all the same).
# A busy machine may deliver the click, the close or the signal late: the times are measured
# from the line the program writes to its debug log when it takes them, and the requests are
# counted from then on.
# SKYVANE_AS_USER=NAME runs the program as that user (setpriv, no capabilities), with
# NetworkManager answering the user's rights for ad hoc with SKYVANE_NM_ANSWER (yes, auth or
# no; unset: no answer): the start meets the WARNING about the rights unless it is yes.
# Prints [ ok ] / [FAIL] lines and exits non-zero when a check fails; 77 when not run as root.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
skyvane="${SKYVANE_BIN:-$top/build/default/app/skyvane/skyvane}"
[ $# = 2 ] || { echo "usage: $0 OUT_DIR ROW" >&2; exit 2; }
out=$1
row=$2
action=${row%%-*}
peer=${row#*-}
case "$action" in cancel | close | signal | xgone | cancelpost | cancelatpost | signalatpost | xgoneatpost) ;; *) echo "skyvane-cancel: no row $row" >&2; exit 2 ;; esac
case "$peer" in
  standby) peer_options=(--power standby --never-wake) awaited="PUT /state" ;;
  silent) peer_options=(--silent) awaited="GET /state" ;;
  property) peer_options=(--hang-property-after-stream) awaited="GET /property" ;;
  slow)
    # Its POST's answer also waits for a gate file: open but for the round that holds it.
    post_gate="$(realpath -m "$out")/post-answer"
    mkdir -p "$out"
    touch "$post_gate"
    peer_options=(--reply-delay-ms 300 --post-reply-when-file "$post_gate") awaited="POST /service/projection"
    ;;
  post1500 | post3000)
    peer_options=(--post-reply-delay-ms "${peer#post}") awaited="POST /service/projection"
    if [ "${row%%-*}" = cancelatpost ]; then
      # The POST's answer also waits until the program has taken the Cancel and its grace for
      # the POST is over, so that a busy machine's late click still lands while the POST waits.
      post_gate="$(realpath -m "$out")/post-answer"
      rm -f "$post_gate"
      peer_options+=(--post-reply-when-file "$post_gate")
    fi
    ;;
  nodelete)
    post_gate="$(realpath -m "$out")/post-answer"
    rm -f "$post_gate"
    peer_options=(--post-reply-when-file "$post_gate" --never-answer-delete) awaited="POST /service/projection"
    ;;
  *) echo "skyvane-cancel: no row $row" >&2; exit 2 ;;
esac
# The slow projector goes with cancelpost only.
if [ "$action" = cancelpost ] && [ "$peer" != slow ] || [ "$action" != cancelpost ] && [ "$peer" = slow ]; then
  echo "skyvane-cancel: no row $row" >&2
  exit 2
fi
# The actions at the POST go with the peers that answer it late, and only with them.
at_post=0
case "$action" in *atpost) at_post=1 ;; esac
case "$peer" in post1500 | post3000 | nodelete) [ "$at_post" = 1 ] ;; *) [ "$at_post" = 0 ] ;; esac ||
  { echo "skyvane-cancel: no row $row" >&2; exit 2; }
# What the dialog may take to go after Cancel ("about a second") and the program to end after
# a close ("a few seconds"), with room for a busy machine; the times are printed.
dialog_bound=3
end_bound=6
# Watched after the cancel for requests: more than one 4 s pause of the wake-up.
watch=6
# At the POST the dialog may take the POST's grace and then that of the DELETE ("about two
# seconds"), with room for a busy machine.
at_post_dialog_bound=4

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: skyvane-cancel needs root (it makes network namespaces)"
  exit 77
fi
[ -x "$skyvane" ] || { echo "skyvane-cancel: $skyvane is missing; build first" >&2; exit 1; }
projector_bin="$bin/fake-projector/fake-projector"
[ -x "$projector_bin" ] || { echo "skyvane-cancel: build the fake projector first" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/config" "${out:?}/home" "$out"/*.png "$out"/*.txt "$out"/*.log
source "$top/scripts/lib/demo-lib.sh"

demo_start_xvfb "$out" 1024x768
xvfb_pid=${demo_pids[-1]}
demo_start_pulse "$out"
demo_pc_namespace "skvc$$"

# The stuck projector at 10.99.0.7, port 80, in a namespace of its own.
projector_ns="${demo_prefix}h7"
demo_add_namespace "$projector_ns"
ip -n "$demo_pc" link add v7 type veth peer name eth0 netns "$projector_ns"
ip -n "$demo_pc" link set v7 master br0
ip -n "$demo_pc" link set v7 up
ip -n "$projector_ns" addr add 10.99.0.7/24 dev eth0
ip -n "$projector_ns" link set eth0 up
projector_log="$out/projector-7.log"
ip netns exec "$projector_ns" "$projector_bin" --address 10.99.0.7 --port 80 \
  "${peer_options[@]}" >"$projector_log" 2>&1 &
demo_track $!
wait_for 60 grep -qs "listening on" "$projector_log"
demo_start_networkmanager "$out"

settings="$out/config/Tavex/Skyvane/settings"
log_folder="$out/config/Tavex/Skyvane/log"
mkdir -p "$settings" "$out/home"
cat >"$settings/applog_settings.json" <<'JSON'
{"log_compress":"false","log_encrypt":"false","log_level":"0","log_output":"2","log_size":"0"}
JSON

# With SKYVANE_AS_USER=NAME the program runs as that user, without capabilities and unable to
# gain any, as a desktop user runs it.
as_user=()
if [ -n "${SKYVANE_AS_USER:-}" ]; then
  user_id=$(id -u "$SKYVANE_AS_USER")
  group_id=$(id -g "$SKYVANE_AS_USER")
  chown -R "$user_id:$group_id" "$out/config" "$out/home"
  as_user=(setpriv --reuid="$user_id" --regid="$group_id" --clear-groups --inh-caps=-all
    --bounding-set=-all --no-new-privs)
fi
ip netns exec "$demo_pc" "${as_user[@]}" env -u DBUS_SESSION_BUS_ADDRESS \
  XDG_CONFIG_HOME="$out/config" HOME="$out/home" LANGUAGE=en LC_ALL= LANG=C.UTF-8 \
  DBUS_SYSTEM_BUS_ADDRESS="$demo_bus" DBUS_SESSION_BUS_ADDRESS="$demo_bus" QT_QPA_PLATFORM=xcb \
  "$skyvane" >>"$out/skyvane.log" 2>&1 &
skyvane_pid=$!
demo_track "$skyvane_pid"

running() { kill -0 "$skyvane_pid" 2>/dev/null; }
stopped() { ! running; }
# Request lines the projector has printed ("GET /state", ...).
request_count() { grep -Ec '^(GET|PUT|POST|DELETE) /' "$projector_log" || true; }
# The same without DELETE, the one request that may follow an end.
new_request_count() { grep -Ec '^(GET|PUT|POST) /' "$projector_log" || true; }
# The jobs the projector made and has not seen deleted, one path a line.
open_jobs() {
  sed -n 's/^job created: //p' "$projector_log" | sort >"$out/jobs-created.txt"
  sed -n 's/^job deleted: //p' "$projector_log" | sort >"$out/jobs-deleted.txt"
  comm -23 "$out/jobs-created.txt" "$out/jobs-deleted.txt"
}
jobs_created() { grep -c '^job created: ' "$projector_log" || true; }
no_open_job() { [ -z "$(open_jobs)" ]; }
saw_awaited() { grep -q "^$awaited" "$projector_log"; }
count_changed_from() { [ "$(request_count)" != "$1" ]; }
window_titled() {
  windows | awk -v t="$1" '{title = $6; for (i = 7; i <= NF; i++) title = title " " $i}
    title ~ t && found == "" {found = $1} END {print found}'
}
has_window_titled() { [ -n "$(window_titled "$1")" ]; }
no_window_titled() { [ -z "$(window_titled "$1")" ]; }
click() {
  local x y
  x=$(awk -v v="$2" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  y=$(awk -v v="$3" -v f="$factor" 'BEGIN {printf "%d", v * f}')
  xdotool mousemove --window "$1" "$x" "$y" click 1
}
shot() { import -window root "$out/$1.png" 2>/dev/null || true; }
now() { date +%s.%N; }
elapsed_since() { awk -v s="$1" -v e="$(now)" 'BEGIN {printf "%.2f", e - s}'; }
log_text() { iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r\357\273\277'; }
# The debug log being written, as text (a line being written may be cut off).
live_log() { iconv -c -f UTF-16LE -t UTF-8 "$log_folder/app.log" 2>/dev/null | tr -d '\r\357\273\277' || true; }
live_logged() { live_log | grep -qF "$1"; }
# The time, in seconds since the epoch, of the first (or, with "last", the last) line of the
# log text on stdin that holds TEXT.
logged_at() {
  local stamp
  stamp=$(grep -F "$1" | { if [ "${2:-first}" = last ]; then tail -n 1; else head -n 1; fi; } |
    sed -nE 's|^\[[^]]*([0-9]{4})/([0-9]{2})/([0-9]{2}) ([0-9:.]+)\].*|\1-\2-\3 \4|p')
  [ -n "$stamp" ] && date -d "$stamp" +%s.%N
}
seconds_between() { awk -v s="$1" -v e="$2" 'BEGIN {printf "%.2f", e - s}'; }
at_most() { awk -v v="$1" -v b="$2" 'BEGIN {exit !(v != "" && v <= b)}'; }

if [ -n "${SKYVANE_AS_USER:-}" ]; then
  # NetworkManager answers the rights that ad hoc needs for the user (SKYVANE_NM_ANSWER). A
  # user it refuses ("no", "auth", no answer) is told so once, in a WARNING before the main
  # window shows, and answers it with OK; a user it lets ("yes") meets no message, and the ad
  # hoc search at the start chooses the Wi-Fi device.
  nm_answer=${SKYVANE_NM_ANSWER:-}
  rights_message="Projection to the [Communication Mode: Adhoc] is unavailable because you do not have the administrator rights."
  expected=WARNING
  [ "$nm_answer" != yes ] || expected=Skyvane
  started() { has_window_titled '^(ERROR|WARNING|Skyvane)$'; }
  wait_for 30 started || true
  met=""
  for title in WARNING ERROR Skyvane; do has_window_titled "^$title\$" && { met=$title; break; }; done
  [ "$met" = "$expected" ] && ok=0 || ok=1
  check "$ok" "as $SKYVANE_AS_USER, NetworkManager answering \"${nm_answer:-nothing}\": \"$expected\" comes first (met: ${met:-no window})"
  [ "$ok" = 0 ] || shot start-as-user
  asked=$(live_log | sed -n 's/.*Adapter changes through NetworkManager: \(network-control=[^ ]*\).*/\1/p;T;q')
  [ "$asked" = "network-control=${nm_answer:-(none)}" ] && ok=0 || ok=1
  check "$ok" "the program asked NetworkManager for the user's rights (${asked:-no answer logged})"
  messages=$(live_log | grep -cF "$rights_message" || true)
  [ "$messages" = "$([ "$expected" = WARNING ] && echo 1 || echo 0)" ] && ok=0 || ok=1
  check "$ok" "the rights message was shown $messages time(s)"
  if [ "$met" = WARNING ] || [ "$met" = ERROR ]; then
    message=$(window_titled "^$met\$")
    # OK at the message's bottom right (466 x 250 at 96 dpi), once the message has its size;
    # a click that came before the dialog took input is made once more.
    message_sized() { message_factor=$(layout_factor "$message" 466 250); }
    answered() { no_window_titled "^$met\$"; }
    ok=1
    wait_for 20 message_sized && ok=0
    check "$ok" "the $met message has its size (scale ${message_factor:-?} of 466 x 250)"
    for _ in 1 2; do
      answered && break
      xdotool mousemove --window "$message" "$(awk -v f="${message_factor:-1}" 'BEGIN {printf "%d", 406 * f}')" \
        "$(awk -v f="${message_factor:-1}" 'BEGIN {printf "%d", 231 * f}')" click 1 2>/dev/null || true
      wait_for 15 answered && break
    done
    answered && ok=0 || ok=1
    check "$ok" "OK answered the $met message"
  fi
  if [ "$expected" = Skyvane ]; then
    adapter_chosen() { grep -qs '"wlan_adapter_name":"wlan0"' "$settings/user_settings.json"; }
    ok=1
    wait_for 30 adapter_chosen && ok=0
    check "$ok" "ad hoc is the user's: the search at the start chose the Wi-Fi device ($(cat "$settings/user_settings.json" 2>/dev/null))"
  fi
fi
ok=1
wait_for 30 has_window_titled '^Skyvane$' && ok=0
check "$ok" "skyvane shows its main window"
[ "$ok" = 0 ] || { shot no-main-window; exit 1; }
main_window=$(window_titled '^Skyvane$')
# The scale of its 96-dpi layout, once the window has the simple layout's size: every click
# below depends on it.
main_window_sized() { factor=$(layout_factor "$main_window" 400 248); }
ok=1
wait_for 20 main_window_sized && ok=0
check "$ok" "the main window has its size (scale ${factor:-?} of 400 x 248)"
[ "$ok" = 0 ] || { shot main-window-size; exit 1; }

# The projector's address in the first slot (typed the first time, kept afterwards), then
# Enter: the connection starts.
start_connection() {
  if [ "$1" = first ]; then
    click "$main_window" 200 232
    xdotool type --delay 60 10.99.0.7
    sleep 0.3
    xdotool key Return
  else
    # The Projection button: after a projection the keyboard may be elsewhere.
    click "$main_window" 200 170
  fi
  ok=1
  wait_for 30 has_window_titled '^CONNECTING' && ok=0
  check "$ok" "the connection dialog is open"
  [ "$ok" = 0 ] || { shot no-dialog; exit 1; }
}
# The cancelpost rounds and the rows at the POST each start their own connection, once they
# have taken their counts.
[ "$action" = cancelpost ] || [ "$at_post" = 1 ] || start_connection first
if [ "$action" != cancelpost ] && [ "$at_post" = 0 ]; then
  ok=1
  wait_for 20 saw_awaited && ok=0
  check "$ok" "the projector received \"$awaited\" (the connection is stuck on it)"
  # Well into the stuck connection, as a user who gives up on it. The standby projector is
  # asked again every 4 s: act a second after a round, so that no round is on its way then.
  sleep 4
  if [ "$peer" = standby ]; then
    seen=$(request_count)
    wait_for 6 count_changed_from "$seen" || true
    sleep 1
  fi
fi
if [ "$action" != cancelpost ] && [ "$at_post" = 0 ]; then
  connection=$(window_titled '^CONNECTING')
  shot connecting
fi

# The line the program writes to its debug log when it takes the action, and the one it writes
# as the connection dialog goes.
case "$action" in
  cancel | cancelpost | cancelatpost) taken="Cancel: the connection being prepared is cancelled." ;;
  close) taken="Closing: the connection being prepared is cancelled." ;;
  signal | signalatpost) taken="Signal 15: ending the session." ;;
  xgone | xgoneatpost) taken="The display went away: ending the session." ;;
esac
dialog_gone="Updated Connection Dialog. STATUS=8"
# Seconds from the first line holding $taken to the last one holding $2, in the log text on
# stdin; empty when either is missing or they are out of order.
taken_until() {
  local text from to
  text=$(cat)
  from=$(logged_at "$taken" <<<"$text" || true)
  to=$(logged_at "$1" last <<<"$text" || true)
  [ -n "$from" ] && [ -n "$to" ] && awk -v s="$from" -v e="$to" 'BEGIN {exit !(e >= s)}' &&
    seconds_between "$from" "$to"
}
# Taken, or already over (the log is archived at the end).
taken_or_ended() { live_logged "$taken" || stopped; }
# await_end SECONDS: waits that long for the program to end. Sets ok (0 when it ended), elapsed
# (seconds since $since) and status (its exit status).
await_end() {
  ok=1
  wait_for "$1" stopped && ok=0
  elapsed=$(elapsed_since "$since")
  status=0
  [ "$ok" != 0 ] || wait "$skyvane_pid" || status=$?
}
# The program still ends as a window manager ends it, once the row's checks are done.
close_afterwards() {
  local elapsed status
  since=$(now)
  /usr/bin/python3 "$here/xclient.py" close "$(window_titled '^Skyvane$')"
  await_end $((end_bound + 4))
  check "$ok" "a close afterwards ended the program in ${elapsed} s, exit status $status"
}
# After an end was sent at $since: the program takes it (logs $taken) and ends in time with the
# status expected, and no request COUNTER counts reaches the projector once it took it.
# usage: check_the_end WHAT SENT STATUS COUNTER NONE
check_the_end() {
  local what=$1 sent=$2 expected=$3 counter=$4 none=$5 before after elapsed status
  ok=1
  wait_for 20 taken_or_ended && ok=0
  before=$($counter)
  check "$ok" "the program took $what $(elapsed_since "$since") s after $sent"
  await_end $((end_bound + 20))
  check "$ok" "the program ended ${elapsed} s after $sent"
  [ "$status" = "$expected" ] && ok=0 || ok=1
  check "$ok" "exit status $status ($expected expected)"
  after=$($counter)
  [ "$after" = "$before" ] && ok=0 || ok=1
  check "$ok" "$none reached the projector after it took $what ($before before, $after after)"
}
posts() { grep -c '^POST /service/projection' "$projector_log" || true; }
cancels_taken() { live_log | grep -cF "$taken" || true; }
# The tool window, shown while projecting, stands against the right edge of the screen.
screen_width=$(xdotool getdisplaygeometry | cut -d' ' -f1)
tool_window() { windows | awk -v r="$screen_width" '$2 + $4 == r {print $1; exit}'; }
has_tool_window() { [ -n "$(tool_window)" ]; }
main_window_shown() { windows | grep -q "^$main_window "; }
# The program took a Cancel since COUNT of them, or projects.
cancel_settled() { [ "$(cancels_taken)" -gt "$1" ] || has_tool_window; }
# Ends a projection as a user does: the tool window's back button, then the main window's
# Projection button (the simple layout's); true once the disconnection is over.
disconnected() { no_window_titled '^DISCONNECTING' && main_window_shown; }
end_projection() {
  click "$(tool_window)" 42 10
  wait_for 10 main_window_shown || true
  click "$main_window" 200 170
  wait_for 30 disconnected
}
streams() { grep -c '^PUT /service/projection/' "$projector_log" || true; }

case "$action" in
  cancel)
    since=$(now)
    # The Cancel button of the connection dialog, in its 96-dpi layout.
    click "$connection" 292 169
    ok=1
    wait_for 20 live_logged "$taken" && ok=0
    before=$(request_count)
    check "$ok" "the program took the Cancel $(elapsed_since "$since") s after the click"
    ok=1
    wait_for 20 no_window_titled '^CONNECTING' && ok=0
    elapsed=$(elapsed_since "$since")
    shot after-cancel
    check "$ok" "the connection dialog went ${elapsed} s after the click"
    wait_for 5 live_logged "$dialog_gone" || true
    took=$(live_log | taken_until "$dialog_gone" || true)
    at_most "$took" "$dialog_bound" && ok=0 || ok=1
    check "$ok" "within about a second of taking it: ${took:-?} s (bound ${dialog_bound} s)"
    has_window_titled '^Skyvane$' && ok=0 || ok=1
    check "$ok" "the main window is shown again"
    sleep "$watch"
    after=$(request_count)
    [ "$after" = "$before" ] && ok=0 || ok=1
    check "$ok" "no request reached the projector in the ${watch} s after it took the Cancel ($before before, $after after)"
    running && ok=0 || ok=1
    check "$ok" "the program runs on"
    no_window_titled '^ERROR' && ok=0 || ok=1
    check "$ok" "and shows no error: a cancel by the user is none"
    # Then the program still ends as a window manager ends it.
    close_afterwards
    ;;
  xgone)
    since=$(now)
    kill -KILL "$xvfb_pid"
    check_the_end "the loss of the display" "the X server was killed" 1 new_request_count \
      "no request but DELETE"
    if [ "$peer" = property ]; then
      # The stream was open: it gets its end bytes before the job is deleted.
      stream_closed() { grep -q "^stream .* closed: " "$projector_log"; }
      wait_for 5 stream_closed || true
      grep -q "^stream .* closed: end bytes" "$projector_log" && ok=0 || ok=1
      check "$ok" "the open stream got its end bytes ($(grep -m1 '^stream ' "$projector_log" || echo 'not closed'))"
    fi
    ;;
  cancelpost)
    # First a round whose POST's answer the projector holds until the program has taken the
    # Cancel: the Cancel comes between the POST and its stream however busy the machine is.
    # Then moments after the POST reached the projector, which answers 0.3 s later: the
    # Cancel lands while the POST waits for its answer, as the answer comes, or once the
    # stream is open. The waits of a round share its time, so that the row's time limit
    # holds every round at its worst.
    moments=(held 0 0.1 0.2 0.3 0.45)
    round_time=60
    in_post=0
    for round in "${!moments[@]}"; do
      moment=${moments[$round]}
      demo_waits_until=$(($(demo_now_us) + round_time * 1000000))
      [ "$moment" != held ] || rm -f "$post_gate"
      # The counts come first: on a busy machine the POST may arrive before the dialog is seen.
      posts_before=$(posts)
      jobs_before=$(jobs_created)
      streams_before=$(streams)
      more_posts() { [ "$(posts)" -gt "$posts_before" ]; }
      if [ "$round" = 0 ]; then
        start_connection first
      else
        sleep 1
        start_connection again
      fi
      connection=$(window_titled '^CONNECTING')
      ok=1
      wait_every 20 20 more_posts && ok=0
      check "$ok" "round $((round + 1)): the POST reached the projector"
      [ "$ok" = 0 ] || { touch "$post_gate"; break; }
      cancels_before=$(cancels_taken)
      if [ "$moment" = held ]; then
        click "$connection" 292 169
        took_cancel() { [ "$(cancels_taken)" -gt "$cancels_before" ]; }
        ok=1
        wait_for 20 took_cancel && ok=0
        touch "$post_gate"
        check "$ok" "round $((round + 1)): the program took the Cancel while the POST waited for its answer"
        [ "$ok" = 0 ] || break
      else
        sleep "$moment"
        click "$connection" 292 169
      fi
      ok=1
      wait_for 20 no_window_titled '^CONNECTING' && ok=0
      check "$ok" "round $((round + 1)): the connection dialog went after the Cancel"
      [ "$ok" = 0 ] || break
      # On a busy machine the click may come after the connection was made: the program
      # projects and takes no Cancel. That round proves nothing about a Cancel; the projection
      # is ended as a user ends it, and its job must be deleted all the same.
      wait_for 10 cancel_settled "$cancels_before" || true
      if [ "$(cancels_taken)" = "$cancels_before" ] && has_tool_window; then
        echo "  [ -- ] round $((round + 1)): the Cancel came once the program projected; ending the projection"
        ok=1
        end_projection && wait_for 20 no_open_job && ok=0
        check "$ok" "round $((round + 1)): the projection ended and its job was deleted$([ "$ok" = 0 ] || echo " (open: $(open_jobs | tr '\n' ' '))")"
        [ "$ok" = 0 ] || break
        continue
      fi
      ok=1
      wait_for 10 no_open_job && ok=0
      made=$(($(jobs_created) - jobs_before))
      opened=$(($(streams) - streams_before))
      check "$ok" "round $((round + 1)), Cancel ${moment}$([ "$moment" = held ] || echo " s") after the POST arrived: $made job(s) made, $opened stream(s) opened, every job deleted$([ "$ok" = 0 ] || echo " (open: $(open_jobs | tr '\n' ' '))")"
      [ "$ok" = 0 ] || break
      [ "$made" = 0 ] || [ "$opened" != 0 ] || in_post=$((in_post + 1))
    done
    [ "$(demo_now_us)" -lt "$demo_waits_until" ] ||
      echo "  [ -- ] round $((round + 1)) used up its ${round_time} s"
    demo_waits_until=""
    if [ "$failed" = 0 ]; then
      [ "$in_post" -ge 1 ] && ok=0 || ok=1
      check "$ok" "in $in_post round(s) the Cancel came after the POST went out and before its stream"
    fi
    has_window_titled '^Skyvane$' && ok=0 || ok=1
    check "$ok" "the main window is shown"
    no_window_titled '^ERROR' && ok=0 || ok=1
    check "$ok" "and no error: the projector never found a job left open"
    close_afterwards
    ;;
  cancelatpost | signalatpost | xgoneatpost)
    # The next connection as a job's POST that the program would send, from the PC's namespace
    # (its job deleted again): where the program itself cannot connect once more.
    post_as_next_connection() {
      local answer
      answer=$(ip netns exec "$demo_pc" /usr/bin/python3 - <<'PY' 2>&1 || true
import http.client
body = '{"exclusive":"on","update":"auto"}'
post = http.client.HTTPConnection("10.99.0.7", 80, timeout=15)
post.request("POST", "/service/projection", body, {"Content-Type": "application/json"})
reply = post.getresponse()
print(reply.status, reply.read().decode(errors="replace"))
location = reply.getheader("Location") or ""
if reply.status == 201 and "/" in location:
    end = http.client.HTTPConnection("10.99.0.7", 80, timeout=2)
    try:
        end.request("DELETE", "/service/projection/" + location.rsplit("/", 1)[1])
        end.getresponse()
    except OSError:
        pass  # a projector that never answers a DELETE
PY
      )
      [ "${answer%% *}" = 201 ] && ok=0 || ok=1
      check "$ok" "the projector takes the next connection: its POST was answered ${answer:-nothing}"
    }
    # Which way the action met the job's POST, from the program's log text on stdin: the POST
    # answered after the Cancel's grace, or within it (then the job's stream does not open);
    # nothing when the action came once the stream was open.
    grace_over="The job's POST was not answered within the Cancel's grace"
    met_the_post() {
      local text
      text=$(cat)
      if grep -qF "$grace_over" <<<"$text"; then
        echo "the POST was answered after the Cancel's grace: its job is deleted when the answer comes"
      elif grep -qF "The job's stream did not open: the job is deleted." <<<"$text"; then
        echo "the POST was answered within the Cancel's grace: its job is deleted at once"
      fi
    }
    # act_at_post first|again: starts a connection and acts 0.1 s after its job's POST reached
    # the projector. Sets ok, seen, since, jobs_before and connection (the dialog's window).
    act_at_post() {
      local dialog_file="$out/dialog-window.txt"
      # The counts come first: on a busy machine the POST may arrive before the dialog is seen.
      posts_before=$(posts)
      jobs_before=$(jobs_created)
      more_posts() { [ "$(posts)" -gt "$posts_before" ]; }
      # The connection dialog's window is looked for from the start on, beside the wait for the
      # POST, so that the Cancel can follow the POST at once.
      rm -f "$dialog_file"
      (
        SECONDS=0
        until [ -s "$dialog_file" ] || [ "$SECONDS" -gt 60 ]; do
          xdotool search --all --onlyvisible --pid "$skyvane_pid" --name '^CONNECTING' \
            2>/dev/null | head -n 1 >"$dialog_file.new" || true
          mv "$dialog_file.new" "$dialog_file"
          sleep 0.02
        done
      ) &
      if [ "$1" = first ]; then
        click "$main_window" 200 232
        xdotool type --delay 60 10.99.0.7
        sleep 0.3
        xdotool key Return
      else
        click "$main_window" 200 170
      fi
      ok=1
      wait_every 20 20 more_posts && ok=0
      seen=$(now)
      if [ "$ok" = 0 ]; then
        sleep 0.1
        [ "$action" != cancelatpost ] || wait_every 20 10 test -s "$dialog_file" || true
      fi
      connection=$(cat "$dialog_file" 2>/dev/null || true)
      since=$(now)
      case "$ok-$action" in
        0-cancelatpost) [ -z "$connection" ] || click "$connection" 292 169 ;;
        0-signalatpost) kill -TERM "$skyvane_pid" ;;
        0-xgoneatpost) kill -KILL "$xvfb_pid" ;;
      esac
      if [ "$peer" = nodelete ] && [ "$ok" = 0 ]; then
        # The POST is answered once the program took the action: the DELETE follows it.
        wait_every 20 20 live_logged "$taken" || true
        touch "$post_gate"
        echo "  [ -- ] the POST was answered $(elapsed_since "$since") s after the action"
      elif [ -n "${post_gate:-}" ] && [ "$ok" = 0 ]; then
        # The POST is answered once the program took the Cancel and gave up waiting for the
        # answer (its grace over), and not before the peer's own delay after the POST.
        wait_every 20 20 live_logged "$taken" || true
        wait_every 20 20 live_logged "$grace_over" || true
        touch "$post_gate"
        echo "  [ -- ] the POST's answer was let go $(elapsed_since "$since") s after the action"
      fi
      check "$ok" "the job's POST reached the projector"
      [ "$ok" = 0 ] || { shot no-post; exit 1; }
      if [ "$action" = cancelatpost ]; then
        [ -n "$connection" ] && ok=0 || ok=1
        check "$ok" "the connection dialog was open"
        [ "$ok" = 0 ] || { shot no-dialog; exit 1; }
      fi
      echo "  [ -- ] acted $(seconds_between "$seen" "$since") s after the POST was seen at the projector"
    }
    if [ "$action" = cancelatpost ]; then
      # The projector holds the POST's answer until the program has taken the Cancel: the
      # Cancel meets the POST however late a busy machine delivers the click.
      act_at_post first
      ok=1
      wait_for 20 live_logged "$taken" && ok=0
      before=$(new_request_count)
      check "$ok" "the program took the Cancel $(elapsed_since "$since") s after the click"
      ok=1
      wait_for 20 no_window_titled '^CONNECTING' && ok=0
      check "$ok" "the connection dialog went $(elapsed_since "$since") s after the click"
      wait_for 5 live_logged "$dialog_gone" || true
      took=$(live_log | taken_until "$dialog_gone" || true)
      at_most "$took" "$at_post_dialog_bound" && ok=0 || ok=1
      check "$ok" "within about two seconds of taking it: ${took:-?} s (bound ${at_post_dialog_bound} s)"
      met=$(live_log | met_the_post)
      [ -n "$met" ] && ok=0 || ok=1
      check "$ok" "the Cancel came while the job's POST waited for its answer: ${met:-it did not}"
      ok=1
      wait_for 15 no_open_job && ok=0
      check "$ok" "the projector got the DELETE: $(($(jobs_created) - jobs_before)) job(s) made, none left open$([ "$ok" = 0 ] || echo " (open: $(open_jobs | tr '\n' ' '))")"
      after=$(new_request_count)
      [ "$after" = "$before" ] && ok=0 || ok=1
      check "$ok" "no request but DELETE reached the projector after it took the Cancel ($before before, $after after)"
      if [ "$peer" = nodelete ]; then
        # A projection's end would wait for the DELETE's answer as long as a disconnection does.
        post_as_next_connection
      else
        # The next connection, as the user starts it.
        jobs_before=$(jobs_created)
        sleep 1
        start_connection again
        ok=1
        wait_for 30 has_tool_window && ok=0
        shot next-connection
        check "$ok" "the next connection projects ($(($(jobs_created) - jobs_before)) job made)"
        no_window_titled '^ERROR' && ok=0 || ok=1
        check "$ok" "and shows no error: the projector did not refuse it"
        if has_tool_window; then
          ok=1
          end_projection && wait_for 20 no_open_job && ok=0
          check "$ok" "its projection ended and its job was deleted"
        fi
      fi
      close_afterwards
    else
      act_at_post first
      if [ "$action" = signalatpost ]; then
        check_the_end "the signal" "SIGTERM was sent" 0 new_request_count "no request but DELETE"
      else
        check_the_end "the loss of the display" "the X server was killed" 1 new_request_count \
          "no request but DELETE"
      fi
      # A busy machine may have the program take the end once the stream is open: then the
      # run shows nothing of the POST, and says so.
      mapfile -t archives < <(find "$log_folder" -mindepth 2 -name '*.log' 2>/dev/null)
      met=$([ "${#archives[@]}" = 0 ] || log_text "${archives[0]}" | met_the_post)
      [ -n "$met" ] || met="the end came once the job's stream was open: this run shows nothing of the POST"
      echo "  [ -- ] $met"
      ok=1
      wait_for 5 no_open_job && ok=0
      check "$ok" "the projector got the DELETE: $(($(jobs_created) - jobs_before)) job(s) made, none left open$([ "$ok" = 0 ] || echo " (open: $(open_jobs | tr '\n' ' '))")"
      post_as_next_connection
    fi
    ;;
  close | signal)
    since=$(now)
    if [ "$action" = close ]; then
      /usr/bin/python3 "$here/xclient.py" close "$main_window"
    else
      kill -TERM "$skyvane_pid"
    fi
    check_the_end "the $action" "the $action was sent" 0 request_count "no request"
    ;;
esac

if [ "$action" != cancel ] || stopped; then
  mapfile -t archives < <(find "$log_folder" -mindepth 2 -name '*.log' 2>/dev/null)
  [ "${#archives[@]}" = 1 ] && ok=0 || ok=1
  check "$ok" "one debug log archived (${#archives[@]})"
  if [ "${#archives[@]}" -ge 1 ]; then
    log_text "${archives[0]}" >"$out/log.txt"
    last=$(grep -v '^$' "$out/log.txt" | tail -n 1)
    [[ "$last" == *"Logging End !"* ]] && ok=0 || ok=1
    check "$ok" "its last line is \"Logging End !\""
    grep -q "Ending before the shut-down finished." "$out/log.txt" && ok=1 || ok=0
    check "$ok" "the end was not forced"
    if [ "$action" != cancel ] && [ "$action" != cancelpost ] && [ "$action" != cancelatpost ]; then
      took=$(taken_until "Logging End !" <"$out/log.txt" || true)
      at_most "$took" "$end_bound" && ok=0 || ok=1
      check "$ok" "it ended within a few seconds of taking the $action: ${took:-?} s (bound ${end_bound} s)"
    fi
  fi
fi
# Whatever ended the connection, every job the projector made was deleted.
wait_for 3 no_open_job || true
[ -z "$(open_jobs)" ] && ok=0 || ok=1
check "$ok" "every job the projector made was deleted ($(jobs_created) made; open: $(open_jobs | tr '\n' ' '))"
echo "skyvane-cancel: $row: $( [ "$failed" = 0 ] && echo passed || echo FAILED)"
exit "$failed"
