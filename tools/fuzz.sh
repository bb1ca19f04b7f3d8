#!/usr/bin/env bash
# Builds the loader fuzz targets with clang 14 and libFuzzer (AddressSanitizer + UBSan) in
# build-fuzz/ and fuzzes each one; any crash, failed check, leak or hang fails the run.
#
#   bash tools/fuzz.sh [seconds per target] [target ...]    (default: 600 s, every target)
#
# FUZZ_ACCEPTANCE=1 makes the targets that count it report the share of inputs their loader
# accepted (printed with the run's statistics).
# Line tables keep findings' stacks readable at a fraction of full debug information's build time;
# FUZZ_CXX_FLAGS overrides the optimisation and debug flags. FUZZ_JOBS=N runs N processes per
# target (libFuzzer fork mode). Inputs that reach new code go
# to build-fuzz/work/<target>/, findings to build-fuzz/findings/<target>/; the checked-in seeds
# in fuzz/corpus/<target>/ are only read. Reproduce a finding with
#   build-fuzz/fuzz/fuzz_<target> <file>
# and keep it as fuzz/corpus/<target>/<name> once fixed, so every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
jobs=${FUZZ_JOBS:-1}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DVELKOR_FUZZ=ON -DVELKOR_TESTS=OFF \
      -DVELKOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${FUZZ_CXX_FLAGS:--O1 -gline-tables-only}" >/dev/null
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz_all
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/targets/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# FUZZ_PARALLEL=N fuzzes N targets at a time (each its own process and log); reports come in
# target order either way.
parallel=${FUZZ_PARALLEL:-1}
fuzz_one() {
  local t=$1
  mkdir -p "build-fuzz/work/$t" "build-fuzz/findings/$t"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="build-fuzz/findings/$t/")
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  # FUZZ_SEED fixes the mutation sequence, so a short run finds the same inputs every time.
  [ -n "${FUZZ_SEED:-}" ] && args+=(-seed="$FUZZ_SEED")
  # Target-specific flags (e.g. a larger -max_len) live beside the target.
  local extra=()
  [ -f "fuzz/targets/$t.options" ] && read -r -a extra < "fuzz/targets/$t.options" && args+=("${extra[@]}")
  rm -f "build-fuzz/fuzz-$t.failed"
  "build-fuzz/fuzz/fuzz_$t" "${args[@]}" "build-fuzz/work/$t" "fuzz/corpus/$t" \
      > "build-fuzz/fuzz-$t.log" 2>&1 || touch "build-fuzz/fuzz-$t.failed"
}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait
failed=()
for t in "${targets[@]}"; do
  echo "== fuzz_$t: $seconds s"
  if [ -f "build-fuzz/fuzz-$t.failed" ]; then
    failed+=("$t")
    tail -n 60 "build-fuzz/fuzz-$t.log"
  fi
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)|cov: [0-9]+ ft: [0-9]+" \
       "build-fuzz/fuzz-$t.log" | tail -n 3 || true
  grep -E "^fuzz acceptance:" "build-fuzz/fuzz-$t.log" | tail -n 1 || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (see build-fuzz/findings/)"
  exit 1
fi
echo "fuzzing found nothing in: ${targets[*]}"
