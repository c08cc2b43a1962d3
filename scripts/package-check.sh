#!/usr/bin/env bash
# The Debian package as a user gets it: built from the release tree (the one
# scripts/demo.sh builds), checked by lintian, installed for real with apt, and used
# by an ordinary account started with no ZELAN settings in its environment: first
# start, the administrator, a notification run from the installed files, and the
# board test program keeping its settings across two starts. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELAN_TESTS=OFF >/dev/null
cmake --build build -j"$jobs"
(cd build && rm -f zelan*.deb && cpack -G DEB >/dev/null)
deb=$(echo build/zelan_*_amd64.deb)

# lintian: an error fails the check; warnings and notes are shown.
lintian --fail-on error "$deb"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "./$deb" >/dev/null
bash scripts/installed-check.sh
