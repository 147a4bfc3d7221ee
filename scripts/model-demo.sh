#!/usr/bin/env bash
# The whole model in network namespaces it makes (root only): two projectors (snmpd answering
# as a projector, the fake projector's HTTP interface on port 80 of their own address) beside a
# PC namespace where model-drive searches by broadcast, connects both, streams the screen of
# $DISPLAY, pauses, resumes, disconnects and stores the settings. Nothing leaves the namespaces.
# A search that finds fewer than both runs once more (the search's reply window is the
# model's own; a busy machine's agents may answer after it).
#   model-demo.sh OUT_DIR [SECONDS]
# Run by demo.sh with its X server and pulseaudio; prints [ ok ] / [FAIL] lines and exits
# non-zero when a check fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
out=$1
seconds=${2:-3}
mkdir -p "$out"
source "$top/scripts/lib/demo-lib.sh"
demo_private_runtime "$out"

demo_pc_namespace "skvdemo$$"
demo_projector 5 orlune Room-A 1234 XGA "$out"
demo_projector 9 vintra Hall "" WXGA "$out"
echo "model-demo: projectors Room-A (10.99.0.5, XGA) and Hall (10.99.0.9, WXGA) in namespaces; PC 10.99.0.1"

status=0
ip netns exec "$demo_pc" env XDG_CONFIG_HOME="$out/config" "$bin/model-drive/model-drive" \
  --search broadcast --expect 2 --seconds "$seconds" --store-history >"$out/model-drive.log" 2>&1 || status=$?
grep -E '^drive: |^model: (infrastructure list|result)' "$out/model-drive.log" | sed 's/^/model-demo: /' || true
check "$status" "model-drive: broadcast search found both, connect, pause, resume, disconnect, settings stored"

# Stopping the projectors makes them print their uploads and violations.
demo_stop
demo_check_projector 5 "$out"
demo_check_projector 9 "$out"
settings="$out/config/Tavex/Skyvane/settings"
grep -q '"store_projection_history":"true"' "$settings/user_settings.json" 2>/dev/null && ok=0 || ok=1
check "$ok" "user_settings.json written: $(cat "$settings/user_settings.json" 2>/dev/null || echo missing)"
grep -q '"10.99.0.5"' "$settings/projection_history.json" 2>/dev/null &&
  grep -q '"10.99.0.9"' "$settings/projection_history.json" && ok=0 || ok=1
check "$ok" "projection_history.json holds both projectors"
exit "$failed"
