#!/usr/bin/env bash
# Makes the update packages that the end-to-end tests serve, with the real
# publishing tool and the demo key: make-update-packages.sh OUT ENGINE_EXE SETUP_EXE
#   OUT/z6v26121.zip(.sig)   engine package, sequence 5: the demo engine Z6.exe and a note
#   OUT/ozvik2612.zip(.sig)  program package, sequence 9: SETUP_EXE as setup.exe, ZipName.txt
# and the engine packages of the fault tests, each signed as a publisher would:
#   OUT/z6v26122.zip(.sig)   sequence 6: Z6.exe, z6.dat (24 MiB, incompressible), the note: long to
#                            download and to unpack
#   OUT/z6v26123.zip(.sig)   sequence 7: Z6.exe, z6.dat, then z6.dat\more.dat, which the file z6.dat is in
#                            the way of, and the note
#   OUT/z6v26124.zip(.sig)   sequence 8: Z6.exe, ..\z6evil.dat, a name that leaves the folder, and the note
#   OUT/z6v26125.zip(.sig)   sequence 9: Z6.exe, z6part0001.dat to z6part1500.dat and the note: a swap of
#                            many moves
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

# The fault tests' packages hold entries no publisher's folder would (a name
# inside a file's, one that leaves the folder), so they are written entry by
# entry from the files of OUT/NAME, which the tests compare the engine with:
# engine_package NAME ENTRY=FILE...
engine_package() {
  local name=$1
  shift
  python3 - "$out/$name.zip" "$@" <<'PY'
import sys, zipfile
out, entries = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    for entry in entries:
        name, source = entry.split("=", 1)
        archive.write(source, name)
PY
}
sequence=6
for name in z6v26122 z6v26123 z6v26124 z6v26125; do
  mkdir "$out/$name"
  cp "$engine" "$out/$name/Z6.exe"
  printf 'Engine package %s\r\n' $name >"$out/$name/readme.txt"
done
head -c 25165824 /dev/urandom >"$out/z6v26122/z6.dat"
head -c 4096 /dev/urandom >"$out/z6v26123/z6.dat"
head -c 4096 /dev/urandom >"$out/z6v26123/more.dat"
head -c 4096 /dev/urandom >"$out/z6v26124/z6evil.dat"
engine_package z6v26122 Z6.exe="$out/z6v26122/Z6.exe" z6.dat="$out/z6v26122/z6.dat" \
  readme.txt="$out/z6v26122/readme.txt"
engine_package z6v26123 Z6.exe="$out/z6v26123/Z6.exe" z6.dat="$out/z6v26123/z6.dat" \
  z6.dat/more.dat="$out/z6v26123/more.dat" readme.txt="$out/z6v26123/readme.txt"
engine_package z6v26124 Z6.exe="$out/z6v26124/Z6.exe" ../z6evil.dat="$out/z6v26124/z6evil.dat" \
  readme.txt="$out/z6v26124/readme.txt"
parts=()
for i in $(seq -w 1 1500); do
  printf 'part %s\r\n' $i >"$out/z6v26125/z6part$i.dat"
  parts+=(z6part$i.dat="$out/z6v26125/z6part$i.dat")
done
engine_package z6v26125 Z6.exe="$out/z6v26125/Z6.exe" "${parts[@]}" readme.txt="$out/z6v26125/readme.txt"
for name in z6v26122 z6v26123 z6v26124 z6v26125; do
  "$publish" sign --key "$key" --kind engine --sequence $sequence "$out/$name.zip"
  sequence=$((sequence + 1))
done
