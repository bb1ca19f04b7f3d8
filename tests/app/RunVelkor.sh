#!/usr/bin/env bash
# The program as a user starts it: frame bounds that bound nothing are refused, unknown options
# are named, and without game data a run says what it missed and ends by itself (the quit on SIGTERM is shown by the process
# tests, which give the program a font bank).   bash RunVelkor.sh <velkor>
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

# Without game data (the build folder has no font bank) a run names the font bank it looked
# for, once, and ends by itself with exit 0, bounded or not.
nodata() {
  [ "$(grep -c "velkor: no game data: .*FONT.BNK cannot be opened" "$work/err")" -eq 1 ] ||
    fail "$1 did not say once that there is no game data"
}
VELKOR_HEADLESS_FRAMES=3 timeout 60 "$velkor" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] && grep -q "^velkor: [0-9]* frames presented" "$work/out" || fail "a run of 3 frames gave exit $rc"
nodata "a run of 3 frames"

# An option the program does not know is named, each in one line with the options there are, and
# the run goes on (the option a value follows is not taken for one).
VELKOR_HEADLESS_FRAMES=3 timeout 60 "$velkor" --report-players --fixed-fps 30 --bogus >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] && grep -q "^velkor: [0-9]* frames presented" "$work/out" || fail "a run with unknown options gave exit $rc"
for option in --report-players --bogus; do
  [ "$(grep -c "unknown option \"$option\" ignored; the options are --report-player and --fixed-fps N\$" "$work/err")" -eq 1 ] ||
    fail "the unknown option $option was not named once with the options there are"
done
unknown=$(grep -c "unknown option" "$work/err")
[ "$unknown" -eq 2 ] || fail "$unknown lines name an unknown option, not the 2 given (a known one or its value taken for one?)"

VELKOR_BACKEND=headless timeout 60 "$velkor" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "the headless run without data ended with exit $rc"
[ "$(grep -c "running headless" "$work/err")" -eq 1 ] || fail "the headless run did not say once that it runs headless"
nodata "the headless run"

exit "$failed"
