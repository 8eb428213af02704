#!/usr/bin/env bash
# Runs a command inside one Wine session: wine-session.sh ARCH PREFIX COMMAND [ARGS...]
# Starts a virtual display when there is none, makes the prefix afresh with
# the fonts a Windows user has (wine-fonts.sh), keeps one wineserver alive for
# the whole command (so each Windows process starts in milliseconds), and stops
# both afterwards by their own pids. The prefix's fonts follow the session's
# locale (LANG), as Korean Windows has fonts of its own.
set -u
export WINEARCH=$1 WINEPREFIX=$2
shift 2
source "$(dirname "$0")/wine-env.sh"

xvfb_pid=
server_pid=
stop_session() {
  # Ends the prefix's Windows processes (services, explorer, a left-over test
  # program) first; the server then has nothing left to serve.
  if [ -n "$server_pid" ]; then
    "$WINESERVER" -k 2>/dev/null
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
}
trap stop_session EXIT

virtual_display=
if [ -z "${DISPLAY:-}" ]; then
  virtual_display=1
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
fi

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
"$WINESERVER" -f -p >/dev/null 2>&1 &
server_pid=$!
"$WINE" wineboot -i >/dev/null 2>&1
own_user_folders
"$(dirname "$0")/wine-fonts.sh"
# The virtual display has no window manager: Wine, which waits up to 2 s for
# one each time a managed window is hidden or destroyed, manages the windows
# itself there.
if [ -n "$virtual_display" ]; then
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fi

"$@"
