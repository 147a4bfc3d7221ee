#!/usr/bin/env bash
# The main demonstration, run from a built tree (scripts/run-demo.sh builds first).
# On a private X server (1024x768) the connection engine streams the screen to two fake
# projectors on loopback while a window moves, pauses, resumes and disconnects; then to one
# projector with sound from a private pulseaudio null sink playing a tone. Checks what the
# projectors received with djpeg and ffmpeg and prints frame rate and delay figures. Then, as
# root, the whole model in network namespaces (scripts/model-demo.sh), and Skyvane itself driven
# with xdotool there, in English and Japanese, with a screenshot of every step
# (scripts/skyvane-demo.sh).
#   DEMO_SECONDS=N   streaming time of the two-projector run (default 5)
#   DEMO_MODEL_SECONDS=N   streaming time of the model run (default 4)
#   DEMO_OUT=DIR     where the output goes (default: a fresh folder under $TMPDIR)
#   DEMO_UI_LANGUAGES="en ja"   languages of the run of Skyvane itself (empty: none)
# Exits non-zero when a check fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${DEMO_BIN:-$top/build/default/tools}"
seconds=${DEMO_SECONDS:-5}
model_seconds=${DEMO_MODEL_SECONDS:-4}
ui_languages=${DEMO_UI_LANGUAGES-en ja}
for tool in projection-demo/projection-demo kwpf-record/kwpf-demo-window model-drive/model-drive \
  fake-projector/fake-projector; do
  [ -x "$bin/$tool" ] || { echo "demo: $bin/$tool is missing; build first (scripts/run-demo.sh)" >&2; exit 1; }
done
for program in Xvfb xdpyinfo djpeg ffmpeg pulseaudio paplay ip snmpd; do
  command -v "$program" >/dev/null || { echo "demo: $program is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

out=${DEMO_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/skyvane-demo-XXXXXX")}
mkdir -p "$out"
source "$top/scripts/lib/demo-lib.sh"
demo_private_runtime "$out"
# Not a demonstration file: the tone is made again on every run.
trap 'rm -f "$out/tone.wav"; demo_cleanup' EXIT

demo_start_xvfb "$out" 1024x768
screen_size() { xdpyinfo | awk '/dimensions:/ && !n++ {print $2}'; }
before=$(screen_size)
echo "demo: private X server on $DISPLAY ($before), output in $out"

# A window that moves over the screen for the whole run.
"$bin/kwpf-record/kwpf-demo-window" --move 600 >"$out/window.log" 2>&1 &
demo_track $!
sleep 0.3

echo
echo "== two projectors: XGA (model type 0) and WXGA, $seconds s of streaming"
status=0
"$bin/projection-demo/projection-demo" --out "$out/two" --seconds "$seconds" || status=$?
check "$status" "projection-demo checks (two projectors)"
for name in XGA WXGA; do
  picture="$out/two/$name-first.jpg"
  size=$( (djpeg -pnm "$picture" 2>/dev/null || true) | head -n 2 | awk 'NR==2 {print $1 "x" $2}')
  echo "demo: $name first full picture decoded by djpeg: ${size:-nothing}"
  [ "$size" = 1024x768 ] && ok=0 || ok=1
  check "$ok" "$name first full picture is a 1024x768 JPEG"
done
after=$(screen_size)
echo "demo: screen before $before, after $after (xdpyinfo)"
[ "$before" = "$after" ] && ok=0 || ok=1
check "$ok" "screen size restored"

echo
echo "== one projector with sound (pulseaudio null sink playing a 440 Hz tone)"
demo_start_pulse "$out"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=15" -ar 48000 -ac 2 "$out/tone.wav"
paplay -d nullsink "$out/tone.wav" >"$out/paplay.log" 2>&1 &
demo_track $!
sleep 0.3
status=0
"$bin/projection-demo/projection-demo" --out "$out/sound" --seconds 2 --sound || status=$?
check "$status" "projection-demo checks (one projector with sound)"
if [ -s "$out/sound/sound.mp2" ]; then
  decoded=$(ffmpeg -v error -xerror -i "$out/sound/sound.mp2" -f s16le -ac 2 - 2>"$out/ffmpeg.log" | wc -c)
  errors=$(wc -l <"$out/ffmpeg.log")
else
  decoded=0 errors=0
fi
echo "demo: ffmpeg decoded the sound frames into $decoded bytes of PCM, $errors error line(s)"
[ "$decoded" -gt 0 ] && [ "$errors" = 0 ] && ok=0 || ok=1
check "$ok" "sound frames decode with ffmpeg"

echo
echo "== the whole model: broadcast search, two projectors in network namespaces, $model_seconds s of streaming"
if [ "$(id -u)" = 0 ]; then
  status=0
  bash "$top/scripts/model-demo.sh" "$out/model" "$model_seconds" || status=$?
  check "$status" "model demonstration checks"
else
  echo "demo: the model demonstration needs root (network namespaces); not run"
fi

for language in $ui_languages; do
  echo
  echo "== Skyvane itself ($language), driven with xdotool: two projectors in network namespaces"
  if [ "$(id -u)" = 0 ]; then
    status=0
    bash "$top/scripts/skyvane-demo.sh" "$out/skyvane-$language" "$language" || status=$?
    check "$status" "Skyvane run checks ($language)"
    echo "demo: screenshots of every step in $out/skyvane-$language/screens-$language/"
  else
    echo "demo: running Skyvane in network namespaces needs root; not run"
  fi
done

echo
if [ "$failed" = 0 ]; then echo "demo: all checks passed (output in $out)"; else echo "demo: some checks FAILED (output in $out)"; fi
exit "$failed"
