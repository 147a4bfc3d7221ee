#!/usr/bin/env bash
# scripts/install-deps.sh with apt-get replaced by a stub, in a mount namespace of its own
# with an empty /usr/sbin (so the host's policy-rc.d is neither seen nor touched): while it
# installs, every service start is refused; afterwards no policy of ours is left; a policy
# the host had is kept as it was. Needs root (skips with 77 otherwise).
#   install_deps_test.sh SOURCE_DIR
set -uo pipefail
source=$1
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "needs root to make a mount namespace"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/deps" "$work/bin"
cp "$source/scripts/install-deps.sh" "$work/scripts/"
echo "skv-no-such-package" >"$work/scripts/deps/probe.txt"
# The stub records what policy-rc.d answers for a start while "installing".
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
case "\$*" in
  *" install "*)
    if [ -x /usr/sbin/policy-rc.d ]; then /usr/sbin/policy-rc.d snmpd start; echo "\$?"; else echo none; fi >"$work/answer" ;;
esac
exit 0
STUB
chmod +x "$work/bin/apt-get"

failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "[ ok ] $what"; else echo "[FAIL] $what"; failures=$((failures + 1)); fi
}

# A host without a policy of its own.
unshare -m bash -c "mount --make-rprivate / && mount -t tmpfs none /usr/sbin &&
  PATH='$work/bin':\$PATH bash '$work/scripts/install-deps.sh' probe >'$work/log' 2>&1 &&
  ls -A /usr/sbin >'$work/left'"
check "a service start is refused while packages install" grep -qx 101 "$work/answer"
check "no policy is left afterwards" test ! -s "$work/left"
check "the role's package was asked for" grep -q skv-no-such-package "$work/log"

# A host with a policy of its own that allows everything.
rm -f "$work/answer"
printf '#!/bin/sh\nexit 0\n' >"$work/own-policy"
unshare -m bash -c "mount --make-rprivate / && mount -t tmpfs none /usr/sbin &&
  install -m 755 '$work/own-policy' /usr/sbin/policy-rc.d &&
  PATH='$work/bin':\$PATH bash '$work/scripts/install-deps.sh' probe >'$work/log' 2>&1 &&
  cmp -s /usr/sbin/policy-rc.d '$work/own-policy' && echo kept >'$work/left'"
check "the host's own policy answers" grep -qx 0 "$work/answer"
check "the host's own policy is kept as it was" grep -qx kept "$work/left"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
