#!/usr/bin/env bash
# Builds the game and plays it on the test city: the Release program and the test city's data
# writer in build/ (BUILD_DIR), the variant's data folder written to <tree>/city-<variant>/, the
# program copied into it (the game reads its data from its own folder) and run there.
#   bash tools/run.sh [day | night-rain | full-load] [the program's options]
# In a window on the desktop when SDL2 was found at build time; headless with
# VELKOR_HEADLESS_FRAMES=N (a bounded run) or VELKOR_BACKEND=headless. JOBS=N sets the build jobs
# (every core by default). A tree that exists keeps its configuration: CI plays from its own
# Release tree this way.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
variant=day
case "${1:-}" in
  "" | --*) ;;
  *) variant=$1; shift ;;
esac
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF -DVELKOR_BENCH=OFF
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target velkor velkor_testdata
city="$build/city-$variant"
"$build/velkor_testdata" "$city" --variant "$variant"
cp "$build/velkor" "$city/"
cd "$city"
exec ./velkor "$@"
