#!/bin/sh
# Runs snmpd in the foreground as a test agent with a throw-away configuration.
#   snmpd_agent.sh <workdir> <listen address:port> <kind> [name] [code]
# kind: orlune  - a projector of the first family (flag, name and ID code)
#       vintra  - a projector of the second family (flag and name; no ID-code object)
#       foreign - flag and name, but a sysObjectID of another enterprise (324730)
#       none    - an ordinary agent, no projector objects
# The name and code are written as given, byte for byte (no line break). snmpd logs to
# <workdir>/snmpd.log.
set -eu
dir=$1
listen=$2
kind=$3
name=${4:-Projector}
code=${5:-1234}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
rm -f "$dir/flag" "$dir/name" "$dir/code"
sysoid=.1.3.6.1.4.1.32473.1
case "$kind" in
  orlune) printf 1 >"$dir/flag"; printf '%s' "$name" >"$dir/name"; printf '%s' "$code" >"$dir/code" ;;
  vintra) sysoid=.1.3.6.1.4.1.32473.2; printf 1 >"$dir/flag"; printf '%s' "$name" >"$dir/name" ;;
  foreign) sysoid=.1.3.6.1.4.1.324730.1; printf 1 >"$dir/flag"; printf '%s' "$name" >"$dir/name" ;;
  none) sysoid= ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
{
  echo "agentAddress udp:$listen"
  echo "rocommunity public default"
  echo "sysLocation test"
  echo "sysContact test"
  if [ -n "$sysoid" ]; then
    echo "sysObjectID $sysoid"
    echo "pass_persist .1.3.6.1.4.1.32473.3.2.1.10 /bin/sh $here/snmpd_projector_mib.sh $dir"
  fi
} >"$dir/snmpd.conf"
export SNMP_PERSISTENT_DIR="$dir/persist"
export MIBS=
export MIBDIRS="$dir"
mkdir -p "$SNMP_PERSISTENT_DIR"
exec snmpd -f -C -c "$dir/snmpd.conf" -Lf "$dir/snmpd.log" -p "$dir/snmpd.pid" -m "" -M "$dir"
