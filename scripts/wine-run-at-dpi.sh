#!/usr/bin/env bash
# Runs one Windows executable under Wine at a display scale:
#   wine-run-at-dpi.sh DPI ARCH PREFIX PROGRAM [ARGS...]
# Wine gives a process the DPI of the user's LogPixels as it starts. The value
# is set for this run and put back to 96, Wine's own, after it; CTest runs such
# a test alone (RUN_SERIAL), as any process started meanwhile would take the
# same scale. The program learns the DPI from OZVIK_TEST_DPI.
set -u
dpi=$1
shift
export WINEARCH=$1 WINEPREFIX=$2
source "$(dirname "$0")/wine-env.sh"
desktop='HKCU\Control Panel\Desktop'
set_dpi() { "$WINE" reg add "$desktop" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
set_dpi "$dpi" || { echo "cannot set LogPixels to $dpi" >&2; exit 1; }
OZVIK_TEST_DPI=$dpi "$(dirname "$0")/wine-run.sh" "$@"
status=$?
set_dpi 96
exit $status
