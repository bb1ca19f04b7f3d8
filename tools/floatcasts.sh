#!/usr/bin/env bash
# Lists every float-to-integer conversion in the game's sources (every folder but tests/, bench/
# and fuzz/) and fails on one that does not go through WholePart (core/WholeNumber.h): a value out
# of the integer's range makes such a cast undefined, and data from files reaches them.
#
#   bash tools/floatcasts.sh [source ...]      (default: every game source of the build)
#
# The scan is clang's AST matcher (clang-query 14) over the compile commands of a build configured
# in build-scan/ (nothing compiled; each folder's sources parsed in the build's batches). It finds explicit and implicit casts of
# kind FloatingToIntegral, an integer assigned a float by a compound operator (`i += f`) and the C
# library's lround and lrint family. The platform layer stands below core/ and converts device
# units from the operating system; its conversions are listed but do not fail the scan.
# FLOATCASTS_JOBS=N parses N sources at a time (default: every core).
#
# It first scans tools/floatcasts-fixture/, one conversion of each kind it catches on a line marked
# "caught", and fails unless it reports exactly those lines. Anything clang-query prints but its
# matches fails the scan too: it stops reading its query at the first line it refuses, and a
# source it cannot parse yields no match.
# It cannot see: conversions inside the standard library's templates (std::accumulate of floats
# into an int, a vector<int> built from float iterators, duration_cast), whose place is a system
# header; the desktop backend (not parsed, see below); code the scan's configuration leaves out
# (#if branches of features not found, templates never instantiated); tests/, bench/ and fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${FLOATCASTS_BUILD:-build-scan}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DVELKOR_TESTS=OFF -DVELKOR_BENCH=OFF \
      -DVELKOR_UNITY_BATCH=24 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
sources=("$@")
if [ ${#sources[@]} -eq 0 ]; then
  mapfile -t sources < <(python3 - "$build/compile_commands.json" "$root" "$build" <<'EOF'
import json, sys
root = sys.argv[2] + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if not path.startswith(root): continue
    rel = path[len(root):]
    # The game's libraries are compiled in batches (one generated source including many).
    if rel.startswith(sys.argv[3] + "/") and "/Unity/" in rel and "/velkor_" in rel:
        # The desktop backend is platform code that clang 14 does not parse (lambdas capturing
        # structured bindings); g++ builds it.
        if any(x in rel for x in ("velkor_testkit", "velkor_fuzz", "velkor_bench", "_kit", "velkor_desktop")): continue
    elif rel.split("/")[0] in ("tests", "bench", "fuzz") or "/kit/" in rel or rel.startswith(("build", "platform/desktop/")): continue
    if rel not in seen:
        seen.add(rel)
        print(rel)
EOF
)
fi
# Each source's matches, and the lists, stay in $build/floatcasts/.
out="$build/floatcasts"
rm -rf "$out"
mkdir -p "$out"
query="$out/query"
# The one checked conversion holds the only cast allowed.
cat > "$query" <<'EOF'
set output diag
set bind-root true
match castExpr(hasCastKind("CK_FloatingToIntegral"), unless(hasAncestor(functionDecl(hasName("::WholePart")))))
match binaryOperator(hasAnyOperatorName("+=", "-=", "*=", "/="), hasLHS(hasType(isInteger())), hasRHS(hasType(realFloatingPointType())))
match callExpr(callee(functionDecl(hasAnyName("lround", "lroundf", "lroundl", "llround", "llroundf", "llroundl", "lrint", "lrintf", "lrintl", "llrint", "llrintf", "llrintl"))))
EOF
export query root build out
# One source: clang-query's own output in <log>.out, the parser's in <log>.err, its exit status in
# <log>.rc. Compiler warnings are the build's business (-w).
scan_one() {
  local source=$1 log="$out/$2"
  shift 2
  local rc=0
  clang-query-14 --extra-arg=-w -f "$query" "$source" "$@" > "$log.out" 2> "$log.err" || rc=$?
  echo "$rc" > "$log.rc"
}
export -f scan_one
# Prints the place of every match in the named logs, and a "MESSAGE" line for anything else: an
# exit status other than 0, any line from the parser, any output line that is not part of a
# match, and a count of matches missing for one of the query's matchers (clang-query stops
# reading its query at the first line it refuses).
check_logs() {
  python3 - "$query" "$@" <<'PYEOF'
import re, sys
matchers = sum(1 for line in open(sys.argv[1]) if line.startswith("match "))
bind = re.compile(r'^(.*:\d+:\d+): note: "root" binds here$')
caret = re.compile(r'^[ ~^]*\^[ ~^]*$')
bad = []
for log in sys.argv[2:]:
    rc = open(log + ".rc").read().strip()
    if rc != "0":
        bad.append(f"{log}: clang-query exit status {rc}")
    for line in open(log + ".err", errors="replace"):
        bad.append(f"{log}: {line.rstrip()}")
    lines = open(log + ".out", errors="replace").read().split("\n")
    counts, i = 0, 0
    while i < len(lines):
        line = lines[i]
        m = bind.match(line)
        if m:
            print(m.group(1))
            # The source line, then its caret line.
            j = i + 1
            while j < len(lines) and j <= i + 2 and not caret.match(lines[j]):
                j += 1
            if j > i + 2 or j >= len(lines):
                bad.append(f"{log}: a match without its caret line: {line}")
            i = j + 1
            continue
        if re.match(r'^\d+ match(es)?\.$', line):
            counts += 1
        elif line.strip() and not re.match(r'^Match #\d+:$', line):
            bad.append(f"{log}: {line}")
        i += 1
    if counts != matchers:
        bad.append(f"{log}: {counts} of the query's {matchers} matchers ran")
for b in bad:
    print("MESSAGE " + b)
PYEOF
}
# Fails, listing them, when a check found anything but matches.
fail_on_messages() {
  if grep -q '^MESSAGE ' "$1"; then
    echo "floatcasts: clang-query said more than its matches:"
    grep '^MESSAGE ' "$1" | sed 's/^MESSAGE /  /' | head -n 40
    exit 2
  fi
}

# First the scan's own check: the fixture's lines marked "caught", and only those, are reported.
fixture=tools/floatcasts-fixture/Conversions.cpp
scan_one "$root/$fixture" fixture -- -std=c++20 -I"$root"
check_logs "$out/fixture" > "$out/fixture.found"
fail_on_messages "$out/fixture.found"
grep -n '// caught' "$fixture" | cut -d: -f1 | sort -n > "$out/fixture.wanted"
{ grep "^$root/$fixture:" "$out/fixture.found" || true; } | cut -d: -f2 | sort -nu > "$out/fixture.reported"
if ! cmp -s "$out/fixture.wanted" "$out/fixture.reported"; then
  echo "floatcasts: the scan does not report its fixture ($fixture) as marked:"
  comm -23 "$out/fixture.wanted" "$out/fixture.reported" | sed "s|^|  missed: $fixture:|"
  comm -13 "$out/fixture.wanted" "$out/fixture.reported" | sed "s|^|  reported, not marked: $fixture:|"
  exit 2
fi
echo "floatcasts: each of the fixture's $(wc -l < "$out/fixture.wanted") conversions is reported"

printf '%s\n' "${sources[@]}" | xargs -P "${FLOATCASTS_JOBS:-$(nproc)}" -I{} bash -c \
  'scan_one "$root/{}" "$(echo {} | tr / _)" -p "$build"'
logs=()
for src in "${sources[@]}"; do logs+=("$out/$(echo "$src" | tr / _)"); done
check_logs "${logs[@]}" > "$out/found"
fail_on_messages "$out/found"
# A match inside a header is reported once, however many sources include it; matches in system
# headers are dropped.
sed -e "s|^$root/||" "$out/found" | grep -Ev '^(/|tests/|bench/|fuzz/)' |
  sort -u -t: -k1,1 -k2,2n -k3,3n > "$out/all" || true
grep '^platform/' "$out/all" > "$out/platform" || true
grep -v '^platform/' "$out/all" > "$out/game" || true
echo "floatcasts: ${#sources[@]} sources, $(wc -l < "$out/game") unchecked float-to-integer conversions in the game," \
     "$(wc -l < "$out/platform") in the platform layer"
if [ -s "$out/platform" ]; then
  echo "platform layer (listed, allowed):"
  sed 's/^/  /' "$out/platform"
fi
if [ -s "$out/game" ]; then
  echo "conversions that bypass WholePart (core/WholeNumber.h), listed in $out/game:"
  sed 's/^/  /' "$out/game"
  exit 1
fi
