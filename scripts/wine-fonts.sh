#!/usr/bin/env bash
# Gives a fresh Wine prefix the fonts a Windows user has, so windows look and
# measure as they do there. Needs WINE and WINEPREFIX (wine-env.sh) and a
# prefix that wineboot has made; costs one Windows process.
#   - Wine's own fonts (fonts-wine): Marlett, whose glyphs are the buttons of
#     every title bar Wine draws, MS Sans Serif and Tahoma.
#   - The Liberation fonts (fonts-liberation) for Arial, Times New Roman and
#     Courier New, whose metrics they share, and the serif one for Georgia.
#   - A Korean font (UnDotum, fonts-unfonts-core) where the Hangul character
#     set is asked for: for Gulim and for MS Sans Serif in that character set.
#     A Korean session has no MS Sans Serif of its own: the name stands for
#     the Korean font, as Korean Windows draws that bitmap font's text with its
#     Korean system font. UnDotum draws U+005C as a backslash, so paths read as
#     such (many Korean fonts draw a Won sign there).
set -eu
korean=UnDotum

fonts=$WINEPREFIX/drive_c/windows/Fonts
ln -sf /usr/share/wine/fonts/* "$fonts/"
korean_sans_serif=
case "${LC_ALL:-${LANG:-}}" in
  ko_KR*)
    rm -f "$fonts"/ss*.fon "$fonts/ms_sans_serif.ttf"
    korean_sans_serif="\"MS Sans Serif\"=\"$korean\""
    ;;
esac

# Version 5 registry files are UTF-16, which the Korean face name needs.
settings=$WINEPREFIX/fonts.reg
iconv -f UTF-8 -t UTF-16 >"$settings" <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"MS Sans Serif,129"="$korean,129"

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Arial"="Liberation Sans"
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
"Georgia"="Liberation Serif"
"Gulim"="$korean"
"굴림"="$korean"
$korean_sans_serif
EOF
"$WINE" regedit /S "Z:$settings" >/dev/null 2>&1
