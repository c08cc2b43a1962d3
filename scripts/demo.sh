#!/usr/bin/env bash
# Installs what is missing, builds and runs the main job over the simulated boards:
# a notification with a scheme, leaving the event log, the result log and the report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELAN_TESTS=OFF
cmake --build build -j"$(nproc)"
exec bash scripts/main-job.sh --build build "$@"
