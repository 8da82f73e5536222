#!/usr/bin/env bash
# Fuzzes the store's reader and the update merge with libFuzzer: builds fuzz_store with clang into
# build-fuzz, runs it for SECONDS seconds in JOBS processes (1 by default) on the corpus in
# build-fuzz/fuzz-corpus, seeded from fuzz/corpus, and prints the executions and any findings.
#
#   bench/fuzz.sh 600        # ten minutes on one core
#
# A finding is saved in build-fuzz/fuzz-findings; AUGURDEX_FUZZ_LOG=1 build-fuzz/fuzz/fuzz_store FILE
# replays it and prints the file it makes.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: bench/fuzz.sh SECONDS [JOBS]}
jobs=${2:-1}
build=build-fuzz

# Only the clang toolchain has libFuzzer; Debian's clang needs no other package for it.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAUGURDEX_BUILD_FUZZ=ON -DAUGURDEX_BUILD_TESTS=OFF -DAUGURDEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_store -j 2

root=$PWD
corpus=$root/$build/fuzz-corpus
findings=$root/$build/fuzz-findings
logs=$root/$build/fuzz-logs
mkdir -p "$corpus" "$findings" "$logs"
rm -f "$logs"/*.log

# Every input writes and syncs a few small files: on a memory file system when there is one.
tmp_root=/dev/shm
[ -d "$tmp_root" ] && [ -w "$tmp_root" ] || tmp_root=$PWD/$build
tmp=$(mktemp -d "$tmp_root/augurdex-fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Findings of earlier runs stay where they are; only this run's are told.
touch "$tmp/start"

options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=1024 -len_control=0
  -artifact_prefix="$findings/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  options+=(-jobs="$jobs" -workers="$jobs")
fi

echo "Fuzzing for $seconds s in $jobs process(es); log in $logs"
status=0
(cd "$logs" && TMPDIR=$tmp "$root/$build/fuzz/fuzz_store" "${options[@]}" "$corpus" "$root/fuzz/corpus" \
  >fuzz.log 2>&1) || status=$?

echo
for log in "$logs"/*.log; do
  # The last status line carries the coverage; the final statistics the executions.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^(Done|stat::)' "$log" || true
  grep -E 'FINDING|ERROR: (Address|Leak|Undefined)Sanitizer|ERROR: libFuzzer|runtime error' "$log" | head -n 5 || true
done
echo "Corpus: $(find "$corpus" -type f | wc -l) inputs in $corpus"
mapfile -t found < <(find "$findings" -type f -newer "$tmp/start" | sort)
if [ ${#found[@]} -eq 0 ] && [ "$status" -eq 0 ]; then
  echo "Findings: none"
else
  echo "Findings (exit status $status):"
  for f in "${found[@]}"; do echo "  $f"; done
  exit 1
fi
