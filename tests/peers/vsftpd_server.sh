#!/bin/sh
# vsftpd for tests: a throw-away configuration in WORK, listening on 127.0.0.1:PORT, serving
# ROOT to anonymous users who may upload, make folders, rename and delete, as the package's
# user ftp (ROOT itself must not be writable by it, its folders must be). Runs in the
# foreground until killed. Needs root.
# usage: vsftpd_server.sh WORK PORT ROOT
set -eu
work=$1 port=$2 root=$3
mkdir -p "$work/empty"
chmod 755 "$work/empty"
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_root=$root
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
no_anon_password=YES
ftp_username=ftp
nopriv_user=nobody
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
port_enable=YES
connect_from_port_20=NO
pasv_enable=YES
pasv_address=127.0.0.1
xferlog_enable=YES
vsftpd_log_file=$work/vsftpd.log
dual_log_enable=NO
log_ftp_protocol=YES
CONF
exec /usr/sbin/vsftpd "$work/vsftpd.conf" </dev/null
