#!/usr/bin/env bash
# Play coverage: builds the in-process end-to-end runs (the long-play runs, mission 1 through the
# real start-up, pursuit, traffic, vehicle use and removal, the front end's boot to quit) with gcov
# counters, runs them, and lists the game's functions none of them executed. A tool to read, not a
# gate: it always ends 0 once the runs ran, whatever the list holds.
#   BUILD_DIR  the instrumented build (default build-coverage, apart from the sanitizer builds)
#   JOBS       build jobs (default 3); the build runs at nice 10
#   OUT        the list written (default BUILD_DIR/play-coverage.txt): "file:line function" a line
#   REASONS    those of them the design texts name, each with a reason drawn from its call sites and the runs'
#              counters (default BUILD_DIR/play-coverage-reasons.txt; tools/play-coverage-reasons.py)
#   DESIGN_TEXTS, DESIGN_NAMES  the design texts' folder and their shared names list, which the
#                reasons look names up in (the reasons are left out without them)
#   SKIP_BUILD=1 reuses the build as it is; KEEP_COUNTS=1 adds to the counters of an earlier run;
#   SKIP_RUNS=1 lists from the counters the last runs left
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${BUILD_DIR:-build-coverage}")
jobs=${JOBS:-3}
out=${OUT:-$build/play-coverage.txt}
reasons=${REASONS:-$build/play-coverage-reasons.txt}

# The runs: every test of these sources (each suite's TEST/TEST_F names, read from the source).
frontend_sources=(LongPlayTest EndToEndTest PursuitEndToEndTest CityTrafficEndToEndTest
                  VehicleRemovalEndToEndTest ArmedPlayerEndToEndTest CitySectorsEndToEndTest
                  KitTexturesEndToEndTest BootToQuitTest TrafficCarRemovalEndToEndTest)
app_sources=(VehicleExitEndToEndTest VehicleUseWiringTest PlayStepsTest PlayWiringTest)

suites_of() {  # folder, sources...: a gtest filter naming each suite the sources define
    local folder=$1; shift
    local files=()
    for s in "$@"; do files+=("tests/$folder/$s.cpp"); done
    grep -ohE '^TEST(_F|_P)?\([A-Za-z0-9_]+' "${files[@]}" | sed -E 's/^TEST(_F|_P)?\(//' | sort -u |
        sed 's/$/.*/' | paste -sd: -
}

if [[ "${SKIP_BUILD:-0}" != 1 ]]; then
    # -Og: the long-play runs take minutes unoptimised; function entry counts survive it. No
    # sanitizer: gcov still tells each source of a batch apart.
    cmake -S . -B "$build" -DVELKOR_SANITIZE=OFF -DVELKOR_BENCH=OFF -DVELKOR_DESKTOP=OFF \
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g0" \
          -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic" -DCMAKE_EXE_LINKER_FLAGS="--coverage" \
          -DVELKOR_TEST_SHARDS=1 >/dev/null
    nice -n 10 cmake --build "$build" -j "$jobs" --target frontend_tests app_tests
fi

if [[ "${SKIP_RUNS:-0}" != 1 ]]; then
    if [[ "${KEEP_COUNTS:-0}" != 1 ]]; then
        find "$build" -name '*.gcda' -delete
    fi
    status=0
    (cd "$build" && ./frontend_tests --gtest_filter="$(cd "$root" && suites_of frontend "${frontend_sources[@]}")") ||
        status=$?
    (cd "$build" && ./app_tests --gtest_filter="$(cd "$root" && suites_of app "${app_sources[@]}")") || status=$?
    if [[ $status != 0 ]]; then
        echo "play-coverage: a run failed (exit $status); the list still counts what ran" >&2
    fi
fi

# gcov's own JSON for each game object; a function counts as executed when any object ran it
# (inline functions are emitted in every object that uses them).
json=$(mktemp -d)
trap 'rm -rf "$json"' EXIT
game_objects=$(find "$build/CMakeFiles" -path '*velkor_*.dir*' -name '*.gcno' \
               ! -path '*velkor_platform.dir/*desktop*' ! -path '*fixturekit*' ! -path '*testkit*')
(cd "$json" && echo "$game_objects" | xargs -r -n 64 gcov --json-format --stdout >> all.json 2>/dev/null) ||
    true
python3 - "$json/all.json" "$root" "$out" "$build/play-coverage-data.json" <<'EOF'
import json, os, sys
path, root, out, dump = sys.argv[1], sys.argv[2].rstrip('/') + '/', sys.argv[3], sys.argv[4]
# Game folders only: not tests, benchmarks, fuzz targets or the desktop backend.
skipped = ('tests/', 'bench/', 'fuzz/', 'platform/desktop/', 'platform/entry/')
funcs = {}
ends = {}
lines = {}
decoder = json.JSONDecoder()
text = open(path).read()
pos = 0
while pos < len(text):
    while pos < len(text) and text[pos].isspace():
        pos += 1
    if pos >= len(text):
        break
    doc, pos = decoder.raw_decode(text, pos)
    for f in doc.get('files', []):
        name = os.path.normpath(os.path.join(doc.get('current_working_directory', ''), f['file']))
        if not name.startswith(root):
            continue
        rel = name[len(root):]
        if rel.startswith(skipped) or '/' not in rel:
            continue
        for fn in f.get('functions', []):
            key = (rel, fn['start_line'], fn.get('demangled_name', fn['name']))
            funcs[key] = funcs.get(key, 0) + fn['execution_count']
            ends[key] = max(ends.get(key, 0), fn['end_line'])
        counts = lines.setdefault(rel, {})
        for ln in f.get('lines', []):
            counts[ln['line_number']] = counts.get(ln['line_number'], 0) + ln['count']
never = sorted(k for k, n in funcs.items() if n == 0)
with open(out, 'w') as o:
    for rel, line, name in never:
        o.write(f'{rel}:{line} {name}\n')
# Every function with its extent and count, and every line's count: what the reasons rest on.
with open(dump, 'w') as o:
    json.dump({'functions': [[r, l, ends[(r, l, n)], n, c] for (r, l, n), c in sorted(funcs.items())],
               'lines': lines}, o)
print(f'play-coverage: {len(never)} of {len(funcs)} game functions never executed -> {out}')
EOF
# The reasons look names up in the design texts: DESIGN_TEXTS (their folder of Markdown files) and
# DESIGN_NAMES (the list of names they share); without them only the list is written.
if [[ -n "${DESIGN_TEXTS:-}" && -n "${DESIGN_NAMES:-}" ]]; then
    python3 tools/play-coverage-reasons.py "$build/play-coverage-data.json" "$DESIGN_TEXTS" "$DESIGN_NAMES" \
            "$root" "$reasons"
else
    echo "play-coverage: DESIGN_TEXTS and DESIGN_NAMES not set: the reasons are not listed" >&2
fi
