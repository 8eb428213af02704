#!/usr/bin/env bash
# Runs one Windows executable under Wine: wine-run.sh ARCH PREFIX PROGRAM [ARGS...]
# CTest uses it as the emulator of the Windows builds. The prefix is made on
# first use. Output goes through a file: a process that the program starts
# keeps the standard output open, and a pipe would then never reach its end.
set -u
export WINEARCH=$1 WINEPREFIX=$2
shift 2
source "$(dirname "$0")/wine-env.sh"
[ -f "$WINEPREFIX/system.reg" ] || { "$WINE" wineboot -i >/dev/null 2>&1 && own_user_folders; }
output=$(mktemp)
"$WINE" "$@" >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit $status
