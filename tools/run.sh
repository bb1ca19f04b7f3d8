#!/usr/bin/env bash
# Builds the game and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF
cmake --build build -j "$(nproc)" --target velkor
exec ./build/velkor "$@"
