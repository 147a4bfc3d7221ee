#!/bin/sh
# pass script of snmpd_agent.sh: answers the projector objects of one agent.
#   snmpd_projector_mib.sh <workdir> -g|-n|-s <oid> ...
# The values come from <workdir>/flag, name and code (a missing file: no such object).
dir=$1
op=$2
oid=$3
base=.1.3.6.1.4.1.32473.3.2.1.10
case "$op" in
  -s) echo not-writable; exit 0 ;;
  -g) ;;
  *) exit 0 ;;
esac
case "$oid" in
  $base.1) file=flag; type=integer ;;
  $base.2) file=name; type=string ;;
  $base.3) file=code; type=string ;;
  *) exit 0 ;;
esac
[ -f "$dir/$file" ] || exit 0
printf '%s\n%s\n' "$oid" "$type"
cat "$dir/$file"
printf '\n'
