#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent.
# --list prints the packages instead (scripts/test.sh checks the outside programs
# of scripts/outside-programs.txt against it).
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libxlsxwriter-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  qt6-qpa-plugins libgl-dev qt6-translations-l10n
  nettle-dev libpcre2-dev libzip-dev libpugixml-dev libicu-dev
  libespeak-ng-dev espeak-ng-data espeak-ng libsoxr-dev libexpat1-dev
  libpulse-dev pulseaudio pulseaudio-utils
  sox xdg-utils xdg-user-dirs xauth xvfb xdotool openbox
  python3 python3-minimal python3-openpyxl python3-xlwt
  # The report's print test reads its PDF; the Russian locale test builds ru_RU.
  poppler-utils locales
  # The package: cpack's dependency scan (file, dpkg-dev), lintian's check of it.
  file dpkg-dev lintian
  # The installed package tried by an account of its own (useradd), whose leftover
  # processes are ended before it is removed (pkill).
  passwd procps
)
# The fuzz targets (scripts/fuzz.sh): clang with libFuzzer and its sanitizer runtimes.
PKGS+=(clang libclang-rt-14-dev)
if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${PKGS[@]}"
  exit 0
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
