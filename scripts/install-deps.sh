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
# during the install (unless the host has one of its own), and the services they bring are
# left disabled. Services installed before are left as they were.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
roles=("$@")
[ ${#roles[@]} -gt 0 ] || roles=(build runtime test demo fuzz)
files=()
for role in "${roles[@]}"; do
  matched=0
  for f in "$here/deps/$role.txt" "$here/deps/$role"-*.txt; do
    [ -f "$f" ] && files+=("$f") && matched=1
  done
  if [ "$matched" -eq 0 ]; then
    echo "install-deps: no role '$role' (roles: $(cd "$here/deps" && ls ./*.txt | sed 's|^\./||; s|\.txt$||' | tr '\n' ' '))" >&2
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
# not start at the next boot either.
mapfile -t after < <(installed)
mapfile -t added < <(comm -13 <(printf '%s\n' "${before[@]}") <(printf '%s\n' "${after[@]}"))
for p in "${added[@]}"; do
  while read -r file; do
    case "$file" in
      /lib/systemd/system/*.service | /lib/systemd/system/*.socket | /lib/systemd/system/*.timer | \
      /usr/lib/systemd/system/*.service | /usr/lib/systemd/system/*.socket | /usr/lib/systemd/system/*.timer)
        unit=$(basename "$file")
        case "$unit" in *@.*) continue ;; esac
        if [ -x /usr/bin/deb-systemd-helper ] && deb-systemd-helper --quiet is-enabled "$unit" 2>/dev/null; then
          $sudo deb-systemd-helper disable "$unit" && echo "install-deps: left $unit disabled"
        fi
        ;;
      /etc/init.d/*)
        if [ -x /usr/sbin/update-rc.d ] && ls /etc/rc[2-5].d/S??"$(basename "$file")" >/dev/null 2>&1; then
          $sudo update-rc.d "$(basename "$file")" disable >/dev/null 2>&1 &&
            echo "install-deps: left $(basename "$file") disabled"
        fi
        ;;
    esac
  done < <(dpkg-query -L "$p" 2>/dev/null)
done
