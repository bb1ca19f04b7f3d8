#!/usr/bin/env bash
# The leak probe run as a program of the sanitizer build is run by hand, with no LSAN_OPTIONS: a
# system library's leak alone ends it with status 0, and a leak of its own is still reported,
# alone, and fails the run.
set -u
probe=$1
unset LSAN_OPTIONS
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0

"$probe" library >"$out" 2>&1
status=$?
if [ $status -ne 0 ] || grep -q "LeakSanitizer" "$out"; then
  echo "a system library's leak alone: status $status, expected 0 and no report"
  cat "$out"
  failed=1
fi

"$probe" game >"$out" 2>&1
status=$?
if [ $status -eq 0 ] || ! grep -q "LeakOfTheGame" "$out" ||
   ! grep -q "SUMMARY: AddressSanitizer: 48 byte(s) leaked in 1 allocation(s)" "$out"; then
  echo "the probe's own leak: status $status, expected a failure reporting its 48 bytes alone"
  cat "$out"
  failed=1
fi
exit $failed
