#!/usr/bin/env bash
# Builds Ozvik, its installer, uninstaller and shell extension and the
# demonstration scanner engine, and shows the life of an installation in a
# Wine prefix of its own, with the update server (the pages and packages,
# signed with the demo key) and the advertisement page on 127.0.0.1:
#   1. the program package is unpacked as the updater unpacks one, and its
#      setup.exe installs it (the Setup and Finish buttons are pressed for you);
#   2. Finish starts the installed Ozvik; its engine check offers the engine
#      package and, answered with OK, downloads, verifies, unpacks and records it;
#   3. Ozvik is closed and started again with a scan target as its argument, and
#      the engine scans it;
#   4. in fresh prefixes at a display scale of 150 % (144 DPI), the installer's
#      window and the main window are pictured in English and in Korean.
#
#   ./run.sh          scans a generated sample: a ZIP archive holding the
#                     anti-virus test file (EICAR), unpacked and scanned
#   ./run.sh PATH     scans PATH (a folder or a .zip file) instead
#
# Without a display it runs on a virtual one. The buttons are pressed with
# xdotool; a picture of each step is saved in build/run. With a display the
# steps play on it and Ozvik stays open at the end until you close it. Ozvik
# speaks Korean when run under LANG=ko_KR.UTF-8.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
run=$root/build/run
port=${OZVIK_AD_PORT:-8931}

if [ "${1:-}" != --in-session ]; then
  target=${1:-}
  [ -z "$target" ] || target=$(realpath "$target")
  scripts/install-deps.sh xdotool
  arch=$(scripts/wine-arch.sh)
  echo "== build ($arch)"
  local_host=127.0.0.1:$port
  cmake --preset "$arch" -B "$run/build" -DOZVIK_WINEPREFIX="$run/wineprefix" -DOZVIK_PUBLISHER_HOST="$local_host" \
    -DOZVIK_ENGINE_PAGE_HOST="$local_host" -DOZVIK_ENGINE_MIRROR_HOST="$local_host" >/dev/null
  mkdir -p "$run"
  cmake --build "$run/build" -j"$(nproc)" --target program_folder >"$run/build.log" 2>&1 \
    || { cat "$run/build.log"; echo "build failed" >&2; exit 1; }
  headless=
  [ -n "${DISPLAY:-}" ] || headless=1
  scripts/wine-session.sh "$arch" "$run/wineprefix" "$root/run.sh" --in-session "$target" "$headless" || exit
  echo "== 4. at a display scale of 150 % (144 DPI): the installer's and the main window, in English and in Korean"
  for lang in en_US ko_KR; do
    LANG=$lang.UTF-8 scripts/wine-session.sh "$arch" "$run/wineprefix-144dpi" tests/e2e/scaled-pictures.sh \
      "$run/build" "$run" "144dpi-${lang%_*}" | sed 's|^saved '"$root"'/|   picture: |' || exit
  done
  exit 0
fi

# Inside the Wine session (fresh prefix, wineserver and display running).
target=$2
headless=$3
report=$run/engine-report.txt
rm -f "$report" "$run"/*.png

server_pid=
cleanup() { [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The update server and the advertisement page (the embedded browser may show
# it as blank where Wine has no HTML engine): the pages that name the current
# packages, and the packages with their signed statements. The program package
# holds what the build ships but the engine, which comes in its own package.
www=$run/www
rm -rf "$www" "$run/program-files" "$run/engine-package"
mkdir -p "$www/mebrun/ad" "$www/mebrun/ozvik" "$www/download" "$www/upload/ovu" "$run/program-files" \
  "$run/engine-package"
echo '<html><body style="background:#008080;color:#ff0"><h1>Ozvik</h1></body></html>' >"$www/mebrun/ad/ad.html"
echo '<a href="/mebrun/ozvik/ozvik2612.zip">Ozvik</a>' >"$www/mebrun/ozvik/ozvikzipname.html"
echo '<a href="/upload/ovu/z6v26121.zip">Z6</a>' >"$www/download/z6ovu.html"
cp "$run/build/program/"* "$run/program-files/"
rm "$run/program-files/Z6.exe"
tools/ozvik-publish program "$www/mebrun/ozvik/ozvik2612.zip" "$run/program-files"
tools/ozvik-publish sign --key keys/demo-publisher-private.pem --kind program --sequence 3 \
  "$www/mebrun/ozvik/ozvik2612.zip"
cp "$run/build/program/Z6.exe" "$run/engine-package/Z6.exe"
printf 'Z6 engine package z6v26121\r\n' >"$run/engine-package/readme.txt"
tools/ozvik-publish engine "$www/upload/ovu/z6v26121.zip" "$run/engine-package/Z6.exe" "$run/engine-package/readme.txt"
tools/ozvik-publish sign --key keys/demo-publisher-private.pem --kind engine --sequence 5 "$www/upload/ovu/z6v26121.zip"
python3 -m http.server --bind 127.0.0.1 --directory "$run/www" "$port" >/dev/null 2>&1 &
server_pid=$!

# The sample: a folder with a ZIP archive that holds the test file, made
# here from its standard text.
if [ -z "$target" ]; then
  sample=$run/sample
  rm -rf "$sample"
  mkdir -p "$sample"
  python3 - "$sample/eicar-sample.zip" <<'EOF'
import sys, zipfile
eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("eicar.com", eicar)
    archive.writestr("readme.txt", "A harmless sample: eicar.com is the standard anti-virus test file.\r\n" * 40)
EOF
  target=$sample/eicar-sample.zip
fi

tests/e2e/prefix-look.sh
settings='HKLM\Software\Dorvex\Ozvik\Program'
program_folder="$WINEPREFIX/drive_c/Program Files/Ozvik"
windows_path() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
stored() { "$WINE" reg query "$settings" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name {print $3}'; }
shot() {
  sleep 1
  import -window root "$run/$1.png"
  echo "   picture: build/run/$1.png"
}
# wait_for TRIES COMMAND...: runs COMMAND every half second until it succeeds.
wait_for() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}
visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
window_shows() { [ -n "$(visible_window "$1")" ]; }
# press_return TITLE: presses the default button of the visible window of that title.
press_return() {
  wait_for 120 window_shows "$1" || { echo "   (no window \"$1\" came)"; return 1; }
  local window
  window=$(visible_window "$1")
  sleep 1
  xdotool windowfocus --sync "$window" key Return 2>/dev/null || xdotool key --window "$window" Return
}
stamped() { [ -n "$(stored Z6Check)" ]; }
recorded_engine() { [ "$(stored CurrZip)" = z6v26121.zip ]; }
scanned() { grep -q '^scanned:' "$report" 2>/dev/null; }

echo "== 1. install: the program package unpacked as the updater does, its setup.exe run"
package=$run/package/ozvik2612
rm -rf "$run/package"
mkdir -p "$package"
python3 -m zipfile -e "$www/mebrun/ozvik/ozvik2612.zip" "$package"
(cd "$package" && "$WINE" "$(windows_path "$package/setup.exe")" >"$run/setup.log" 2>&1) &
press_return 'Ozvik Setup' # Setup
# The update stamps are the installation's last settings; the shortcuts follow.
wait_for 240 stamped || { echo "the installation did not complete" >&2; exit 1; }
shot setup
# The installer stamps both update checks as made just now. The engine's
# stamp is cleared, so the first start checks for the engine at once, as it
# would an hour later.
"$WINE" reg delete "$settings" /v Z6Check /f >/dev/null 2>&1
press_return 'Ozvik Setup' # Finish, with "Start Ozvik" ticked
echo "   CurrOz $(stored CurrOz); program folder: $(ls "$program_folder" | tr '\n' ' ')"

echo "== 2. first start: the engine package offered, downloaded, verified, unpacked, recorded"
press_return 'Ozvik' || true # the question comes before the main window shows
wait_for 240 recorded_engine || echo "   (the engine was not recorded)"
shot engine-update
echo "   CurrZip $(stored CurrZip), Z6Seq $(stored Z6Seq); program folder: $(ls "$program_folder" | tr '\n' ' ')"
"$WINE" taskkill /im Ozvik.exe >/dev/null 2>&1 || true
wait_for 60 bash -c "! xdotool search --onlyvisible --name '^Ozvik\$' >/dev/null 2>&1" || true

echo "== 3. scan: the installed Ozvik started on $target"
export OZVIK_ENGINE_REPORT
OZVIK_ENGINE_REPORT=$(windows_path "$report")
cd "$program_folder"
"$WINE" 'C:\Program Files\Ozvik\Ozvik.exe' "$(windows_path "$target")" >"$run/ozvik.log" 2>&1 &
ozvik_pid=$!
wait_for 240 scanned || true
sleep 1 # let the engine's question and the explorer window paint
shot screenshot
echo "   engine report (build/run/engine-report.txt):"
sed 's/^/   /' "$report" 2>/dev/null || echo "   (the engine wrote no report)"

if [ -z "$headless" ]; then
  echo "Ozvik is running; close its window to end."
  wait "$ozvik_pid" || true
fi
