#!/usr/bin/env bash
# Builds Ozvik and the demonstration scanner engine, installs both into
# "C:\Program Files\Ozvik" of a Wine prefix of their own, serves the
# advertisement page on 127.0.0.1, and starts Ozvik with a scan target as its
# argument, so a scan starts at once.
#
#   ./run.sh               scans a generated sample: a ZIP archive holding the
#                          anti-virus test file (EICAR), unpacked and scanned
#   ./run.sh PATH          scans PATH (a folder or a .zip file) instead
#
# Without a display it runs on a virtual one: it waits for the engine, saves a
# screenshot, prints the engine's report and ends. With a display it also
# leaves Ozvik open until you close it.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
run=$root/build/run
port=${OZVIK_AD_PORT:-8931}

if [ "${1:-}" != --in-session ]; then
  target=${1:-}
  [ -z "$target" ] || target=$(realpath "$target")
  scripts/install-deps.sh
  arch=$(scripts/wine-arch.sh)
  echo "== build ($arch)"
  cmake --preset "$arch" -B "$run/build" -DOZVIK_WINEPREFIX="$run/wineprefix" -DOZVIK_PUBLISHER_HOST="127.0.0.1:$port" >/dev/null
  mkdir -p "$run"
  cmake --build "$run/build" -j"$(nproc)" --target Ozvik Z6 >"$run/build.log" 2>&1 \
    || { cat "$run/build.log"; echo "build failed" >&2; exit 1; }
  headless=
  [ -n "${DISPLAY:-}" ] || headless=1
  exec scripts/wine-session.sh "$arch" "$run/wineprefix" "$root/run.sh" --in-session "$target" "$headless"
fi

# Inside the Wine session (fresh prefix, wineserver and display running).
target=$2
headless=$3
report=$run/engine-report.txt
screenshot=$run/screenshot.png
rm -f "$report" "$screenshot"

server_pid=
cleanup() { [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The advertisement page (the embedded browser may show it as blank where
# Wine has no HTML engine).
mkdir -p "$run/www/mebrun/ad"
echo '<html><body style="background:#008080;color:#ff0"><h1>Ozvik</h1></body></html>' >"$run/www/mebrun/ad/ad.html"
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

echo "== install into C:\\Program Files\\Ozvik"
program_folder="$WINEPREFIX/drive_c/Program Files/Ozvik"
mkdir -p "$program_folder"
cp "$run/build/main/Ozvik.exe" "$run/build/engine/Z6.exe" "$program_folder/"
tests/e2e/prefix-look.sh

windows_path() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
target_windows=$(windows_path "$target")
export OZVIK_ENGINE_REPORT
OZVIK_ENGINE_REPORT=$(windows_path "$report")

echo "== start Ozvik on $target_windows"
cd "$program_folder"
"$WINE" 'C:\Program Files\Ozvik\Ozvik.exe' "$target_windows" >"$run/ozvik.log" 2>&1 &
ozvik_pid=$!

for _ in $(seq 240); do
  grep -q '^scanned:' "$report" 2>/dev/null && break
  sleep 0.5
done
sleep 2 # let the engine's question and the explorer window paint
import -window root "$screenshot"

echo "== engine report ($report)"
cat "$report" 2>/dev/null || echo "(the engine wrote no report)"
echo "== screenshot: $screenshot"

if [ -z "$headless" ]; then
  echo "Ozvik is running; close its window to end."
  wait "$ozvik_pid" || true
fi
