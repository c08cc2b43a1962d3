#!/usr/bin/env bash
# The installed package used by ordinary accounts, as a new user meets it: an account
# outside the group "zelan" is told so, with the file and what to do; an account
# (made anew, a member of the group) starts the programs from PATH with no ZELAN
# settings in its environment, on a virtual display under a window manager. Run as
# root after the package is installed; scripts/first-start.sh is what the member
# does. Both accounts are removed with what they left in the temporary folders.
set -euo pipefail
cd "$(dirname "$0")/.."
account=zelan-check
for program in zelan zelan-usersadmin zelan-logviewer virktest zelan-prepare; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || { echo "$program is not installed" >&2; exit 1; }
done
# What the account's session left running (a sound server it autospawned, the
# display's helpers) ends with it; userdel refuses an account that still has a process.
# What it left in the shared temporary folders (its lock folder, the main job's
# folder, the sound server's) goes too: the next account given the same UID would
# own it.
remove_account() {
  local account=$1 uid
  uid=$(id -u "$account" 2>/dev/null) || return 0
  pkill -KILL -u "$account" 2>/dev/null || true
  for _ in $(seq 50); do
    pgrep -u "$account" >/dev/null || break
    sleep 0.2
  done
  find /tmp /var/tmp /dev/shm -xdev -mindepth 1 -uid "$uid" -delete 2>/dev/null || true
  if [[ -n $(find /tmp /var/tmp /dev/shm -xdev -mindepth 1 -uid "$uid" -print -quit 2>/dev/null) ]]; then
    echo "the account $account left files in the temporary folders:" >&2
    find /tmp /var/tmp /dev/shm -xdev -mindepth 1 -uid "$uid" >&2
    return 1
  fi
  userdel -r "$account" >/dev/null 2>&1 ||
    { ! id "$account" >/dev/null 2>&1 || echo "warning: the account $account could not be removed" >&2; }
}
# The environment of an account's programs: nothing of root's, no ZELAN settings.
clean_env() {
  local home
  home=$(getent passwd "$1" | cut -d: -f6)
  echo HOME="$home" USER="$1" LOGNAME="$1" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin \
    LANG=C.UTF-8
}

# An account outside the group: the programs name the pass phrase file (not the
# installation's link to it) and the command that lets the account in. The library
# says it as it loads, on the standard error, before the message window.
outsider=zelan-outsider
remove_account "$outsider"
useradd --create-home --shell /bin/bash "$outsider"
said=$(mktemp)
# shellcheck disable=SC2046
runuser -u "$outsider" -- env -i $(clean_env "$outsider") QT_QPA_PLATFORM=offscreen \
  zelan >/dev/null 2>"$said" &
for _ in $(seq 120); do
  grep -q adduser "$said" && break
  sleep 0.25
done
remove_account "$outsider"
wait || true
for words in "/etc/zelan/zelanutil.ini" "группа zelan" "учётная запись $outsider не входит" \
  "adduser $outsider zelan" "войдите в систему заново"; do
  grep -qF "$words" "$said" || {
    echo "an account outside the group is not told \"$words\"; it is told:" >&2
    cat "$said" >&2
    rm -f "$said"
    exit 1
  }
done
rm -f "$said"

remove_account "$account"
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
((status == 0)) && { remove_account "$account" || status=$?; }
exit "$status"
