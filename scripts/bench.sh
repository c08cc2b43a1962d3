#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELAN_TESTS=OFF -DZELAN_BENCH=ON
cmake --build build-bench -j"$(nproc)"
for b in build-bench/bin/bench_*; do [ -x "$b" ] && "$b"; done
