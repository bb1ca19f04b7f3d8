#!/usr/bin/env bash
# Runs a desktop test command on an X server of its own (Xvfb, on a display number the server
# picks as free) when VELKOR_DESKTOP_XVFB=1; otherwise on the display it was given. With a server
# each, the desktop entries run side by side (ctest -j): the real program's runs send key events to
# their whole display, and two programs' windows on one server would take each other's focus.
set -uo pipefail
[ "${VELKOR_DESKTOP_XVFB:-}" = 1 ] || exec "$@"
work=$(mktemp -d)
server=
child=
cleanup() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$work/ready"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/ready" >"$work/xvfb.log" 2>&1 &
server=$!
number=
read -r -t 30 number <"$work/ready"
if [ -z "$number" ]; then
  echo "OwnDisplay: Xvfb gave no display number within 30 s" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
# In the background, so a TERM (ctest's timeout) reaches the trap and the test goes with the server.
DISPLAY=":$number" "$@" &
child=$!
wait "$child"
status=$?
child=
exit "$status"
