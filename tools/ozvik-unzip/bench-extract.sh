#!/usr/bin/env bash
# Extraction speed of ozvik-unzip next to bsdtar and Info-ZIP unzip, on four
# archives made here from the machine's own files: text (deflated), binaries
# (deflated), binaries (stored) and 20000 small files. Prints the best of
# three wall-clock times per tool and archive; asserts nothing.
# Usage: tools/ozvik-unzip/bench-extract.sh [path/to/ozvik-unzip]   (default: build/host)
set -euo pipefail
tool=$(realpath "${1:-build/host/tools/ozvik-unzip/ozvik-unzip}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import os, random, zipfile
random.seed(1)
def collect(roots, suffixes, limit):
    files, total = [], 0
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path) or not name.endswith(suffixes):
                    continue
                size = os.path.getsize(path)
                if size == 0:
                    continue
                files.append(path)
                total += size
                if total > limit:
                    return files
    return files
def make(name, files, method):
    with zipfile.ZipFile(name, 'w', method) as archive:
        for i, path in enumerate(files):
            archive.write(path, 'd%d/%d-%s' % (i % 50, i, os.path.basename(path)))
text = collect(['/usr/share/doc', '/usr/include'], ('.txt', 'copyright', '.html', '.h'), 100_000_000)
binaries = collect(['/usr/lib/x86_64-linux-gnu', '/usr/lib'], ('.so', '.a'), 80_000_000)
make('text.zip', text, zipfile.ZIP_DEFLATED)
make('binaries.zip', binaries, zipfile.ZIP_DEFLATED)
make('stored.zip', binaries, zipfile.ZIP_STORED)
with zipfile.ZipFile('small.zip', 'w', zipfile.ZIP_DEFLATED) as archive:
    for i in range(20000):
        archive.writestr('s%d/f%05d.txt' % (i % 100, i), ('line %d of a small file\n' % i) * random.randint(1, 40))
PY

extract() { # tool archive target
  case $1 in
    ozvik) "$tool" "$2" "$3" >/dev/null ;;
    bsdtar) bsdtar -xf "$2" -C "$3" ;;
    unzip) unzip -qq -o "$2" -d "$3" ;;
  esac
}

printf '%-14s %10s %8s %8s %8s\n' archive MB ozvik bsdtar unzip
for archive in text binaries stored small; do
  line=$(printf '%-14s %10.1f' "$archive" "$(echo "$(stat -c %s $archive.zip) / 1048576" | bc -l)")
  for peer in ozvik bsdtar unzip; do
    command -v "$peer" >/dev/null || [ "$peer" = ozvik ] || { line+=$(printf ' %8s' -); continue; }
    best=
    for _ in 1 2 3; do
      rm -rf out && mkdir out
      start=$(date +%s.%N)
      extract "$peer" "$archive.zip" out
      seconds=$(echo "$(date +%s.%N) - $start" | bc)
      if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc)" = 1 ]; then best=$seconds; fi
    done
    line+=$(printf ' %7.3fs' "$best")
  done
  echo "$line"
done
