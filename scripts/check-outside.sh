#!/usr/bin/env bash
# Checks that every entry of scripts/outside-programs.txt is there and comes from a
# package that scripts/install-deps.sh names (or an essential one, on every Debian),
# so that what a test or script starts is installed on a new machine too. Prints each
# entry that fails with its package, and exits 1 if any does.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t named < <(bash scripts/install-deps.sh --list)
named_package() {
  local p
  for p in "${named[@]}"; do [[ $p == "$1" ]] && return 0; done
  [[ $(dpkg-query -W -f='${Essential}' "$1" 2>/dev/null) == yes ]]
}
# The package that holds a file; merged /usr lists some under /bin or /lib.
owner() {
  local f=$1 real
  real=$(realpath "$f")
  for candidate in "$f" "$real" "${f#/usr}" "${real#/usr}"; do
    dpkg-query -S "$candidate" 2>/dev/null | sed 's/:.*//; s/, .*//' | head -1 | grep . && return 0
  done
  return 1
}
failed=0
while read -r entry _; do
  [[ -z $entry || $entry == \#* ]] && continue
  case $entry in
    python3:*)
      file=$(/usr/bin/python3 -c "import ${entry#python3:} as m; print(m.__file__)" 2>/dev/null) || file="" ;;
    /*) file=$entry; [[ -e $file ]] || file="" ;;
    *) file=$(command -v "$entry" || true) ;;
  esac
  if [[ -z $file ]]; then
    echo "outside program $entry: not on this machine (add its package to scripts/install-deps.sh)" >&2
    failed=1
    continue
  fi
  if ! package=$(owner "$file"); then
    echo "outside program $entry ($file): no package holds it" >&2
    failed=1
  elif ! named_package "$package"; then
    echo "outside program $entry ($file): package $package is not named in scripts/install-deps.sh" >&2
    failed=1
  fi
done <scripts/outside-programs.txt
exit "$failed"
