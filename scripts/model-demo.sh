#!/usr/bin/env bash
# The whole model in network namespaces it makes (root only): two projectors (snmpd answering
# as a projector, the fake projector's HTTP interface on port 80 of their own address) beside a
# PC namespace where model-drive searches by broadcast, connects both, streams the screen of
# $DISPLAY, pauses, resumes, disconnects and stores the settings. Nothing leaves the namespaces.
#   model-demo.sh OUT_DIR [SECONDS]
# Run by demo.sh with its X server and pulseaudio; prints [ ok ] / [FAIL] lines and exits
# non-zero when a check fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
out=$1
seconds=${2:-3}
mkdir -p "$out"
prefix="skvdemo$$"
pc="${prefix}pc"
namespaces=()
pids=()
cleanup() {
  local i ns pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
  done
}
trap cleanup EXIT
failed=0
check() { # check <ok 0/1> <text>
  if [ "$1" = 0 ]; then echo "  [ ok ] $2"; else echo "  [FAIL] $2"; failed=1; fi
}

add_namespace() {
  ip netns add "$1"
  namespaces+=("$1")
  ip -n "$1" link set lo up
}
add_namespace "$pc"
ip -n "$pc" link add br0 type bridge forward_delay 0
ip -n "$pc" addr add 10.99.0.1/24 dev br0
ip -n "$pc" link set br0 up

# projector <host octet> <snmp kind> <name> <code> <resolution>
projector() {
  local octet=$1 kind=$2 name=$3 code=$4 resolution=$5
  local ns="${prefix}h$octet" address="10.99.0.$octet"
  add_namespace "$ns"
  ip -n "$pc" link add "v$octet" type veth peer name eth0 netns "$ns"
  ip -n "$pc" link set "v$octet" master br0
  ip -n "$pc" link set "v$octet" up
  ip -n "$ns" addr add "$address/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip netns exec "$ns" sh "$top/tests/peers/snmpd_agent.sh" "$out/snmpd-$octet" 0.0.0.0:161 \
    "$kind" "$name" "$code" >"$out/snmpd-$octet.log" 2>&1 &
  pids+=($!)
  mkdir -p "$out/pictures-$octet"
  ip netns exec "$ns" "$bin/fake-projector/fake-projector" --address "$address" --port 80 \
    --resolution "$resolution" --save-pictures "$out/pictures-$octet" >"$out/projector-$octet.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 150); do
    grep -qs "NET-SNMP version" "$out/snmpd-$octet/snmpd.log" && grep -qs "listening on" "$out/projector-$octet.log" && return 0
    sleep 0.1
  done
  echo "model-demo: projector $name at $address did not start (see $out)" >&2
  return 1
}
projector 5 orlune Room-A 1234 XGA
projector 9 vintra Hall "" WXGA
echo "model-demo: projectors Room-A (10.99.0.5, XGA) and Hall (10.99.0.9, WXGA) in namespaces; PC 10.99.0.1"

status=0
ip netns exec "$pc" env XDG_CONFIG_HOME="$out/config" "$bin/model-drive/model-drive" \
  --search broadcast --expect 2 --seconds "$seconds" --store-history >"$out/model-drive.log" 2>&1 || status=$?
grep -E '^drive: |^model: (infrastructure list|result)' "$out/model-drive.log" | sed 's/^/model-demo: /' || true
check "$status" "model-drive: broadcast search found both, connect, pause, resume, disconnect, settings stored"

# Stopping the projectors makes them print their uploads and violations.
for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true; done
pids=()
for octet in 5 9; do
  log="$out/projector-$octet.log"
  grep -q '^0 violations' "$log" && ok=0 || ok=1
  check "$ok" "projector 10.99.0.$octet: no wire-format violation ($(grep -m1 'violations' "$log" || echo 'no report'))"
  pictures=$(find "$out/pictures-$octet" -type f | wc -l)
  grep -Eq 'upload .*: [0-9]+ chunks, [1-9][0-9]* frames, ended properly' "$log" && [ "$pictures" -gt 0 ] && ok=0 || ok=1
  check "$ok" "projector 10.99.0.$octet: one upload ended properly, $pictures pictures received"
done
settings="$out/config/Tavex/Skyvane/settings"
grep -q '"store_projection_history":"true"' "$settings/user_settings.json" 2>/dev/null && ok=0 || ok=1
check "$ok" "user_settings.json written: $(cat "$settings/user_settings.json" 2>/dev/null || echo missing)"
grep -q '"10.99.0.5"' "$settings/projection_history.json" 2>/dev/null &&
  grep -q '"10.99.0.9"' "$settings/projection_history.json" && ok=0 || ok=1
check "$ok" "projection_history.json holds both projectors"
exit "$failed"
