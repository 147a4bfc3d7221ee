# Pieces shared by the demonstration scripts; sourced, never run on its own.
# A script that sources it gets:
#   check RC TEXT               prints "[ ok ] TEXT" when RC is 0, else "[FAIL] TEXT" and sets failed=1
#   demo_track PID              remembers a background process for demo_stop / demo_cleanup
#   demo_stop                   ends the remembered processes, last started first; one that is
#                               still there 30 s after SIGTERM is killed
#   demo_start_xvfb OUT SIZE    a private X server (free display number); exports DISPLAY
#   demo_start_pulse OUT        a private pulseaudio with a null sink; exports XDG_RUNTIME_DIR
#   demo_private_runtime OUT    a runtime folder below OUT when XDG_RUNTIME_DIR is unset (exported)
#   demo_pc_namespace PREFIX    the PC's network namespace ${PREFIX}pc with a bridge at 10.99.0.1/24
#   demo_projector OCTET KIND NAME CODE RESOLUTION OUT
#                               one projector namespace at 10.99.0.OCTET: snmpd answering as a
#                               projector and the fake projector on port 80, pictures saved to
#                               OUT/pictures-OCTET, logs OUT/snmpd-OCTET.log, OUT/projector-OCTET.log
#   demo_check_projector OCTET OUT   the fake projector's report after demo_stop: no wire-format
#                               violation, uploads that ended properly, pictures received
#   demo_start_networkmanager OUT [USER [ANSWER]]
#                               the PC's NetworkManager, python3-dbusmock on a private bus that
#                               admits root and USER (default: $SKYVANE_AS_USER); sets demo_bus
#                               (its address). Without ANSWER (default: $SKYVANE_NM_ANSWER) a
#                               wired network and no wireless adapter; with ANSWER (yes, auth or
#                               no) also a disconnected Wi-Fi device wlan0, and ANSWER to each
#                               right that ad hoc needs in GetPermissions
#   wait_for SECONDS COMMAND... true once COMMAND succeeds, polling every 0.2 s
#   wait_every MS SECONDS COMMAND...
#                               the same, polling every MS milliseconds; while demo_waits_until
#                               is set (microseconds since the epoch, as demo_now_us), no wait
#                               goes past it: the waits of one step share its time
#   windows                     the mapped windows of $skyvane_pid, "id x y width height title"
#   layout_factor WINDOW WIDTH HEIGHT
#                               the scale of the window against its 96-dpi layout of WIDTH x
#                               HEIGHT, once its size is that layout's at one scale; fails until then
#   demo_cleanup                stops everything, deletes the namespaces, the pulse and bus folders
# and installs demo_cleanup as the EXIT trap. Nothing leaves loopback and the namespaces.
# Needs $top (the source tree) and $bin (the built tools folder) set by the caller.

failed=0
demo_pids=()
demo_namespaces=()
demo_runtime=""
demo_pc=""
demo_bus_dir=""
demo_bus=""
demo_waits_until=""

check() { # check <ok 0/1> <text>
  if [ "$1" = 0 ]; then echo "  [ ok ] $2"; else echo "  [FAIL] $2"; failed=1; fi
}

demo_track() { demo_pids+=("$1"); }

demo_stop() {
  local i pid demo_waits_until=""
  for ((i = ${#demo_pids[@]} - 1; i >= 0; i--)); do
    pid=${demo_pids[i]}
    kill "$pid" 2>/dev/null || continue
    wait_every 20 30 demo_ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  demo_pids=()
}
# demo_ended PID: the process is gone, or has ended and waits to be reaped.
demo_ended() { ! kill -0 "$1" 2>/dev/null || grep -qs '^State:[[:space:]]*Z' "/proc/$1/status"; }

demo_cleanup() {
  local ns pid
  demo_stop
  for ns in "${demo_namespaces[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
  done
  demo_namespaces=()
  [ -z "$demo_runtime" ] || rm -rf "$demo_runtime"
  demo_runtime=""
  [ -z "$demo_bus_dir" ] || rm -rf "$demo_bus_dir"
  demo_bus_dir=""
}
trap demo_cleanup EXIT

demo_start_xvfb() { # demo_start_xvfb OUT SIZE
  local out=$1 size=$2
  # Xvfb picks a free display number itself and writes it to fd 5.
  rm -f "$out/display"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$out/display" 2>"$out/xvfb.log" &
  demo_track $!
  wait_every 100 60 test -s "$out/display" || { echo "demo: Xvfb did not start (see $out/xvfb.log)" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$out/display")"
}

demo_private_runtime() { # demo_private_runtime OUT
  # Without a runtime folder a sound client makes pulse-<id> in the temporary folder and leaves
  # it there: one below OUT instead, when none is set.
  [ -z "${XDG_RUNTIME_DIR:-}" ] || return 0
  export XDG_RUNTIME_DIR="$1/runtime"
  rm -rf "$XDG_RUNTIME_DIR"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

demo_start_pulse() { # demo_start_pulse OUT
  local out=$1
  # A short path: the socket's name must fit in a socket address.
  demo_runtime=$(mktemp -d /tmp/skyvane-pulse-XXXXXX)
  export XDG_RUNTIME_DIR="$demo_runtime"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L "module-null-sink sink_name=nullsink rate=48000" -L module-native-protocol-unix \
    >"$out/pulse.log" 2>&1 &
  demo_track $!
  wait_every 100 60 test -S "$demo_runtime/pulse/native" || { echo "demo: pulseaudio did not start (see $out/pulse.log)" >&2; return 1; }
}

demo_start_networkmanager() { # demo_start_networkmanager OUT [USER [ANSWER]]
  local out=$1 user=${2-${SKYVANE_AS_USER:-}} answer=${3-${SKYVANE_NM_ANSWER:-}} right rights="" admit=""
  # The bus socket is a file, so the program reaches it from its namespace; the folder lets
  # USER reach it too.
  demo_bus_dir=$(mktemp -d /tmp/skyvane-bus-XXXXXX)
  chmod 0755 "$demo_bus_dir"
  # A session bus admits the user it runs as (root) only: USER is allowed to connect too.
  [ -z "$user" ] || admit="<allow user=\"$user\"/>"
  cat >"$demo_bus_dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">$admit</policy>
</busconfig>
CONF
  dbus-daemon --config-file="$demo_bus_dir/bus.conf" --nofork --address="unix:path=$demo_bus_dir/bus" \
    >"$out/dbus.log" 2>&1 &
  demo_track $!
  demo_bus="unix:path=$demo_bus_dir/bus"
  wait_every 100 60 test -S "$demo_bus_dir/bus" ||
    { echo "demo: dbus-daemon did not start (see $out/dbus.log)" >&2; return 1; }
  DBUS_SYSTEM_BUS_ADDRESS="$demo_bus" DBUS_SESSION_BUS_ADDRESS="$demo_bus" \
    /usr/bin/python3 -m dbusmock --system --template networkmanager >"$out/networkmanager.log" 2>&1 &
  demo_track $!
  wait_for 60 demo_nm_running ||
    { echo "demo: the NetworkManager mock did not start (see $out/networkmanager.log)" >&2; return 1; }
  [ -n "$answer" ] || return 0
  for right in network-control wifi.scan settings.modify.own; do
    rights+="'org.freedesktop.NetworkManager.$right': '$answer', "
  done
  demo_nm_call /org/freedesktop org.freedesktop.DBus.Mock.AddWiFiDevice string:wlan0 string:wlan0 \
    int32:30 &&
    demo_nm_call /org/freedesktop/NetworkManager org.freedesktop.DBus.Mock.AddMethod \
      string:org.freedesktop.NetworkManager string:GetPermissions string: 'string:a{ss}' \
      "string:ret = {$rights}" ||
    { echo "demo: the NetworkManager mock took no Wi-Fi device or rights" >&2; return 1; }
}

# demo_nm_call PATH METHOD ARGUMENT...: a call to the NetworkManager mock, printing nothing.
demo_nm_call() {
  local path=$1 method=$2
  shift 2
  dbus-send --bus="$demo_bus" --reply-timeout=10000 --print-reply \
    --dest=org.freedesktop.NetworkManager "$path" "$method" "$@" >/dev/null
}

demo_nm_running() {
  dbus-send --bus="$demo_bus" --reply-timeout=2000 --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.NetworkManager \
    2>/dev/null | grep -q 'boolean true'
}

# Microseconds since the epoch.
demo_now_us() { local t=${EPOCHREALTIME//[.,]/}; echo "$t"; }

# wait_every MILLISECONDS SECONDS COMMAND...: COMMAND until it succeeds. The bound is wall-clock
# time, however long each try takes on a busy machine; COMMAND is tried once more at the bound.
wait_every() {
  local every=$1 limit=$2 pause deadline
  shift 2
  pause=$(printf '%d.%03d' $((every / 1000)) $((every % 1000)))
  deadline=$(($(demo_now_us) + limit * 1000000))
  [ -z "$demo_waits_until" ] || [ "$deadline" -le "$demo_waits_until" ] || deadline=$demo_waits_until
  while :; do
    "$@" && return 0
    [ "$(demo_now_us)" -lt "$deadline" ] || return 1
    sleep "$pause"
  done
}

wait_for() { wait_every 200 "$@"; } # wait_for SECONDS COMMAND...

windows() { # the mapped windows of $skyvane_pid
  local id
  # A window may go away between the search and the questions about it.
  for id in $(xdotool search --onlyvisible --pid "$skyvane_pid" 2>/dev/null || true); do
    (xdotool getwindowgeometry --shell "$id" 2>/dev/null || true) |
      awk -F= -v id="$id" -v title="$(xdotool getwindowname "$id" 2>/dev/null || true)" \
        '{v[$1] = $2} END {if (NR > 0) print id, v["X"], v["Y"], v["WIDTH"], v["HEIGHT"], title}'
  done
}

layout_factor() { # layout_factor WINDOW WIDTH HEIGHT
  # A window may be mapped before it takes its size; lengths are scaled and cut to whole pixels.
  windows | awk -v w="$1" -v lw="$2" -v lh="$3" '$1 == w && $4 >= lw / 2 {
      f = $4 / lw; d = $5 - lh * f; if (d > -2 && d < 2) {print f; found = 1}
    } END {exit !found}'
}

demo_add_namespace() {
  ip netns add "$1"
  demo_namespaces+=("$1")
  ip -n "$1" link set lo up
}

demo_pc_namespace() { # demo_pc_namespace PREFIX
  demo_prefix=$1
  demo_pc="${1}pc"
  demo_add_namespace "$demo_pc"
  ip -n "$demo_pc" link add br0 type bridge forward_delay 0
  ip -n "$demo_pc" addr add 10.99.0.1/24 dev br0
  ip -n "$demo_pc" link set br0 up
}

demo_projector() { # demo_projector OCTET KIND NAME CODE RESOLUTION OUT
  local octet=$1 kind=$2 name=$3 code=$4 resolution=$5 out=$6
  local ns="${demo_prefix}h$octet" address="10.99.0.$octet"
  demo_add_namespace "$ns"
  ip -n "$demo_pc" link add "v$octet" type veth peer name eth0 netns "$ns"
  ip -n "$demo_pc" link set "v$octet" master br0
  ip -n "$demo_pc" link set "v$octet" up
  ip -n "$ns" addr add "$address/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip netns exec "$ns" sh "$top/tests/peers/snmpd_agent.sh" "$out/snmpd-$octet" 0.0.0.0:161 \
    "$kind" "$name" "$code" >"$out/snmpd-$octet.log" 2>&1 &
  demo_track $!
  mkdir -p "$out/pictures-$octet"
  ip netns exec "$ns" "$bin/fake-projector/fake-projector" --address "$address" --port 80 \
    --resolution "$resolution" --save-pictures "$out/pictures-$octet" >"$out/projector-$octet.log" 2>&1 &
  demo_track $!
  projector_started() {
    grep -qs "NET-SNMP version" "$out/snmpd-$octet/snmpd.log" && grep -qs "listening on" "$out/projector-$octet.log"
  }
  wait_every 100 60 projector_started && return 0
  echo "demo: projector $name at $address did not start (see $out)" >&2
  return 1
}

demo_check_projector() { # demo_check_projector OCTET OUT
  local octet=$1 out=$2 log ok pictures
  log="$out/projector-$octet.log"
  grep -q '^0 violations' "$log" && ok=0 || ok=1
  check "$ok" "projector 10.99.0.$octet: no wire-format violation ($(grep -m1 'violations' "$log" || echo 'no report'))"
  pictures=$(find "$out/pictures-$octet" -type f | wc -l)
  grep -Eq 'upload .*: [0-9]+ chunks, [1-9][0-9]* frames, ended properly' "$log" && [ "$pictures" -gt 0 ] && ok=0 || ok=1
  check "$ok" "projector 10.99.0.$octet: $(grep -Ec 'upload .*ended properly' "$log") upload(s) ended properly, $pictures pictures received"
}
