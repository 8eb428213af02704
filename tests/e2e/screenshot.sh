#!/usr/bin/env bash
# Saves a picture of Ozvik's main window as a user first sees it (no
# argument, started in C:\). Run inside a Wine session:
#   scripts/wine-session.sh ARCH PREFIX tests/e2e/screenshot.sh BUILD_DIR OUT.png [LANG]
# e.g. scripts/wine-session.sh win64 $PWD/build/shot/wineprefix \
#        tests/e2e/screenshot.sh build/win64 docs/ozvik-main-en.png en_US.UTF-8
set -eu
build=$(realpath "$1")
out=$(realpath -m "$2")
lang=${3:-en_US.UTF-8}
"$(dirname "$0")/prefix-look.sh"
cd "$WINEPREFIX/drive_c"
LANG=$lang "$WINE" "$build/main/Ozvik.exe" >/dev/null 2>&1 &
# The main window is the one titled Ozvik that is wider than the splash.
geometry=
for _ in $(seq 120); do
  geometry=$(xwininfo -name Ozvik 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2}
    /Map State: IsViewable/ {if (w > 500) printf "%dx%d+%d+%d", w, h, x, y}')
  [ -n "$geometry" ] && break
  sleep 0.5
done
[ -n "$geometry" ] || { echo "no main window" >&2; exit 1; }
sleep 2 # let it paint
import -window root -crop "$geometry" +repage "$out"
"$WINESERVER" -k
echo "saved $out"
