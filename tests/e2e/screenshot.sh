#!/usr/bin/env bash
# Saves a picture of Ozvik's main window as a user first sees it: installed
# (program and engine in C:\Program Files\Ozvik, recorded as the installer
# records them), started without an argument, the boxes of its start-up
# checks (no update server answers here) closed with Enter. Needs xdotool.
# Run inside a Wine session of the picture's locale:
#   LANG=L scripts/wine-session.sh ARCH PREFIX tests/e2e/screenshot.sh BUILD_DIR OUT.png [L]
# e.g. LANG=ko_KR.UTF-8 scripts/wine-session.sh win32 $PWD/build/shot/wineprefix \
#        tests/e2e/screenshot.sh build/win32 docs/ozvik-main-ko.png ko_KR.UTF-8
set -eu
build=$(realpath "$1")
out=$(realpath -m "$2")
lang=${3:-en_US.UTF-8}
"$(dirname "$0")/prefix-look.sh"
program_folder="$WINEPREFIX/drive_c/Program Files/Ozvik"
mkdir -p "$program_folder"
cp "$build/main/Ozvik.exe" "$build/engine/Z6.exe" "$program_folder/"
for record in CurrOz=ozvik2612.zip CurrZip=z6v26121.zip; do
  "$WINE" reg add 'HKLM\Software\Dorvex\Ozvik\Program' /v "${record%=*}" /d "${record#*=}" /f >/dev/null 2>&1
done
cd "$WINEPREFIX/drive_c"
LANG=$lang "$WINE" 'C:\Program Files\Ozvik\Ozvik.exe' >/dev/null 2>&1 &
# The main window is the one titled Ozvik that is wider than the splash and
# the boxes (500 pixels at 96 DPI, more at the display scale of the user's
# LogPixels); while it is hidden, a visible window titled Ozvik is a box.
logpixels=$("$WINE" reg query 'HKCU\Control Panel\Desktop' /v LogPixels 2>/dev/null | tr -d '\r' \
  | awk '$1 == "LogPixels" {print $3}')
min_width=$((500 * ${logpixels:-96} / 96))
geometry=
for _ in $(seq 120); do
  geometry=$(xwininfo -name Ozvik 2>/dev/null | awk -v min="$min_width" '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2}
    /Map State: IsViewable/ {if (w > min) printf "%dx%d+%d+%d", w, h, x, y}')
  [ -n "$geometry" ] && break
  box=$(xdotool search --onlyvisible --name '^Ozvik$' 2>/dev/null | head -1) || true
  [ -z "$box" ] || xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
  sleep 0.5
done
[ -n "$geometry" ] || { echo "no main window" >&2; exit 1; }
sleep 2 # let it paint
import -window root -crop "$geometry" +repage "$out"
"$WINESERVER" -k
echo "saved $out"
