#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and runs every test:
# all tests under AddressSanitizer + UBSan, the threaded ones again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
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

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELAN_SANITIZE=thread -DZELAN_CORE_ONLY=ON
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 300 -L threads
