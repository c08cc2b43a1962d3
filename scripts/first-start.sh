#!/usr/bin/env bash
# What a new user does with the installed programs (run by scripts/installed-check.sh
# as an ordinary account on a virtual display): zelan's first start, which names the
# program folder it made; the administrator's account made in zelan-usersadmin; a
# notification over the simulated boards from the installed files (scripts/main-job.sh
# --installed); and virktest, whose settings are kept across two starts.
# --setup-only: the first start and the administrator only (scripts/package-check.sh
# has root do them).
set -euo pipefail
setup_only=0
[[ ${1:-} == --setup-only ]] && setup_only=1
here=$(dirname "$(realpath "$0")")
data=${XDG_DATA_HOME:-$HOME/.local/share}/zelan
config=${XDG_CONFIG_HOME:-$HOME/.config}/zelan
password=Adm1n-check
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
sleep 1

windows() {
  xdotool search --onlyvisible --name . 2>/dev/null | while read -r id; do
    echo "  $(xdotool getwindowname "$id")"
  done
}
# The window with this title, once it is shown (within the given seconds).
window() {
  local i w
  for ((i = 0; i < $2 * 4; i++)); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [[ -n $w ]] && { echo "$w"; return 0; }
    sleep 0.25
  done
  { echo "no window \"$1\" within $2 s; windows shown:"; windows; } >&2
  return 1
}
# Waits for a program to end by itself.
ended() {
  local i
  for ((i = 0; i < $2 * 4; i++)); do
    kill -0 "$1" 2>/dev/null || { wait "$1" || true; return 0; }
    sleep 0.25
  done
  { echo "$3 did not end within $2 s; windows shown:"; windows; } >&2
  kill "$1" 2>/dev/null
  return 1
}
fail() { echo "first start: $*" >&2; exit 1; }

# 1. zelan with nothing set up: the user's own program folder is made; a login finds
# no users file, which is said with the folder and what sets it; the next login
# window is cancelled.
zelan >"$HOME/zelan.out" 2>&1 &
pid=$!
w=$(window ZELAN 60)
xdotool windowactivate --sync "$w" key Return
w=$(window "Ошибка" 30)
xdotool windowactivate --sync "$w" key Return
w=$(window ZELAN 30)
xdotool windowactivate --sync "$w" key Escape
ended "$pid" 30 zelan
[[ -d $data ]] || fail "zelan made no program folder $data"

# 2. The administrator's account, then the users administration's own login.
zelan-usersadmin >"$HOME/usersadmin.out" 2>&1 &
pid=$!
w=$(window "Учётная запись администратора" 60)
xdotool windowactivate --sync "$w" type --delay 30 "$password"
xdotool key Tab type --delay 30 "$password"
xdotool key Return
w=$(window "Идентификация" 30)
xdotool windowactivate --sync "$w" type --delay 30 "$password"
xdotool key Return
w=$(window "ZELAN Диспетчер пользователей" 30)
xdotool windowactivate --sync "$w" key alt+F4
ended "$pid" 30 zelan-usersadmin
[[ -s $data/ZELANUsers.dat ]] || fail "no users file in $data"
if ((setup_only)); then
  echo "first start and administrator as $(id -un): ok"
  exit 0
fi
# 3. A notification from the installed files: the operator, added to the users file the
# administrator made, logs in by itself.
bash "$here/main-job.sh" --installed --subscribers 4

# 4. virktest twice: settings the first start keeps (changed in between as a user
# would) are what the second start shows and keeps. "Выход" saves them all; it is the
# last button of the window's bottom row.
quit_virktest() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH - 37)) $((HEIGHT - 23)) click 1
}
ini=$config/virktest.ini
for start in 1 2; do
  virktest >"$HOME/virktest-$start.out" 2>&1 &
  pid=$!
  w=$(window " Тестовая программа изделий: .*" 60)
  sleep 2
  if ((start == 2)); then
    size=$(xdotool getwindowgeometry "$w" | sed -n 's/ *Geometry: //p')
    [[ $size == 800x520 ]] || fail "virktest did not take its kept size (shows $size)"
  fi
  quit_virktest "$w"
  ended "$pid" 30 virktest
  [[ -s $ini ]] || fail "virktest kept no settings in $config (start $start)"
  if ((start == 1)); then
    grep -q '^WriteStream=0' "$ini" || fail "virktest.ini holds no WriteStream"
    sed -i 's/^WriteStream=0/WriteStream=1/; 0,/^NormPos=/s/^NormPos=.*/NormPos=100,80,900,600/' "$ini"
  fi
done
grep -q '^WriteStream=1' "$ini" && grep -q '^NormPos=100,80,900,600' "$ini" ||
  fail "virktest's second start did not keep the settings"
echo "first start as $(id -un): ok"
