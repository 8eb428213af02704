#!/usr/bin/env bash
# Makes a Wine prefix show the windows as a user would see them: Wine's own
# fonts (title-bar glyphs, MS Sans Serif), a Hangul font for the Korean
# character set and for Gulim, and window frames drawn by Wine itself, so a
# screenshot under a bare virtual display has title bars.
# Needs WINE and WINEPREFIX (scripts/wine-env.sh) and a running session.
set -eu
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for font in /usr/share/wine/fonts/*; do ln -sf "$font" "$fonts/"; done
substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
"$WINE" reg add "$substitutes" /v "MS Sans Serif,129" /d "NanumGothic,129" /f >/dev/null 2>&1
for face in "Gulim" "굴림"; do
  "$WINE" reg add "$substitutes" /v "$face" /d "NanumGothic" /f >/dev/null 2>&1
done
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
