#!/usr/bin/env bash
# Installs the Debian packages of the given roles, or of every role when none is given.
#   install-deps.sh [ROLE...]
# The lists live in scripts/deps/<role>.txt, one package a line, '#' starts a comment:
#   build                 compiler, CMake, libraries' headers, test frameworks
#   runtime               what the installed programs need (all runtime-* files):
#   runtime-skyvane, runtime-slidepress, runtime-vandock, runtime-libbeaconet
#   test                  the tests' peers and tools (X server, snmpd, Samba, FTP, ...)
#   demo                  the demonstration's private servers and checks
#   fuzz                  the libFuzzer harnesses
# Packages it installs start no service: a policy-rc.d that refuses every start is in place
# during the install (unless the host has one of its own), and the services they bring (system
# units, user units started at each user's login, init scripts) are left disabled. Services
# installed before are left as they were. Desktop autostart entries stay, and are named.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
roles=("$@")
[ ${#roles[@]} -gt 0 ] || roles=(build runtime test demo fuzz)
# The roles as the lists name them: "runtime" stands for every runtime-*.txt.
known_roles() {
  local f stem group out=() seen=" "
  for f in "$here"/deps/*.txt; do
    stem=$(basename "$f" .txt)
    group=${stem%%-*}
    case "$seen" in *" $group "*) continue ;; esac
    seen+="$group "
    if [ "$group" = "$stem" ]; then
      out+=("$stem")
    else
      out+=("$group (or one of: $(cd "$here/deps" && ls "$group"-*.txt | sed 's/\.txt$//' | paste -sd' '))")
    fi
  done
  printf '%s\n' "${out[@]}" | paste -sd',' | sed 's/,/, /g'
}
files=()
for role in "${roles[@]}"; do
  matched=0
  for f in "$here/deps/$role.txt" "$here/deps/$role"-*.txt; do
    [ -f "$f" ] && files+=("$f") && matched=1
  done
  if [ "$matched" -eq 0 ]; then
    echo "install-deps: no role '$role'; the roles are $(known_roles)" >&2
    exit 2
  fi
done
mapfile -t pkgs < <(cat "${files[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null | awk '$1 == "ii" { print $2 }' | sort -u; }
mapfile -t before < <(installed)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#pkgs[@]} packages of ${roles[*]} present"
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# No service starts while packages install: invoke-rc.d and deb-systemd-invoke ask
# policy-rc.d, and 101 means "not allowed". A host's own policy is kept as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  trap '$sudo rm -f "$policy"' EXIT
  printf '#!/bin/sh\n# install-deps.sh: no service starts while it installs packages\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
fi

echo "install-deps: installing ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"

# Services of the packages just installed (dependencies included) stay disabled, so they do
# not start at the next boot, nor at any user's next login. deb-systemd-helper serves
# maintainer scripts and asks which package it acts for.
tool() { command -v "$1" 2>/dev/null || { [ -x "/usr/sbin/$1" ] && echo "/usr/sbin/$1"; }; }
dsh=$(tool deb-systemd-helper || true)
rcd=$(tool update-rc.d || true)
mapfile -t after < <(installed)
mapfile -t added < <(comm -13 <(printf '%s\n' "${before[@]}") <(printf '%s\n' "${after[@]}"))
for p in "${added[@]}"; do
  while read -r file; do
    name=$(basename "$file")
    case "$file" in
      /lib/systemd/system/*.service | /lib/systemd/system/*.socket | /lib/systemd/system/*.timer | \
      /usr/lib/systemd/system/*.service | /usr/lib/systemd/system/*.socket | /usr/lib/systemd/system/*.timer)
        scope=(--system) what="" ;;
      /lib/systemd/user/*.service | /lib/systemd/user/*.socket | /lib/systemd/user/*.timer | \
      /usr/lib/systemd/user/*.service | /usr/lib/systemd/user/*.socket | /usr/lib/systemd/user/*.timer)
        scope=(--user) what="user unit " ;;
      /etc/init.d/*)
        if [ -n "$rcd" ] && ls /etc/rc[2-5].d/S??"$name" >/dev/null 2>&1; then
          $sudo "$rcd" "$name" disable >/dev/null 2>&1 && echo "install-deps: left $name disabled"
        fi
        continue ;;
      /etc/xdg/autostart/*.desktop)
        echo "install-deps: $file stays: desktop sessions run it at login"
        continue ;;
      *) continue ;;
    esac
    case "$name" in *@.*) continue ;; esac
    [ -n "$dsh" ] || continue
    if $sudo env DPKG_MAINTSCRIPT_PACKAGE="$p" "$dsh" "${scope[@]}" --quiet is-enabled "$name" 2>/dev/null; then
      $sudo env DPKG_MAINTSCRIPT_PACKAGE="$p" "$dsh" "${scope[@]}" disable "$name" &&
        echo "install-deps: left $what$name disabled"
    fi
  done < <(dpkg-query -L "$p" 2>/dev/null)
done
