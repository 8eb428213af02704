#!/usr/bin/env bash
# Makes what the life-of-an-installation test uses, with the real publishing
# tool and the demo key:
#   make-life-packages.sh OUT SETUP OZVIK OZVIK_NEXT EXTENSION PURGO ENGINE [EXTENSION64]
#   OUT/first/               the program package ozvik2701.zip as a user unpacks it
#                            (setup.exe, OZVIK as Ozvik.exe, the extension and the 64-bit one
#                            when given, Purgo.exe; no engine)
#   OUT/ozvik2702.zip(.sig)  the next program package, sequence 9, with OZVIK_NEXT as Ozvik.exe
#   OUT/z6v27011.zip(.sig)   an engine package, sequence 5: ENGINE as Z6.exe and a note
#   OUT/eicar-sample.zip     a ZIP archive holding the anti-virus test file, deflated
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
publish=$root/tools/ozvik-publish
key=$root/keys/demo-publisher-private.pem
out=$1 setup=$2 ozvik=$3 ozvik_next=$4 extension=$5 purgo=$6 engine=$7 extension64=${8:-}

rm -rf "$out"
mkdir -p "$out/program" "$out/next" "$out/engine" "$out/first"
program_folder() {
  cp "$setup" "$1/setup.exe"
  cp "$2" "$1/Ozvik.exe"
  cp "$extension" "$1/OzvikExt.dll"
  [ -z "$extension64" ] || cp "$extension64" "$1/OzvikExt64.dll"
  cp "$purgo" "$1/Purgo.exe"
}
program_folder "$out/program" "$ozvik"
"$publish" program "$out/ozvik2701.zip" "$out/program"
python3 -m zipfile -e "$out/ozvik2701.zip" "$out/first"

program_folder "$out/next" "$ozvik_next"
"$publish" program "$out/ozvik2702.zip" "$out/next"
"$publish" sign --key "$key" --kind program --sequence 9 "$out/ozvik2702.zip"

cp "$engine" "$out/engine/Z6.exe"
printf 'Engine package z6v27011\r\n' >"$out/engine/readme.txt"
"$publish" engine "$out/z6v27011.zip" "$out/engine/Z6.exe" "$out/engine/readme.txt"
"$publish" sign --key "$key" --kind engine --sequence 5 "$out/z6v27011.zip"

python3 - "$out/eicar-sample.zip" <<'PY'
import sys, zipfile
eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("eicar.com", eicar)
    archive.writestr("readme.txt", "A harmless sample: eicar.com is the standard anti-virus test file.\r\n" * 40)
PY
