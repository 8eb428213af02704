#!/usr/bin/env bash
# Runs the Windows tests of a build: wine-tests.sh ARCH [CTEST ARGS...]
# Two Wine sessions, each with a fresh prefix: the English runs, then the
# Korean runs (label "korean"). Every process of a session, the prefix's own
# background programs included, starts under the session's locale: Wine keeps
# the user's date and time formats in the prefix's registry, and a process
# that starts under another locale writes its own there for all the others.
#
# ARCH wow64 is the session "32-bit programs on 64-bit Windows": the tests of
# the win32 build labelled wow64, in a 64-bit prefix (the life of an
# installation with the shipped 32-bit programs, and the 64-bit context-menu
# handler in a 64-bit test host). Where the kernel runs no 32-bit programs,
# only the handler's test runs, and a line says so.
# Exits non-zero when a test of either session fails.
set -u
arch=$1
shift
cd "$(dirname "$0")/.."
status=0
if [ "$arch" = wow64 ]; then
  prefix="$PWD/build/win32/wow64-wineprefix"
  select=(-L wow64)
  if [ "$(scripts/wine-arch.sh)" != win32 ]; then
    echo "32-bit programs on 64-bit Windows: this kernel runs no 32-bit programs; only the 64-bit handler's test runs"
    select+=(-L handler64)
  fi
  # ctest requires every -L given to match.
  LANG=en_US.UTF-8 scripts/wine-session.sh win64 "$prefix" ctest --preset win32 "${select[@]}" -LE korean "$@" || status=1
  LANG=ko_KR.UTF-8 scripts/wine-session.sh win64 "$prefix" ctest --preset win32 "${select[@]}" -L korean "$@" || status=1
  exit $status
fi
prefix="$PWD/build/$arch/wineprefix"
LANG=en_US.UTF-8 scripts/wine-session.sh "$arch" "$prefix" ctest --preset "$arch" -LE 'korean|wow64' "$@" || status=1
LANG=ko_KR.UTF-8 scripts/wine-session.sh "$arch" "$prefix" ctest --preset "$arch" -L korean -LE wow64 "$@" || status=1
exit $status
