#!/usr/bin/env bash
# Installs the build as the README says and checks the result as a user, a packager and a
# developer meet it: every file below the install folders the build was configured with
# (GNUInstallDirs: bin, data, lib, libexec, man, include), every menu entry valid, the icon at
# every size, the manual pages readable, libbeaconet with its SONAME, a C program built with
# pkg-config against the installed libbeaconet talking to a loopback PJLink projector without
# LD_LIBRARY_PATH (below ~/.local with an rpath; below /usr/local after ldconfig, in a mount
# namespace of its own so the host's /usr/local and /etc stay untouched), nothing but
# programs below the libexec folder, and the installed Slidepress, run as root, opening its
# own help page and saving a destination and its log outside the installation. Needs root
# (skips with 77 otherwise).
#   install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: the install test needs root (it installs to /usr/local in a mount namespace of its own)"
  exit 77
fi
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
# Waits up to 30 s of wall-clock time for a command to succeed, however long each try takes.
wait_for() {
  local deadline=$((SECONDS + 30))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# The install folders the build was configured with (relative to the prefix); GNUInstallDirs
# leaves the data and man folders empty in the cache when they follow the data root.
install_dir() {
  local value
  value=$(sed -n "s/^CMAKE_INSTALL_$1:[A-Z]*=//p" "$build/CMakeCache.txt")
  echo "${value:-$2}"
}
bindir=$(install_dir BINDIR bin)
datarootdir=$(install_dir DATAROOTDIR share)
datadir=$(install_dir DATADIR "$datarootdir")
mandir=$(install_dir MANDIR "$datarootdir/man")
libdir=$(install_dir LIBDIR lib)
libexecdir=$(install_dir LIBEXECDIR libexec)
includedir=$(install_dir INCLUDEDIR include)
echo "install folders: bin $bindir, data $datadir, man $mandir, lib $libdir, libexec $libexecdir, include $includedir"

# As the README: cmake --install build/default --prefix ~/.local
export HOME=$work/home
prefix=$HOME/.local
mkdir -p "$HOME"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
# The list of installed files that the README's uninstall reads (the next install replaces it).
cp "$build/install_manifest.txt" "$work/manifest"

outside=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' |
  grep -Ev "^($bindir|$datadir|$mandir|$libdir|$libexecdir|$includedir)/" || true)
check "every installed file is below the configured folders${outside:+ (not: $outside)}" test -z "$outside"
for file in "$bindir/skyvane" "$bindir/slidepress" "$bindir/vandock" "$libexecdir/slidepress/slidepress"; do
  check "$file is an installed program" test -x "$prefix/$file"
done
check "the library is installed under its SONAME" test -f "$prefix/$libdir/libbeaconet.so.1"
check "libbeaconet.so links to libbeaconet.so.1" test "$(readlink "$prefix/$libdir/libbeaconet.so")" = libbeaconet.so.1
check "the library's SONAME is libbeaconet.so.1" \
  sh -c "readelf -d '$prefix/$libdir/libbeaconet.so.1' | grep -q 'SONAME.*\[libbeaconet.so.1\]'"
check "the header is installed" test -f "$prefix/$includedir/beaconet/Beaconet.h"
check "the pkg-config file is installed" test -f "$prefix/$libdir/pkgconfig/beaconet.pc"
for lang in eng deu fra ita jpn nld chs spa; do
  check "help page $lang below the data folder" test -s "$prefix/$datadir/slidepress/help/slp_help_$lang.html"
done
# Packaging tools make every file below the libexec folder executable: programs only there.
not_programs=""
while IFS= read -r -d '' file; do
  case $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') in
    7f454c46 | 2321*) ;;
    *) not_programs+=" ${file#"$prefix/"}" ;;
  esac
done < <(find "$prefix/$libexecdir" -type f -print0)
check "every file below $libexecdir is an ELF file or a script${not_programs:+ (not:$not_programs)}" \
  test -z "$not_programs"
for entry in skyvane slidepress; do
  check "menu entry $entry is valid" desktop-file-validate "$prefix/$datadir/applications/$entry.desktop"
done
for size in 16 24 32 48 64 128 256; do
  icon=$prefix/$datadir/icons/hicolor/${size}x$size/apps/skyvane.png
  check "the icon at ${size}x$size" test "$(identify -format '%m %wx%h' "$icon" 2>&1)" = "PNG ${size}x$size"
done
for page in skyvane slidepress vandock; do
  file=$prefix/$mandir/man1/$page.1
  check "manual page $page.1 is installed" test -s "$file"
  check "man shows $page.1" sh -c "MANWIDTH=80 man -l '$file' 2>&1 | grep -q '^NAME'"
  check "groff reads $page.1 without warnings" \
    test -z "$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$file" 2>&1)"
done

# The C program as the README builds it below ~/.local: pkg-config told where the .pc file
# is, the library found through an rpath; nothing in the environment at run time.
python3 "$source/tests/peers/pjlink_peer.py" >"$work/peer.port" &
pids+=($!)
wait_for test -s "$work/peer.port"
port=$(head -1 "$work/peer.port")
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
unset LD_LIBRARY_PATH
check "a C program builds with pkg-config and an rpath" \
  sh -c "cc -std=c99 -Wall -Werror -o '$work/client' '$source/tests/install/beaconet_client.c' \
    \$(pkg-config --cflags --libs beaconet) -Wl,-rpath,\$(pkg-config --variable=libdir beaconet)"
"$work/client" 127.0.0.1 "$port" >"$work/client.out" 2>&1
check "the C program talks to the loopback projector" \
  grep -qx "power 1 input 11 name Loopback" "$work/client.out"
loaded=$(ldd "$work/client" | sed -n 's/^\s*libbeaconet.so.1 => \(\S*\) .*/\1/p')
check "the C program runs the library installed below ~/.local" \
  test "$(readlink -f "$loaded")" = "$(readlink -f "$prefix/$libdir/libbeaconet.so.1")"
# The pkg-config file names the folders as they are, with no detour through its own folder.
for variable in libdir:$libdir includedir:$includedir; do
  value=$(pkg-config --variable="${variable%%:*}" beaconet)
  check "pkg-config's ${variable%%:*} is $prefix/${variable#*:} ($value)" \
    test "$value" = "$prefix/${variable#*:}"
done
unset PKG_CONFIG_PATH

# Below /usr/local as root: install, ldconfig, build with pkg-config alone, run. /usr/local is
# a fresh tmpfs and /etc an overlay (ldconfig writes its cache there), in this namespace only.
mkdir -p "$work/overlay"
unshare -m bash -c "set -e
  mount --make-rprivate /
  mount -t tmpfs none /usr/local
  mount -t tmpfs none '$work/overlay'
  mkdir '$work/overlay/upper' '$work/overlay/work'
  mount -t overlay overlay -o 'lowerdir=/etc,upperdir=$work/overlay/upper,workdir=$work/overlay/work' /etc
  cmake --install '$build' --prefix /usr/local >/dev/null
  cc -std=c99 -Wall -Werror -o '$work/client-system' '$source/tests/install/beaconet_client.c' \
    \$(pkg-config --cflags --libs beaconet)
  if '$work/client-system' 127.0.0.1 '$port' 2>'$work/before-ldconfig'; then echo ran >'$work/before-ldconfig'; fi
  ldconfig
  '$work/client-system' 127.0.0.1 '$port' >'$work/client-system.out' 2>&1 || true
  ldd '$work/client-system' >'$work/client-system.ldd'" 2>"$work/system.log"
check "below /usr/local: installed and built with pkg-config alone" test -x "$work/client-system"
check "below /usr/local: the library is not found before ldconfig" \
  grep -q "libbeaconet.so.1: cannot open shared object file" "$work/before-ldconfig"
check "below /usr/local: after ldconfig the C program talks to the projector" \
  grep -qx "power 1 input 11 name Loopback" "$work/client-system.out"
check "below /usr/local: it runs /usr/local's library" \
  grep -q "libbeaconet.so.1 => /usr/local/$libdir/libbeaconet.so.1" "$work/client-system.ldd"
[ -s "$work/system.log" ] && cat "$work/system.log"

# The installed slidepress started as root through its wrapper from elsewhere, on a private X
# server, with its log on: Help opens the installed English page (xdg-open is a stub that
# records its arguments), a destination is added in the settings dialogs, and nothing below
# the prefix changes: the log and the list go to the configuration folder.
# The centre of a control in the program's window map: "X Y".
control_at() {
  awk -v w="$1" -v c="$2" -v e="${3:-}" '$1 == "control" && $2 == w && $3 == c && (e == "" || $6 == e) \
    { p = $4 " " $5 } END { if (p == "") exit 1; print p }' "$work/ui.map" 2>/dev/null
}
click_control() {
  wait_for control_at "$@" >/dev/null || return 1
  local at
  at=$(control_at "$@")
  xdotool mousemove --sync ${at% *} ${at#* } click 1
}
# The window of the map that has the keyboard focus, known by its place and size: keys typed
# before a window has it go wherever the focus was.
focused_window() {
  local frame
  frame=$(xdotool getwindowfocus getwindowgeometry --shell 2>/dev/null |
    awk -F= '{v[$1] = $2} END {if (v["WIDTH"] != "") print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}')
  [ -n "$frame" ] || return 0
  awk -v f="$frame" '$1 == "window" && $3 " " $4 " " $5 " " $6 == f {print $2; exit}' "$work/ui.map" 2>/dev/null
}
has_focus() { [ "$(focused_window)" = "$1" ]; }
# type_into WINDOW TEXT: once the window has the focus (its field was clicked), the text.
type_into() {
  wait_for has_focus "$1" || { echo "the keyboard focus did not come to $1 within 30 s (it is on: $(focused_window))"; return 1; }
  xdotool type --delay 40 "$2"
}
ended() { ! [ -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }
installed_state() { find "$prefix" -printf '%y %m %u %s %T@ %p\n' | sort; }
installed_state >"$work/prefix.before"
mkdir -p "$work/stub" "$work/runtime" "$work/elsewhere"
chmod 700 "$work/runtime"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' "$work/opened" >"$work/stub/xdg-open"
chmod +x "$work/stub/xdg-open"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for test -s "$work/display"
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
(cd "$work/elsewhere" &&
  env PATH="$work/stub:$PATH" QT_QPA_PLATFORM=xcb LANG=en_US.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES= \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
    SLIDEPRESS_UI_MAP="$work/ui.map" "$prefix/$bindir/slidepress" -LOG) 2>/dev/null &
slidepress_pid=$!
pids+=($slidepress_pid)
check "the installed slidepress shows its main window" wait_for grep -qs "^window main" "$work/ui.map"
check "the main window has the keyboard focus" wait_for has_focus main
# The Help menu has shown (one more window on the display) before its item's key is typed.
visible_windows() { xdotool search --onlyvisible --class . 2>/dev/null | wc -l; }
more_windows_than() { [ "$(visible_windows)" -gt "$1" ]; }
windows=$(visible_windows)
xdotool key alt+h && wait_for more_windows_than "$windows" && xdotool key h
check "Help opens the installed page" wait_for test -s "$work/opened"
check "the page is the installed English help" \
  grep -qx "$prefix/$datadir/slidepress/help/slp_help_eng.html" "$work/opened"
add_destination() {
  click_control main 1008 && click_control main 1050 && click_control destination-list 1046 &&
    click_control destination-edit 1041 && type_into destination-edit "Hall" &&
    click_control destination-edit 1042 && type_into destination-edit "ftp://127.0.0.1/in/" &&
    click_control destination-edit 1 1 &&
    wait_for sh -c "! grep -q '^window destination-edit ' '$work/ui.map'" &&
    click_control destination-list 2 &&
    wait_for sh -c "! grep -q '^window destination-list ' '$work/ui.map'"
}
check "a destination is added in the settings dialogs" add_destination
check "Close ends the installed slidepress" click_control main 2
check "the installed slidepress ended" wait_for ended "$slidepress_pid"
installed_state >"$work/prefix.after"
check "run as root, slidepress changed nothing below the prefix$(diff "$work/prefix.before" \
  "$work/prefix.after" | sed -n 's/^[<>] / /p' | tr -d '\n')" \
  cmp -s "$work/prefix.before" "$work/prefix.after"
for file in "Slidepress Server List.dat" "Slidepress.log"; do
  check "$file is in the configuration folder" test -s "$work/config/Slidepress/$file"
done

# Uninstalled as the README says: every installed file goes and nothing else was written below
# the prefix, so only folders stay.
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
wait 2>/dev/null
pids=()
xargs -d '\n' rm -f -- <"$work/manifest"
left=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||')
check "uninstalling leaves no installed file${left:+ (left: $left)}" test -z "$left"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
