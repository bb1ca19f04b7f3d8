#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test suite; JOBS=N sets
# the build and test jobs (every core by default). The configure step first checks every folder's
# includes against the layer table (cmake/Layers.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# -Og with line tables keeps sanitizer builds quick on small CI machines and their reports readable
# (against -O1: the libraries compile in about 14% less time, and the suites run as fast).
cmake -S . -B build-test -DVELKOR_SANITIZE=ON -DVELKOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1"
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The desktop entries run with VELKOR_DESKTOP_TESTS=1 on a display (as CI runs them afterwards);
# without it most of them skip, after starting the whole instrumented desktop program each.
desktop=(-LE desktop)
[ "${VELKOR_DESKTOP_TESTS:-}" = 1 ] && desktop=()
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300 "${desktop[@]}"
