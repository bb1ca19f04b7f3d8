#!/usr/bin/env bash
# The kit program writes each variant of the test city into a folder, and the real program,
# copied into it as a user would place it, boots on that data: a bounded headless run finds
# every file it opens and ends with exit 0. A variant the kit does not know is refused.
#   bash RunTestCity.sh <velkor_testdata> <velkor>
set -uo pipefail
testdata=$1
velkor=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; sed 's/^/  | /' "$work/err"; failed=1; }

for variant in day night-rain full-load; do
  folder="$work/$variant"
  "$testdata" "$folder" --variant "$variant" >"$work/out" 2>"$work/err" || fail "velkor_testdata --variant $variant"
  for file in GAME.INI TERRITORY/AMERICAS/GAMECONFIG.TXT TERRITORY/AMERICAS/LOCALE/ENGLISH/FONTS/FONT.BNK \
              TERRITORY/AMERICAS/LOCALE/ENGLISH/SOUNDS/SOUND.GSD SOUNDS/MENU.DAT SOUNDS/FEMUSIC.DAT \
              OVERLAYS/LOADING.GFX OVERLAYS/WHITE.GFX Missions/Mission01.mpc Cities/Miami_Day_PC.vkc \
              TERRITORY/AMERICAS/LOCALE/ENGLISH/MISSIONS/MISSION01.TXT; do
    [ -s "$folder/$file" ] || fail "$variant: $file not written"
  done
  cp "$velkor" "$folder/velkor"
  (cd "$folder" && VELKOR_HEADLESS_FRAMES=600 timeout 300 ./velkor >"$work/out" 2>"$work/err")
  rc=$?
  [ "$rc" -eq 0 ] && grep -q "^velkor: 600 frames presented" "$work/out" || fail "$variant: the run gave exit $rc"
  if grep -q "no game data\|cannot be opened\|does not open" "$work/err"; then fail "$variant: a file was missing"; fi
done

"$testdata" "$work/bad" --variant dusk >"$work/out" 2>"$work/err"
[ $? -eq 2 ] && grep -q "unknown variant" "$work/err" || fail "an unknown variant was not refused"

exit "$failed"
