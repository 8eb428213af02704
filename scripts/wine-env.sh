# Sourced by the scripts that run Windows programs, with WINEARCH set to win32
# or win64: a quiet Wine that offers no Mono or Gecko installers, in the prefix
# named by WINEPREFIX. WINE and WINESERVER name the loader and server of that
# architecture (Debian's wrapper would pick the 32-bit loader whenever it is
# installed, even where the kernel cannot run it).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ "$WINEARCH" = win64 ]; then
  export WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
else
  export WINE=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32
fi
export WINELOADER=$WINE

# Wine links the user's Desktop, Documents and the like to the Unix home, which
# every prefix of the machine shares: a test's shortcuts would land there, seen
# and removed by the sessions of other build trees. Called after the prefix is
# made, it gives them folders of the prefix's own.
own_user_folders() {
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$folder" ]; then rm "$folder" && mkdir "$folder"; fi
  done
}
