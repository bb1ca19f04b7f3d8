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
match compoundAssignOperator(hasLHS(hasType(isInteger())), hasRHS(hasType(realFloatingPointType())))
match callExpr(callee(functionDecl(hasAnyName("lround", "lroundf", "llround", "llroundf", "lrint", "lrintf", "llrint", "llrintf"))))
EOF
export query root build out
printf '%s\n' "${sources[@]}" | xargs -P "${FLOATCASTS_JOBS:-$(nproc)}" -I{} sh -c \
  'clang-query-14 -p "$build" -f "$query" "$root/{}" > "$out/$(echo {} | tr / _).log" 2>&1 || true'
# A match inside a header is reported once, however many sources include it.
grep -h '"root" binds here' "$out"/*.log | sed -e "s|^$root/||" -e 's|: note: "root" binds here||' |
  grep -Ev '^(/|tests/|bench/|fuzz/)' | sort -u -t: -k1,1 -k2,2n -k3,3n > "$out/all" || true
grep -h 'error:' "$out"/*.log | grep -v '^/usr' | sort -u > "$out/errors" || true
if [ -s "$out/errors" ]; then
  echo "floatcasts: sources that did not parse:"
  cat "$out/errors"
  exit 2
fi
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
