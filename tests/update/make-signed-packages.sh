#!/usr/bin/env bash
# Makes the signed packages that PackageSignatureTest checks, with the real
# publishing tool: make-signed-packages.sh OUT
#   OUT/z6v26121.zip(.sig)        engine package, sequence 5, demo key; 200 kB of
#                                 random bytes, so the hash runs over many read blocks
#   OUT/ozvik2612.zip(.sig)       program package, sequence 9, demo key
#   OUT/other/z6v26121.zip(.sig)  the same engine package signed with a key of this run's own
#   OUT/broken/z6v26122.zip(.sig) engine package, sequence 6, demo key, whose second entry
#                                 (readme.txt) has a changed byte: it fails its CRC check
#   OUT/late/ozvik2613.zip(.sig)  program package, sequence 9, demo key, of stored entries: a large
#                                 Ozvik.exe, then setup.exe (OUT/late/setup.exe), then ZipName.txt
#   OUT/late/planted/ozvik2613.zip  its twin, not signed, whose setup.exe (OUT/late/planted/setup.exe)
#                                 has the same size: every entry lies where it lies in the package
#   OUT/late/z6v26123.zip(.sig)   engine package, sequence 7, demo key: the files of z6v26121 with
#                                 the large one last, so the small one lies whole while it unpacks
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
publish=$root/tools/ozvik-publish
key=$root/keys/demo-publisher-private.pem
out=$1

rm -rf "$out"
mkdir -p "$out/engine" "$out/program" "$out/other" "$out/broken" "$out/late/planted"
head -c 200000 /dev/urandom >"$out/engine/Z6.dat"
printf 'engine notes\r\n' >"$out/engine/readme.txt"
"$publish" engine "$out/z6v26121.zip" "$out/engine/Z6.dat" "$out/engine/readme.txt"
"$publish" sign --key "$key" --kind engine --sequence 5 "$out/z6v26121.zip"
"$publish" engine "$out/late/z6v26123.zip" "$out/engine/readme.txt" "$out/engine/Z6.dat"
"$publish" sign --key "$key" --kind engine --sequence 7 "$out/late/z6v26123.zip"

printf 'MZ setup' >"$out/program/setup.exe"
printf 'MZ ozvik' >"$out/program/Ozvik.exe"
"$publish" program "$out/ozvik2612.zip" "$out/program"
"$publish" sign --key "$key" --kind program --sequence 9 "$out/ozvik2612.zip"

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$out/other/key.pem" 2>/dev/null
cp "$out/z6v26121.zip" "$out/other/"
"$publish" sign --key "$out/other/key.pem" --kind engine --sequence 5 "$out/other/z6v26121.zip"

python3 - "$out/broken/z6v26122.zip" <<'EOF'
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as package:
    package.writestr('Z6.dat', b'broken package engine data\r\n' * 1000)
    package.writestr('readme.txt', b'broken package notes\r\n')
data = bytearray(open(path, 'rb').read())
data[data.find(b'broken package notes')] ^= 0x20
open(path, 'wb').write(bytes(data))
EOF
"$publish" sign --key "$key" --kind engine --sequence 6 "$out/broken/z6v26122.zip"

printf 'MZ setup' >"$out/late/setup.exe"
printf 'MZ plant' >"$out/late/planted/setup.exe"
python3 - "$out/late" <<'EOF'
import os, sys, zipfile
late = sys.argv[1]
program = os.urandom(256 * 1024)
for folder in (late, late + '/planted'):
    setup = open(folder + '/setup.exe', 'rb').read()
    with zipfile.ZipFile(folder + '/ozvik2613.zip', 'w', zipfile.ZIP_STORED) as package:
        for name, data in (('Ozvik.exe', program), ('setup.exe', setup), ('ZipName.txt', b'ozvik2613.zip\r\n')):
            package.writestr(zipfile.ZipInfo(name, (2026, 12, 1, 0, 0, 0)), data)
EOF
"$publish" sign --key "$key" --kind program --sequence 9 "$out/late/ozvik2613.zip"
