#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the result as a user and a developer
# meet it: every deliverable in place, every menu entry valid, a C program built with
# pkg-config against the installed libbeaconet talking to a loopback PJLink projector, and
# the installed Slidepress opening its own help page.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "[ ok ] $what"; else echo "[FAIL] $what"; failures=$((failures + 1)); fi
}
# Waits up to 30 s for a command to succeed.
wait_for() {
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  return 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
pc=$(find "$prefix" -name beaconet.pc | head -1)
check "the pkg-config file is installed" test -n "$pc"
libdir=${pc%/pkgconfig/beaconet.pc}
libdir=${libdir#"$prefix"/}

for file in bin/skyvane bin/slidepress bin/vandock lib/slidepress/slidepress; do
  check "$file is an installed program" test -x "$prefix/$file"
done
check "the library is installed" test -f "$prefix/$libdir/libbeaconet.so"
check "the header is installed" test -f "$prefix/include/beaconet/Beaconet.h"
for lang in eng deu fra ita jpn nld chs spa; do
  check "help page $lang beside slidepress" test -s "$prefix/lib/slidepress/help/slp_help_$lang.html"
done
for entry in skyvane slidepress; do
  check "menu entry $entry is valid" desktop-file-validate "$prefix/share/applications/$entry.desktop"
done

# A C program against the installed library, found through pkg-config only.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
flags=$(pkg-config --cflags --libs beaconet)
check "a C program builds with pkg-config --cflags --libs beaconet" \
  cc -std=c99 -Wall -Werror -o "$work/client" "$source/tests/install/beaconet_client.c" $flags
python3 "$source/tests/peers/pjlink_peer.py" >"$work/peer.port" &
pids+=($!)
wait_for test -s "$work/peer.port"
port=$(head -1 "$work/peer.port")
LD_LIBRARY_PATH=$prefix/$libdir "$work/client" 127.0.0.1 "$port" >"$work/client.out" 2>&1
check "the C program talks to the loopback projector" \
  grep -qx "power 1 input 11 name Loopback" "$work/client.out"
check "the C program runs the installed library" \
  sh -c "LD_LIBRARY_PATH='$prefix/$libdir' ldd '$work/client' | grep -q '$prefix/$libdir/libbeaconet.so'"

# The installed slidepress started through bin/ from elsewhere, on a private X server: Help
# opens the installed English page (xdg-open is a stub that records its arguments).
mkdir -p "$work/stub" "$work/runtime" "$work/elsewhere"
chmod 700 "$work/runtime"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' "$work/opened" >"$work/stub/xdg-open"
chmod +x "$work/stub/xdg-open"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for test -s "$work/display"
export DISPLAY=:$(head -1 "$work/display")
(cd "$work/elsewhere" &&
  env PATH="$work/stub:$PATH" QT_QPA_PLATFORM=xcb LANG=en_US.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES= \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
    SLIDEPRESS_UI_MAP="$work/ui.map" "$prefix/bin/slidepress") 2>/dev/null &
pids+=($!)
check "the installed slidepress shows its main window" wait_for grep -qs "^window main" "$work/ui.map"
sleep 1
xdotool key alt+h && sleep 0.5 && xdotool key h
check "Help opens the installed page" wait_for test -s "$work/opened"
check "the page is the installed English help" \
  grep -qx "$prefix/lib/slidepress/help/slp_help_eng.html" "$work/opened"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
