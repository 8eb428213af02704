#!/usr/bin/env bash
# Builds Ozvik and the demonstration scanner engine, installs both into
# "C:\Program Files\Ozvik" of a Wine prefix of their own, serves the
# advertisement page and the update pages and packages (signed with the demo
# key) on 127.0.0.1, and starts Ozvik with a scan target as its argument, so
# a scan starts at once after the start-up checks.
#
#   ./run.sh                scans a generated sample: a ZIP archive holding the
#                           anti-virus test file (EICAR), unpacked and scanned
#   ./run.sh PATH           scans PATH (a folder or a .zip file) instead
#   ./run.sh --update-demo  installs no engine: Ozvik offers the engine package,
#                           downloads, verifies, unpacks and records it
#
# Without a display it runs on a virtual one: it waits for the engine (or the
# update), answers Ozvik's question with OK, saves a screenshot, prints what
# happened and ends. With a display it leaves Ozvik to you until you close it.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
run=$root/build/run
port=${OZVIK_AD_PORT:-8931}

if [ "${1:-}" != --in-session ]; then
  mode=scan
  if [ "${1:-}" = --update-demo ]; then
    mode=update
    shift
  fi
  target=${1:-}
  [ -z "$target" ] || target=$(realpath "$target")
  scripts/install-deps.sh xdotool
  arch=$(scripts/wine-arch.sh)
  echo "== build ($arch)"
  local_host=127.0.0.1:$port
  cmake --preset "$arch" -B "$run/build" -DOZVIK_WINEPREFIX="$run/wineprefix" -DOZVIK_PUBLISHER_HOST="$local_host" \
    -DOZVIK_ENGINE_PAGE_HOST="$local_host" -DOZVIK_ENGINE_MIRROR_HOST="$local_host" >/dev/null
  mkdir -p "$run"
  cmake --build "$run/build" -j"$(nproc)" --target Ozvik Z6 >"$run/build.log" 2>&1 \
    || { cat "$run/build.log"; echo "build failed" >&2; exit 1; }
  headless=
  [ -n "${DISPLAY:-}" ] || headless=1
  exec scripts/wine-session.sh "$arch" "$run/wineprefix" "$root/run.sh" --in-session "$mode" "$target" "$headless"
fi

# Inside the Wine session (fresh prefix, wineserver and display running).
mode=$2
target=$3
headless=$4
report=$run/engine-report.txt
screenshot=$run/screenshot.png
rm -f "$report" "$screenshot"

server_pid=
cleanup() { [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The advertisement page (the embedded browser may show it as blank where
# Wine has no HTML engine), and the update server: the pages that name the
# current packages, and the engine package, signed with the demo key.
www=$run/www
rm -rf "$www"
mkdir -p "$www/mebrun/ad" "$www/mebrun/ozvik" "$www/download" "$www/upload/ovu" "$run/engine-package"
echo '<html><body style="background:#008080;color:#ff0"><h1>Ozvik</h1></body></html>' >"$www/mebrun/ad/ad.html"
echo '<a href="/mebrun/ozvik/ozvik2612.zip">Ozvik</a>' >"$www/mebrun/ozvik/ozvikzipname.html"
echo '<a href="/upload/ovu/z6v26121.zip">Z6</a>' >"$www/download/z6ovu.html"
cp "$run/build/engine/Z6.exe" "$run/engine-package/Z6.exe"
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

echo "== install into C:\\Program Files\\Ozvik"
program_folder="$WINEPREFIX/drive_c/Program Files/Ozvik"
mkdir -p "$program_folder"
cp "$run/build/main/Ozvik.exe" "$program_folder/"
settings='HKLM\Software\Dorvex\Ozvik\Program'
record() { "$WINE" reg add "$settings" /v "$1" /d "$2" /f >/dev/null 2>&1; }
# As the installer records a program package; the engine as an earlier
# engine update left it, unless the demo is to install it.
record CurrOz ozvik2612.zip
if [ "$mode" = scan ]; then
  cp "$run/build/engine/Z6.exe" "$program_folder/"
  record CurrZip z6v26121.zip
fi
tests/e2e/prefix-look.sh

# Presses the default button (OK) of the question Ozvik asks while its main
# window is still hidden: the only visible window titled "Ozvik".
answer_question() {
  local box
  for _ in $(seq 120); do
    box=$(xdotool search --onlyvisible --name '^Ozvik$' 2>/dev/null | head -1) && [ -n "$box" ] && break
    sleep 0.5
  done
  [ -n "$box" ] || { echo "(no question came)"; return; }
  sleep 1
  import -window root "$run/question.png"
  xdotool windowfocus --sync "$box" key Return 2>/dev/null || xdotool key --window "$box" Return
}

if [ "$mode" = update ]; then
  echo "== start Ozvik without an engine (update demo)"
  cd "$program_folder"
  "$WINE" 'C:\Program Files\Ozvik\Ozvik.exe' >"$run/ozvik.log" 2>&1 &
  ozvik_pid=$!
  if [ -n "$headless" ]; then
    answer_question
    echo "== answered the question with OK (its picture: $run/question.png)"
  fi
  for _ in $(seq 240); do
    "$WINE" reg query "$settings" /v CurrZip 2>/dev/null | grep -q z6v26121 && break
    sleep 0.5
  done
  sleep 1
  import -window root "$screenshot"
  echo "== records"
  "$WINE" reg query "$settings" 2>/dev/null | tr -d '\r' | grep -E 'Curr|Check|Seq' || true
  echo "== program folder"
  ls -l "$program_folder"
  echo "== screenshot: $screenshot"
  if [ -z "$headless" ]; then
    echo "Ozvik is running; close its window to end."
    wait "$ozvik_pid" || true
  fi
  exit 0
fi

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
