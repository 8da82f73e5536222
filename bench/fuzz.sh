#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one of the fuzz targets with libFuzzer: builds it with clang into build-fuzz, runs it for
# SECONDS seconds in JOBS processes (1 by default) on its corpus in build-fuzz, seeded from fuzz/,
# and prints the executions and any findings.
#
#   bench/fuzz.sh 600                   # fuzz_store, ten minutes on one core
#   bench/fuzz.sh fuzz_jet 720          # Jet files through the reader process, the store and the merge
#   bench/fuzz.sh fuzz_rowstream 480    # the reader's table stream, parsed in-process
#
# fuzz_jet also seeds its corpus with the Jet test files of $AUGURDEX_JET_FIXTURES (by default
# tests/data/jet) when they are there, and prints how often the
# reader process crashed or ran out of time ("jet reader: ...").
#
# A finding is saved in build-fuzz/fuzz-findings, named after its target;
# AUGURDEX_FUZZ_LOG=1 build-fuzz/fuzz/TARGET FILE replays it and tells what each step made of it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: bench/fuzz.sh [fuzz_store|fuzz_jet|fuzz_rowstream] SECONDS [JOBS]"
target=fuzz_store
if [[ ${1:-} == fuzz_* ]]; then
  target=$1
  shift
fi
seconds=${1:?$usage}
jobs=${2:-1}
build=build-fuzz
root=$PWD

case $target in
fuzz_store)
  corpus=$root/$build/fuzz-corpus
  seeds=$root/fuzz/corpus
  # Inputs are recipes, not files: short ones say everything.
  target_options=(-timeout=10 -max_len=1024 -len_control=0)
  ;;
fuzz_jet)
  corpus=$root/$build/fuzz-corpus-jet
  seeds=$root/fuzz/corpus-jet
  # Inputs are whole Jet files, up to the largest test file. The store waits up to 15 s for a
  # reader that loops (the target's own first read stops at 3 s), so a hang is a minute.
  target_options=(-timeout=60 -max_len=524288)
  ;;
fuzz_rowstream)
  corpus=$root/$build/fuzz-corpus-rowstream
  seeds=$root/fuzz/corpus-rowstream
  target_options=(-timeout=10 -max_len=65536)
  ;;
*)
  echo "$usage" >&2
  exit 2
  ;;
esac

# Only the clang toolchain has libFuzzer; Debian's clang needs no other package for it.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAUGURDEX_BUILD_FUZZ=ON -DAUGURDEX_BUILD_TESTS=OFF -DAUGURDEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "$target" -j 2

findings=$root/$build/fuzz-findings
logs=$root/$build/fuzz-logs/$target
mkdir -p "$corpus" "$findings" "$logs"
rm -f "$logs"/*.log

if [ "$target" = fuzz_jet ]; then
  fixtures=${AUGURDEX_JET_FIXTURES:-$root/tests/data/jet}
  if compgen -G "$fixtures/*.mdb" >/dev/null; then
    # Copies: the corpus folder is the fuzzer's to change.
    cp "$fixtures"/*.mdb "$corpus"/
    chmod u+w "$corpus"/*.mdb
    # And a dictionary whose table definition points its page map astray, which crashes libmdb
    # (tst_jet's "reader crashes"): a start near the reader's failures.
    if [ -f "$fixtures/jet4-pw-data-dictionary.mdb" ]; then
      cp "$fixtures/jet4-pw-data-dictionary.mdb" "$corpus/reader-crash.mdb"
      chmod u+w "$corpus/reader-crash.mdb"
      printf '\x9b' | dd of="$corpus/reader-crash.mdb" bs=1 seek=98359 conv=notrunc status=none
    fi
  else
    echo "No Jet test files in $fixtures: fuzzing from the generated seeds alone"
  fi
fi

# Every input writes and syncs a few small files: on a memory file system when there is one.
tmp_root=/dev/shm
[ -d "$tmp_root" ] && [ -w "$tmp_root" ] || tmp_root=$PWD/$build
tmp=$(mktemp -d "$tmp_root/augurdex-fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Findings of earlier runs stay where they are; only this run's are told.
touch "$tmp/start"

options=(-max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 "${target_options[@]}"
  -artifact_prefix="$findings/$target-" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  options+=(-jobs="$jobs" -workers="$jobs")
fi

echo "Fuzzing $target for $seconds s in $jobs process(es); log in $logs"
status=0
(cd "$logs" && TMPDIR=$tmp "$root/$build/fuzz/$target" "${options[@]}" "$corpus" "$seeds" \
  >fuzz.log 2>&1) || status=$?

echo
for log in "$logs"/*.log; do
  # The last status line carries the coverage; the final statistics the executions.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^(Done|stat::|jet reader:)' "$log" || true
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
