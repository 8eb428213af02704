#!/usr/bin/env bash
# Runs the Windows tests of a build: wine-tests.sh ARCH [CTEST ARGS...]
# Two Wine sessions, each with a fresh prefix: the English runs, then the
# Korean runs (label "korean"). Every process of a session, the prefix's own
# background programs included, starts under the session's locale: Wine keeps
# the user's date and time formats in the prefix's registry, and a process
# that starts under another locale writes its own there for all the others.
# Exits non-zero when a test of either session fails.
set -u
arch=$1
shift
cd "$(dirname "$0")/.."
prefix="$PWD/build/$arch/wineprefix"
status=0
LANG=en_US.UTF-8 scripts/wine-session.sh "$arch" "$prefix" ctest --preset "$arch" -LE korean "$@" || status=1
LANG=ko_KR.UTF-8 scripts/wine-session.sh "$arch" "$prefix" ctest --preset "$arch" -L korean "$@" || status=1
exit $status
