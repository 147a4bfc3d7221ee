#!/usr/bin/env bash
# scripts/install-deps.sh with apt-get, dpkg-query, deb-systemd-helper and update-rc.d replaced
# by stubs that record what they are asked, in a mount namespace of its own with an empty
# /usr/sbin (so the host's policy-rc.d is neither seen nor touched) and an empty /etc/rc2.d:
#   - while it installs, every service start is refused; afterwards no policy of ours is left;
#     a policy the host had is kept as it was;
#   - the packages it added (a dependency included) have their enabled system units, user units
#     and init scripts disabled; their autostart entries are named as staying; template units,
#     units that are not enabled and everything of a package installed before are left alone;
#   - an unknown role's message lists the roles.
# Needs root (skips with 77 otherwise).
#   install_deps_test.sh SOURCE_DIR
set -uo pipefail
source=$1
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: install-deps test needs root to make a mount namespace"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/deps" "$work/bin" "$work/files"
cp "$source/scripts/install-deps.sh" "$work/scripts/"
echo "skv-probe" >"$work/scripts/deps/probe.txt"
touch "$work/scripts/deps/build.txt" "$work/scripts/deps/runtime-one.txt" \
  "$work/scripts/deps/runtime-two.txt"

# The packages dpkg knows: skv-old before the install; apt-get adds skv-probe and skv-dep (its
# dependency). Their files:
printf '%s\n' /lib/systemd/system/skv-old.service /usr/lib/systemd/user/skv-old.service \
  /etc/init.d/skv-old >"$work/files/skv-old"
printf '%s\n' /lib/systemd/system/skv-probe.service /usr/lib/systemd/system/skv-probe@.service \
  /usr/lib/systemd/user/skv-probe.socket /usr/lib/systemd/user/skv-probe-idle.service \
  /etc/init.d/skv-probe /etc/xdg/autostart/skv-probe.desktop /usr/bin/skv-probe \
  >"$work/files/skv-probe"
printf '%s\n' /usr/lib/systemd/user/skv-dep.service /etc/init.d/skv-dep >"$work/files/skv-dep"

cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
# Records what policy-rc.d answers for a start while "installing", then "installs".
case "\$*" in
  *" install "*)
    if [ -x /usr/sbin/policy-rc.d ]; then /usr/sbin/policy-rc.d snmpd start; echo "\$?"; else echo none; fi >"$work/answer"
    printf '%s\n' skv-probe skv-dep >>"$work/installed" ;;
esac
exit 0
STUB
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
# -W -f=FORMAT [PACKAGE] and -L PACKAGE over the list in $work/installed.
case "\$1" in
  -W)
    if [ \$# -eq 2 ]; then sed 's/^/ii  /' "$work/installed"; exit 0; fi
    grep -qx "\$3" "$work/installed" || { echo "dpkg-query: no packages found matching \$3" >&2; exit 1; }
    printf 'install ok installed' ;;
  -L) cat "$work/files/\$2" ;;
esac
STUB
cat >"$work/bin/deb-systemd-helper" <<STUB
#!/bin/sh
# Like the real one it serves maintainer scripts only. Units listed in $work/enabled (as
# "system NAME" or "user NAME") are enabled.
[ -n "\${DPKG_MAINTSCRIPT_PACKAGE:-}" ] || { echo "not called from dpkg" >&2; exit 1; }
echo "\$DPKG_MAINTSCRIPT_PACKAGE: \$*" >>"$work/dsh.log"
scope=system action= unit=
for a in "\$@"; do
  case "\$a" in
    --user) scope=user ;;
    --system) scope=system ;;
    --quiet) ;;
    *) if [ -z "\$action" ]; then action=\$a; else unit=\$a; fi ;;
  esac
done
case "\$action" in
  is-enabled) grep -qx "\$scope \$unit" "$work/enabled" ;;
  disable) grep -vx "\$scope \$unit" "$work/enabled" >"$work/enabled.new"; mv "$work/enabled.new" "$work/enabled" ;;
  *) exit 3 ;;
esac
STUB
cat >"$work/bin/update-rc.d" <<STUB
#!/bin/sh
echo "\$*" >>"$work/rc.log"
STUB
chmod +x "$work/bin/"*

failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "[ ok ] $what"; else echo "[FAIL] $what"; failures=$((failures + 1)); fi
}
# install-deps.sh probe in a fresh namespace; $1 is run there first (as root, before it).
run_install_deps() {
  echo skv-old >"$work/installed"
  printf '%s\n' "system skv-old.service" "user skv-old.service" "system skv-probe.service" \
    "system skv-probe@.service" "user skv-probe.socket" "user skv-dep.service" >"$work/enabled"
  rm -f "$work/answer" "$work/left"
  : >"$work/dsh.log"
  : >"$work/rc.log"
  unshare -m bash -c "mount --make-rprivate / && mount -t tmpfs none /usr/sbin &&
    mount -t tmpfs none /etc/rc2.d && ln -s ../init.d/skv-old /etc/rc2.d/S01skv-old &&
    ln -s ../init.d/skv-probe /etc/rc2.d/S01skv-probe && $1 &&
    PATH='$work/bin':\$PATH bash '$work/scripts/install-deps.sh' probe >'$work/log' 2>&1 &&
    $2"
}

# A host without a policy of its own.
run_install_deps true "ls -A /usr/sbin >'$work/left'"
check "install-deps ran" test -s "$work/log"
check "a service start is refused while packages install" grep -qx 101 "$work/answer"
check "no policy is left afterwards" test ! -s "$work/left"
check "the role's package was asked for" grep -q "installing skv-probe" "$work/log"
check "the added package's system unit is disabled" \
  grep -qx "skv-probe: --system disable skv-probe.service" "$work/dsh.log"
check "the added package's user unit is disabled for every user" \
  grep -qx "skv-probe: --user disable skv-probe.socket" "$work/dsh.log"
check "the dependency's user unit is disabled" \
  grep -qx "skv-dep: --user disable skv-dep.service" "$work/dsh.log"
check "the added package's init script is disabled" grep -qx "skv-probe disable" "$work/rc.log"
check "only the two enabled units of a package installed before stay enabled" \
  diff <(printf '%s\n' "system skv-old.service" "user skv-old.service" "system skv-probe@.service") \
  "$work/enabled"
check "nothing of a package installed before is asked about" \
  sh -c "! grep -h skv-old '$work/dsh.log' '$work/rc.log'"
check "a template unit and a unit that is not enabled are not disabled" \
  sh -c "! grep -E 'disable skv-probe(@|-idle)' '$work/dsh.log'"
check "an init script without start links is left alone" sh -c "! grep -q skv-dep '$work/rc.log'"
check "it says what it disabled" grep -qx "install-deps: left user unit skv-probe.socket disabled" "$work/log"
check "it names the autostart entry that stays" \
  grep -q "^install-deps: /etc/xdg/autostart/skv-probe.desktop stays" "$work/log"

# A host with a policy of its own that allows everything.
printf '#!/bin/sh\nexit 0\n' >"$work/own-policy"
run_install_deps "install -m 755 '$work/own-policy' /usr/sbin/policy-rc.d" \
  "cmp -s /usr/sbin/policy-rc.d '$work/own-policy' && echo kept >'$work/left'"
check "the host's own policy answers" grep -qx 0 "$work/answer"
check "the host's own policy is kept as it was" grep -qx kept "$work/left"

# An unknown role: the roles by name, a group of lists as one role.
PATH="$work/bin:$PATH" bash "$work/scripts/install-deps.sh" nosuch >"$work/log" 2>&1
check "an unknown role ends with 2" test $? -eq 2
check "an unknown role's message lists the roles" grep -qx \
  "install-deps: no role 'nosuch'; the roles are build, probe, runtime (or one of: runtime-one runtime-two)" \
  "$work/log"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
