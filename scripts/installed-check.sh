#!/usr/bin/env bash
# The installed package used by an ordinary account, as a new user meets it: the
# account (made anew, a member of the group "zelan") starts the programs from PATH
# with no ZELAN settings in its environment, on a virtual display under a window
# manager. Run as root after the package is installed; scripts/first-start.sh is
# what the account does.
set -euo pipefail
cd "$(dirname "$0")/.."
account=zelan-check
for program in zelan zelan-usersadmin zelan-logviewer virktest zelan-prepare; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || { echo "$program is not installed" >&2; exit 1; }
done
# What the account's session left running (a sound server it autospawned, the
# display's helpers) ends with it; userdel refuses an account that still has a process.
remove_account() {
  pkill -KILL -u "$account" 2>/dev/null || true
  for _ in $(seq 50); do
    pgrep -u "$account" >/dev/null || break
    sleep 0.2
  done
  userdel -r "$account" >/dev/null 2>&1 ||
    { ! id "$account" >/dev/null 2>&1 || echo "warning: the account $account could not be removed" >&2; }
}
remove_account
useradd --create-home --shell /bin/bash --groups zelan "$account"
home=$(getent passwd "$account" | cut -d: -f6)
# The account cannot read the checkout (root's folder): it gets its own copy of the
# two scripts it runs.
scripts=$(mktemp -d)
cp scripts/first-start.sh scripts/main-job.sh "$scripts/"
chmod -R a+rX "$scripts"
status=0
runuser -u "$account" -- env -i HOME="$home" USER="$account" LOGNAME="$account" \
  SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x1024x24" bash "$scripts/first-start.sh" || status=$?
rm -rf "$scripts"
((status == 0)) && remove_account
exit "$status"
