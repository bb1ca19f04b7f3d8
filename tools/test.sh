#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# core/ stands on platform/ alone: it reaches higher layers only through interfaces it declares.
if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' core | grep -vE '"(core|platform)/'; then
  echo "core/ includes a folder above it (lines above)" >&2
  exit 1
fi
jobs=$(nproc)
# -O1 with line tables keeps sanitizer builds quick on small CI machines and their reports readable.
cmake -S . -B build-test -DVELKOR_SANITIZE=ON -DVELKOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300
