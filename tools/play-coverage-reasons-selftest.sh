#!/usr/bin/env bash
# tools/play-coverage-reasons.py on its fixture (tools/play-coverage-fixture/): three classes define
# Update, and a caller that runs calls it on a declared Banks, on an 'auto' Lights and on the result
# of a call. Banks::Update rests on its own call alone; Doors::Update, called nowhere, is told to
# have no known call rather than be cited at a call whose receiver the tool cannot tell.
set -uo pipefail
cd "$(dirname "$0")"
fixture=play-coverage-fixture
out=$(mktemp)
trap 'rm -f "$out"' EXIT
python3 play-coverage-reasons.py "$fixture/counters.json" "$fixture/texts" "$fixture/names.md" "$fixture" "$out" >/dev/null ||
    { echo "FAILED: the tool ended with an error"; exit 1; }
failed=0
expect() {  # function, pattern its reason must match
  grep -q "^game/Store.cpp:[0-9]* $1: $2" "$out" || { echo "FAILED: $1 not \"$2\""; failed=1; }
}
expect Banks::Update 'behind a condition the runs do not meet: RunCaller runs, its call at game/Caller.cpp:5 does not$'
expect Doors::Update "no call known to reach it: Update is called only where the receiver's class is not told (game/Caller.cpp:7)"
if grep -q "Lights::Update" "$out"; then echo "FAILED: Lights::Update ran, yet it is listed"; failed=1; fi
[ "$failed" -eq 0 ] || sed 's/^/  | /' "$out"
exit "$failed"
