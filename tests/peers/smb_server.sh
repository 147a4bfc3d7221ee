#!/bin/sh
# Share server for tests: smbd with a throw-away configuration in WORK, on 127.0.0.1:PORT,
# serving SHARE as "share" to USER (a Unix user that exists) with PASSWORD, and to guests.
# Runs in the foreground until killed. Needs root. OPTION (e.g. "veto files = /.*/") is
# added to the share's section.
# usage: smb_server.sh WORK PORT SHARE USER PASSWORD [OPTION]
set -eu
work=$1 port=$2 share=$3 user=$4 password=$5 option=${6:-}
mkdir -p "$work/private" "$work/lock" "$work/state" "$work/cache" "$work/pid" "$work/ncalrpc" "$work/log"
chmod 700 "$work/private"
cat > "$work/smb.conf" <<CONF
[global]
  server role = standalone server
  workgroup = TESTGROUP
  netbios name = SPTEST
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  private dir = $work/private
  lock directory = $work/lock
  state directory = $work/state
  cache directory = $work/cache
  pid directory = $work/pid
  ncalrpc dir = $work/ncalrpc
  log file = $work/log/%m.log
  passdb backend = tdbsam:$work/private/passdb.tdb
  map to guest = Bad User
  guest account = $user
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  server min protocol = SMB2
  rpc start on demand helpers = no
[share]
  path = $share
  read only = no
  guest ok = yes
  force user = $user
  $option
CONF
printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$work/smb.conf" -s -a "$user" >/dev/null
exec smbd --foreground --no-process-group --debug-stdout -d 1 -s "$work/smb.conf" \
  </dev/null >"$work/log/smbd.out" 2>&1
