#!/usr/bin/env bash
# Saves pictures of the installer's window and of Ozvik's main window at a
# display scale of 150 % (144 DPI), as the user of such a laptop sees them.
# Needs xdotool. Run inside a Wine session of the pictures' locale:
#   LANG=L scripts/wine-session.sh ARCH PREFIX tests/e2e/scaled-pictures.sh BUILD_DIR OUT_DIR NAME
# saves OUT_DIR/setup-NAME.png and OUT_DIR/main-NAME.png.
set -eu
build=$(realpath "$1")
out=$(realpath -m "$2")
name=$3
here=$(dirname "$0")
# Every program started from here on takes the scale as it starts.
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
"$here/prefix-look.sh"

# The installer's window as it first shows, before Setup is pressed.
(cd "$build/program" && "$WINE" setup.exe >/dev/null 2>&1 &)
geometry=
for _ in $(seq 120); do
  geometry=$(xwininfo -name 'Ozvik Setup' 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2}
    /Map State: IsViewable/ {printf "%dx%d+%d+%d", w, h, x, y}')
  [ -n "$geometry" ] && break
  sleep 0.5
done
[ -n "$geometry" ] || { echo "no installer window" >&2; exit 1; }
sleep 2 # let it paint
import -window root -crop "$geometry" +repage "$out/setup-$name.png"
echo "saved $out/setup-$name.png"
"$WINE" taskkill /im setup.exe /f >/dev/null 2>&1 || true

"$here/screenshot.sh" "$build" "$out/main-$name.png" "${LANG:-en_US.UTF-8}"
