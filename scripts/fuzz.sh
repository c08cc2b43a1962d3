#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) in build-fuzz and
# runs each for a fixed time from its seeds, several at once. CI runs them briefly; run
# them longer by hand. A crash fails the script and leaves its input in
# build-fuzz/crashes/<target>/ (run the target on that file to see it again).
#
#   scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET...]   (default: 60 s each, all targets)
set -euo pipefail
cd "$(dirname "$0")/.."
TIME=60
JOBS=$(nproc)
while getopts "t:j:" opt; do
  case $opt in
    t) TIME=$OPTARG ;;
    j) JOBS=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-j JOBS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
B=build-fuzz

command -v clang++ >/dev/null || { echo "missing clang: run scripts/install-deps.sh" >&2; exit 1; }
cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELAN_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$B" -j"$JOBS" --target fuzz_all

targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in "$B"/bin/fuzz_*; do
    t=${t##*/fuzz_}
    [[ $t != seeds ]] && targets+=("$t")
  done
fi

# Seeds: written by the engine's own writers, plus files the repository ships.
rm -rf "$B/seeds" "$B/tmp"
mkdir -p "$B/tmp" "$B/crashes" "$B/logs"
TMPDIR=$PWD/$B/tmp "$B/bin/fuzz_seeds" "$B/seeds" >/dev/null
mkdir -p "$B/seeds/workbook" "$B/seeds/workbook_reader" "$B/seeds/ini_file" "$B/seeds/simulator_file"
cp engine/report/resources/report.dat "$B/seeds/workbook/report.xlsx"
cp engine/report/resources/report.dat "$B/seeds/workbook_reader/template.xlsx"
cp driver/examples/zelansim.ini "$B/seeds/simulator_file/example.ini"
cp driver/examples/zelansim.ini "$B/seeds/ini_file/zelansim.ini"

run_one() { # target: runs it, prints "target seconds executions exec/s" or fails
  local t=$1 log="$B/logs/$1.log"
  mkdir -p "$B/corpus/$t" "$B/crashes/$t" "$B/seeds/$t"
  local started=$SECONDS
  if ! TMPDIR=$PWD/$B/tmp ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
    "$B/bin/fuzz_$t" -max_total_time="$TIME" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask=1 -artifact_prefix="$B/crashes/$t/" "$B/corpus/$t" "$B/seeds/$t" >"$log" 2>&1; then
    echo "FAILED $t (see $log):" >&2
    grep -m 20 -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" >&2 || tail -20 "$log" >&2
    return 1
  fi
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-18s %4d s %10s runs %8s exec/s\n' "$t" $((SECONDS - started)) "${runs:-?}" "${rate:-?}"
}
export -f run_one
export B TIME
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$1"' _ {}
