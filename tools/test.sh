#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test suite; JOBS=N sets
# the build and test jobs (every core by default). The configure step first checks every folder's
# includes against the layer table (cmake/Layers.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# The desktop tests are built and run with VELKOR_DESKTOP_TESTS=1, on a display; without it they
# would mostly skip, after starting the whole instrumented desktop program each (CI runs them from
# its Release tree).
desktop=(-LE desktop)
desktop_build=OFF
if [ "${VELKOR_DESKTOP_TESTS:-}" = 1 ]; then
  desktop=()
  desktop_build=ON
fi
# -Og with line tables keeps sanitizer builds quick on small CI machines and their reports readable
# (against -O1: the libraries compile in about 14% less time, and the suites run as fast).
cmake -S . -B build-test -DVELKOR_SANITIZE=ON -DVELKOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" \
  -DVELKOR_DESKTOP_TESTS=$desktop_build
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300 "${desktop[@]}"
