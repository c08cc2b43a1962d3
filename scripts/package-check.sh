#!/usr/bin/env bash
# The Debian package as a user gets it: built from the release tree (the one
# scripts/demo.sh builds), both packages checked by lintian, installed for real with
# apt, and then:
# - root starts zelan and zelan-usersadmin once (first start, the administrator):
#   nothing in /usr/lib/zelan or /etc/zelan changes, the links to /etc/zelan stay links;
# - the package's scripts: a deleted conffile is no error (dpkg ends configured and
#   the file stays deleted), and a mode the administrator gave the pass phrase file
#   is kept by an upgrade;
# - ordinary accounts started with no ZELAN settings in their environment
#   (scripts/installed-check.sh): one outside the group "zelan" is told what to do;
#   a member makes its first start, the administrator, a notification run from the
#   installed files, and the board test program keeps its settings across two starts.
# Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELAN_TESTS=OFF >/dev/null
cmake --build build -j"$jobs"
(cd build && rm -f zelan*.deb zelan*.ddeb && cpack -G DEB >/dev/null)
deb=$(echo build/zelan_*_amd64.deb)
dbgsym=$(echo build/zelan-dbgsym_*_amd64.*deb)
fail() { echo "package check: $*" >&2; exit 1; }
[[ -f $deb && -f $dbgsym ]] || fail "cpack made no package and debug symbols package"

# lintian: an error in either package fails the check; warnings and notes are shown.
lintian --fail-on error "$deb" "$dbgsym"

apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$@" "./$deb" >/dev/null
}
configured() {
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' zelan) == "ii " ]] ||
    fail "zelan is not configured after $1: $(dpkg-query -W -f='${Status}' zelan)"
}
apt_install
configured "its installation"

# Root starts the programs as any user does, with a home of its own for the check:
# its program folder is its own too, never the installation's folder.
snapshot() {
  find /usr/lib/zelan /etc/zelan -printf '%p %y %l %s %m %u:%g %T@\n' | sort
}
before=$(snapshot)
home=$(mktemp -d /tmp/zelan-root-check.XXXXXX)
mkdir -m 700 "$home/tmp"
status=0
env -i HOME="$home" USER=root LOGNAME=root SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin \
  LANG=C.UTF-8 TMPDIR="$home/tmp" \
  xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/first-start.sh --setup-only || status=$?
rm -rf "$home"
((status == 0)) || fail "root's first start failed"
after=$(snapshot)
[[ $before == "$after" ]] || {
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "root's programs changed the installation"
}
for setting in ZELAN.ini zelanutil.ini; do
  [[ $(readlink /usr/lib/zelan/$setting) == /etc/zelan/$setting ]] ||
    fail "/usr/lib/zelan/$setting is no longer the link to /etc/zelan/$setting"
done

# The administrator deleted the pass phrase file: reinstalling ends configured and
# leaves it deleted; dpkg brings it back when asked, given to the group again.
passphrase=/etc/zelan/zelanutil.ini
rm "$passphrase"
apt_install
configured "a reinstallation without $passphrase"
[[ ! -e $passphrase ]] || fail "the deleted $passphrase came back"
apt_install -o Dpkg::Options::=--force-confmiss
[[ $(stat -c %U:%G:%a "$passphrase") == root:zelan:640 ]] ||
  fail "$passphrase came back as $(stat -c %U:%G:%a "$passphrase")"
# A mode and group the administrator chose survive an upgrade.
chmod 0600 "$passphrase"
apt_install
configured "an upgrade"
[[ $(stat -c %U:%G:%a "$passphrase") == root:zelan:600 ]] ||
  fail "the upgrade changed the mode of $passphrase to $(stat -c %U:%G:%a "$passphrase")"
chmod 0640 "$passphrase"

bash scripts/installed-check.sh
