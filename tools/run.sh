#!/usr/bin/env bash
# Builds the game and runs it: in a window on the desktop when SDL2 was found at build time,
# headless with VELKOR_HEADLESS_FRAMES=N (a bounded run) or VELKOR_BACKEND=headless. The game
# reads its data files from the program's folder (build/). JOBS=N sets the build jobs (every core
# by default).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF
cmake --build build -j "${JOBS:-$(nproc)}" --target velkor
exec ./build/velkor "$@"
