#!/usr/bin/env bash
# The main demonstration, run from a built tree (scripts/run-demo.sh builds first).
# Starts a private X server, moves a window on it while the picture stream records what it
# delivers as KWPF frames, then replays the recording into the final picture.
#   DEMO_SECONDS=N   length of the recording (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/default/tools"
seconds=${DEMO_SECONDS:-5}
for tool in kwpf-record/kwpf-record kwpf-record/kwpf-demo-window kwpf-replay/kwpf-replay; do
  [ -x "$bin/$tool" ] || { echo "demo: $bin/$tool is missing; build first (scripts/run-demo.sh)" >&2; exit 1; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/skyvane-demo-XXXXXX")
xvfb_pid=""
window_pid=""
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null && wait "$window_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to fd 5.
Xvfb -displayfd 5 -screen 0 1366x768x24 -nolisten tcp -noreset 5>"$out/display" 2>"$out/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || { echo "demo: Xvfb did not start (see $out/xvfb.log)" >&2; exit 1; }
display=":$(head -n1 "$out/display")"
echo "demo: private X server on $display (1366x768), output in $out"

# A window that moves for most of the recording and then stays still.
DISPLAY=$display "$bin/kwpf-record/kwpf-demo-window" --move "$(awk "BEGIN{print $seconds*0.6}")" \
  >"$out/window.log" 2>&1 &
window_pid=$!
sleep 0.3

echo "demo: recording the screen for $seconds s (maximum 1280x800, 45 ms pace, quality 70)"
"$bin/kwpf-record/kwpf-record" --display "$display" --seconds "$seconds" --max 1280x800 \
  --out "$out/capture.kwpf" >"$out/record.log"
tail -n1 "$out/record.log"

echo "demo: replaying the recording"
"$bin/kwpf-replay/kwpf-replay" "$out/capture.kwpf" --out "$out/final.ppm" --extract "$out/jpeg" \
  --list >"$out/frames.txt"
head -n 5 "$out/frames.txt"
echo "   ..."
tail -n 3 "$out/frames.txt"

bad=0
for f in "$out"/jpeg/*.jpg; do
  djpeg "$f" >/dev/null 2>&1 || bad=$((bad + 1))
done
echo "demo: $(ls "$out/jpeg" | wc -l) JPEG pictures, $bad that djpeg cannot decode"
if command -v ffmpeg >/dev/null; then
  ffmpeg -loglevel error -y -i "$out/final.ppm" "$out/final.png" && echo "demo: final picture $out/final.png"
else
  echo "demo: final picture $out/final.ppm"
fi
