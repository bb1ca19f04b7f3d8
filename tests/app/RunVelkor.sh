#!/usr/bin/env bash
# The program as a user starts it: frame bounds that bound nothing are refused, and an unbounded
# headless run says so once and quits cleanly on SIGTERM.   bash RunVelkor.sh <velkor>
set -uo pipefail
velkor=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; sed 's/^/  | /' "$work/err"; failed=1; }

for value in abc 0 ""; do
  VELKOR_HEADLESS_FRAMES="$value" timeout 60 "$velkor" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 2 ] && grep -q "VELKOR_HEADLESS_FRAMES=\"$value\" is not a number of frames" "$work/err" ||
    fail "VELKOR_HEADLESS_FRAMES=\"$value\" gave exit $rc"
done

VELKOR_HEADLESS_FRAMES=3 timeout 60 "$velkor" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] && grep -q "^velkor: 3 frames presented" "$work/out" || fail "a run of 3 frames gave exit $rc"

VELKOR_BACKEND=headless "$velkor" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 600); do
  grep -q "running headless" "$work/err" && break
  sleep 0.1
done
sleep 1
kill -TERM "$pid"
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -KILL "$pid" 2>/dev/null && fail "SIGTERM left the headless run going"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM ended the headless run with exit $rc"
[ "$(grep -c "running headless" "$work/err")" -eq 1 ] || fail "the headless run did not say once that it runs headless"

exit "$failed"
