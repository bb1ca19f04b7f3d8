#!/usr/bin/env bash
# An hour of play on each variant of the test city, in process through the game's own start-up
# under AddressSanitizer and UndefinedBehaviorSanitizer (the frontend suite's HourPlay cases), the
# variants side by side at a lower priority. Each three minutes: random keys, then the keys take
# the player into a car (his own or a standing one of the traffic's) and round the block; the
# first long drive ends in a bail-out at speed, and late in the run he walks into the sea until he
# drowns. Too long for CI: run by hand.
#
#   bash tools/hour-play.sh [minutes] [variant ...]    (default: 60 minutes; day night-rain full-load)
#
# HOUR_PLAY_SEED fixes the keys' seed (default 103; every log names it). HOUR_PLAY_LOGS is the
# folder of the logs (default <build>/hour-play), HOUR_PLAY_BUILD the build folder (default
# build-test, configured as tools/test.sh configures it); HOUR_PLAY_NO_BUILD=1 runs the test
# binary already built there; HOUR_PLAY_JOBS runs at most that many variants at once (default:
# all). Each variant writes <logs>/<variant>.log: its seed, a line per game minute (keys sent,
# pauses, seconds alive, deaths, seconds in a car and driven, cars met, ticks with a page up
# outside the pause, where the player is, the collision registry's fill, the traffic's moving cars
# on average over the minute, the cars entered and the entries refused), each death and restart
# (and the path that restarted the mission: the failed mission's page at best), the bail-out and
# each walk that stalled, every fault as it happens, and the run's figures at the end (with the
# lowest minute of moving traffic, of all and while he drove). The run fails when the player was
# alive less than 95% of it, drove less than a third of the time the keys drove, met no car on a
# drive of 30 s or more, saw fewer than one moving car on average in a minute of his drives, was
# not on his feet and walking within seconds of the bail-out, could not be got out of a car for
# the sea, did not drown in the sea or his body drifted, a death was not followed by the mission
# starting again, he rose above the ground or water for seconds or was held airborne on a walk,
# or a page other than gameplay's was up outside the pause. The summary names each variant's
# result; the script fails when any variant failed.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
shift || true
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(day night-rain full-load)
seed=${HOUR_PLAY_SEED:-103}
build=${HOUR_PLAY_BUILD:-build-test}
logs=${HOUR_PLAY_LOGS:-$build/hour-play}

if [ "${HOUR_PLAY_NO_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$build" -DVELKOR_SANITIZE=ON -DVELKOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target frontend_tests
fi
binary=$(cd "$build" && pwd)/frontend_tests
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

suite() {
  case "$1" in
    day) echo HourPlayDay ;;
    night-rain) echo HourPlayNightRain ;;
    full-load) echo HourPlayFullLoad ;;
    *) echo "unknown variant $1 (day, night-rain, full-load)" >&2; return 1 ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export VELKOR_HOUR_PLAY_MINUTES=$minutes VELKOR_HOUR_PLAY_SEED=$seed
jobs_at_once=${HOUR_PLAY_JOBS:-${#variants[@]}}
pids=()
for variant in "${variants[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
  name=$(suite "$variant")
  log=$logs/$variant.log
  echo "$variant: seed $seed, $minutes minutes, started $(date -u +%FT%TZ), log $log"
  # Each run in a folder of its own: the test's temporary data folders stay apart.
  mkdir -p "$logs/$variant.work"
  (cd "$logs/$variant.work" &&
     { echo "seed $seed, $minutes minutes, started $(date -u +%FT%TZ)";
       rc=0;
       nice -n 10 "$binary" --gtest_filter="$name.*" 2>&1 || rc=$?;
       echo "exit $rc at $(date -u +%FT%TZ)"; } >"$log") &
  pids+=($!)
done
wait "${pids[@]}" || true

failed=0
for variant in "${variants[@]}"; do
  log=$logs/$variant.log
  result=passed
  if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$log"; then
    result="sanitizer report"
  elif ! grep -q "^exit 0 " "$log" || ! grep -q "\[  PASSED  \] 1 test" "$log"; then
    result=failed
  fi
  [ "$result" = passed ] || failed=1
  echo "== $variant: $result"
  grep -E "^variant .*: [0-9]+ keys" "$log" || echo "   (no figures: the run ended early)"
  grep -E "^tick [0-9]+: death " "$log" | head -n 10 || true
  grep -E "^tick [0-9]+: bail-out " "$log" || true
  grep -E "^tick [0-9]+:|Failure|ERROR:|runtime error:" "$log" |
    grep -vE "^tick [0-9]+: (death |the mission started again|bail-out )" |
    head -n 20 || true
done
exit $failed
