#!/usr/bin/env bash
# A program package made by the publishing tool from the build's program
# folder, and unpacked as the updater unpacks one: make-published-package.sh PROGRAM_DIR OUT_DIR
# gives OUT_DIR/ozvik0304.zip and its files in OUT_DIR/package.
set -euo pipefail
program_dir=$1
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out"
mkdir -p "$out/package"
"$root/tools/ozvik-publish" program "$out/ozvik0304.zip" "$program_dir"
python3 -m zipfile -e "$out/ozvik0304.zip" "$out/package"
