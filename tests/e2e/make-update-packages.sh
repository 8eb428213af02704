#!/usr/bin/env bash
# Makes the update packages that the end-to-end tests serve, with the real
# publishing tool and the demo key: make-update-packages.sh OUT ENGINE_EXE SETUP_EXE
#   OUT/z6v26121.zip(.sig)   engine package, sequence 5: the demo engine Z6.exe and a note
#   OUT/ozvik2612.zip(.sig)  program package, sequence 9: SETUP_EXE as setup.exe, ZipName.txt
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
publish=$root/tools/ozvik-publish
key=$root/keys/demo-publisher-private.pem
out=$1 engine=$2 setup=$3

rm -rf "$out"
mkdir -p "$out/engine" "$out/program"
cp "$engine" "$out/engine/Z6.exe"
printf 'Engine package z6v26121\r\n' >"$out/engine/readme.txt"
"$publish" engine "$out/z6v26121.zip" "$out/engine/Z6.exe" "$out/engine/readme.txt"
"$publish" sign --key "$key" --kind engine --sequence 5 "$out/z6v26121.zip"

cp "$setup" "$out/program/setup.exe"
"$publish" program "$out/ozvik2612.zip" "$out/program"
"$publish" sign --key "$key" --kind program --sequence 9 "$out/ozvik2612.zip"
