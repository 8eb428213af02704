#!/usr/bin/env bash
# tools/ozvik-publish: what a program package holds, and what the tool refuses.
# (Signatures are checked by PackageSignatureTest with the program's own verification.)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
publish=$root/tools/ozvik-publish
key=$root/keys/demo-publisher-private.pem
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cd "$work"
mkdir build
for file in setup.exe Ozvik.exe OzvikExt.dll OzvikExt64.dll Purgo.exe notes.txt; do printf '%s' "$file" >"build/$file"; done
"$publish" program ozvik2612.zip build || fail "program package not built"
listing=$(python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(" ".join(sorted(z.namelist()))); sys.stdout.write(repr(z.read("ZipName.txt")))' ozvik2612.zip)
[ "$listing" = "$(printf '%s\n%s' "Ozvik.exe OzvikExt.dll OzvikExt64.dll Purgo.exe ZipName.txt setup.exe" "b'ozvik2612.zip\r\n'")" ] ||
  fail "program package holds: $listing"

# Whatever the caller's locale: there a bracket range may follow the collation order.
LC_ALL=en_US.UTF-8 "$publish" program ozvik2701.zip build || fail "a name with the digit 0 refused under en_US.UTF-8"

printf 'x' >z6.dat
openssl genpkey -algorithm ed25519 -out ed25519.pem 2>/dev/null
cp ozvik2612.zip z6v26121.zip
# Each row: what it is, then the command line that must be refused.
refusals=(
  "engine name too short|engine z6v1.zip z6.dat"
  "engine name with another prefix|engine abc26121.zip z6.dat"
  "engine package without files|engine z6v26121.zip"
  "engine file missing|engine z6v26121.zip missing.dat"
  "program name too long|program ozvik26121.zip build"
  "program folder missing|program ozvik2612.zip missing"
  "sequence 0|sign --key $key --kind engine --sequence 0 z6v26121.zip"
  "sequence with a leading zero|sign --key $key --kind engine --sequence 05 z6v26121.zip"
  "sequence not a number|sign --key $key --kind engine --sequence five z6v26121.zip"
  "unknown kind|sign --key $key --kind driver --sequence 5 z6v26121.zip"
  "kind that does not fit the name|sign --key $key --kind program --sequence 5 z6v26121.zip"
  "key not on P-256|sign --key ed25519.pem --kind engine --sequence 5 z6v26121.zip"
  "no key|sign --kind engine --sequence 5 z6v26121.zip"
  "unknown command|publish z6v26121.zip"
)
for row in "${refusals[@]}"; do
  what=${row%%|*}
  read -ra arguments <<<"${row#*|}"
  "$publish" "${arguments[@]}" >/dev/null 2>&1 && fail "accepted: $what"
done
[ ! -e z6v26121.zip.sig ] || fail "a refused signing left a statement behind"
[ ! -e z6v1.zip ] && [ ! -e ozvik26121.zip ] || fail "a refused build left a package behind"

[ "$failures" -eq 0 ] && echo "ozvik-publish: all checks passed"
exit $((failures > 0))
