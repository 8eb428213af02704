#!/usr/bin/env bash
# Makes a Wine prefix show the windows as a user would see them: window frames
# drawn by Wine itself, so a screenshot under a bare virtual display has title
# bars (the session has given the prefix its fonts already).
# Needs WINE and WINEPREFIX (scripts/wine-env.sh) and a running session.
set -eu
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
