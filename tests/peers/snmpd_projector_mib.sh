#!/bin/sh
# pass_persist script of snmpd_agent.sh: answers the projector objects of one agent.
#   snmpd_projector_mib.sh <workdir>
# The values come from <workdir>/flag, name and code (a missing file: no such object).
# Only shell built-ins run per request, so many requests at once are answered quickly.
dir=$1
base=.1.3.6.1.4.1.32473.3.2.1.10
answer() {
  case "$1" in
    $base.1) file=flag; type=integer ;;
    $base.2) file=name; type=string ;;
    $base.3) file=code; type=string ;;
    *) echo NONE; return ;;
  esac
  if [ ! -f "$dir/$file" ]; then echo NONE; return; fi
  value=
  IFS= read -r value <"$dir/$file" || true
  printf '%s\n%s\n%s\n' "$1" "$type" "$value"
}
while IFS= read -r command; do
  case "$command" in
    PING) echo PONG ;;
    get) IFS= read -r oid; answer "$oid" ;;
    getnext) IFS= read -r oid; echo NONE ;;
    set) IFS= read -r oid; IFS= read -r value; echo not-writable ;;
    *) exit 0 ;;
  esac
done
