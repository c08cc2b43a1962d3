#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and runs every test:
# all tests under AddressSanitizer + UBSan, the threaded ones again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Every outside program a test or script starts comes from a package installed above.
bash scripts/check-outside.sh
jobs=$(nproc)
# With everything installed, a test that misses an outside program fails, not skips.
export ZELAN_STRICT_TESTS=1
export QT_QPA_PLATFORM=offscreen
# Qt and fontconfig keep caches until exit; leak reports from them are not ours.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

# The code is kept in the checked-in clang-format style.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELAN_SANITIZE=address,undefined
cmake --build build-asan -j"$jobs"
# Tests labelled "pulse" play and record through a private sound server; the rest use
# the fake device.
source scripts/pulse-server.sh
trap pulse_server_stop EXIT
pulse_server_start
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300
pulse_server_stop
# The main job on a small scale: a notification over the simulated boards, its report checked.
bash scripts/main-job.sh --build build-asan --subscribers 8

# The package as a user gets it: the release tree's package, checked by lintian,
# installed for real, and used by an ordinary account from the installed files.
bash scripts/package-check.sh

# ---- ThreadSanitizer: the threaded tests, then the whole zelan on the main job ----
# The tree holds every program but only the threaded tests. A race report in any
# program of the main job fails it.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELAN_SANITIZE=thread -DZELAN_CORE_ONLY=OFF
cmake --build build-tsan -j"$jobs"
# The threaded sound tests record through the private server here too.
pulse_server_start
ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 300 -L threads
pulse_server_stop
# Qt's own event dispatcher (QT_NO_GLIB): glib's wakes the window thread through a
# descriptor the sanitizer sees, which would hide an unannotated hand-over by chance.
tsan_reports=$(mktemp -d)
job_ok=1
QT_NO_GLIB=1 TSAN_OPTIONS="$TSAN_OPTIONS log_path=$tsan_reports/report" \
  bash scripts/main-job.sh --build build-tsan --subscribers 4 || job_ok=0
if compgen -G "$tsan_reports/report*" >/dev/null; then
  cat "$tsan_reports"/report* >&2
  echo "ThreadSanitizer reported races in the main job" >&2
  exit 1
fi
((job_ok)) || exit 1
rm -rf "$tsan_reports"

# ---- Fuzz targets: every parser of outside bytes, a short fixed time each ----
bash scripts/fuzz.sh -t 10
