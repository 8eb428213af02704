#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# The Windows tests run under the Wine that this machine's kernel can execute:
# the shipped 32-bit build where 32-bit programs run, else the 64-bit build.
wine_arch=$(scripts/wine-arch.sh)
presets=(host host-asan win32)
[ "$wine_arch" = win64 ] && presets+=(win64)

for preset in "${presets[@]}"; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
done

for preset in host host-asan; do
  echo "== test $preset"
  ctest --preset "$preset" -j"$(nproc)"
done

# Short fuzz runs of the ZIP unit, seeded with the archives of tests/fixtures/zip and bzip2, of the deflate
# decoder against zlib, of the bzip2 decoder against libbz2, of the LZMA and xz decoders against liblzma and of
# the Zstandard decoder against libzstd, each differential target seeded with the fixtures' streams behind the
# three switch bytes of its input (fuzz/CMakeLists.txt has the long runs).
echo "== fuzz (60 s + 30 s + 20 s + 20 s + 20 s)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target unzip_fuzz inflate_diff_fuzz bzip2_diff_fuzz lzma_diff_fuzz \
  zstd_diff_fuzz
mkdir -p build/fuzz/corpus build/fuzz/corpus-inflate build/fuzz/corpus-bzip2 build/fuzz/corpus-lzma \
  build/fuzz/corpus-zstd build/fuzz/seeds-zstd
# The bzip2 seeds: each stream of tests/fixtures/bzip2 behind the target's three bytes of switches.
python3 - tests/fixtures/bzip2 build/fuzz/corpus-bzip2 <<'PY'
import pathlib, sys, zipfile
source, corpus = map(pathlib.Path, sys.argv[1:])
streams = [source.joinpath("randomised.bz2").read_bytes()]
for archive in sorted(source.glob("*.zip")):
    with open(archive, "rb") as f, zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            f.seek(info.header_offset + 26)
            skip = int.from_bytes(f.read(2), "little") + int.from_bytes(f.read(2), "little")
            f.seek(info.header_offset + 30 + skip)
            streams.append(f.read(info.compress_size))
for i, stream in enumerate(streams):
    corpus.joinpath(f"seed-{i}").write_bytes(bytes(3) + stream)
PY
python3 fuzz/lzma_seeds.py build/fuzz/seeds-lzma
for stream in tests/fixtures/zstd/*.zst; do
  { printf '\002\0\0'; cat "$stream"; } >"build/fuzz/seeds-zstd/${stream##*/}"
done
run_fuzz() { # NAME SECONDS ARGS...
  local name=$1 seconds=$2
  shift 2
  if ! "build/fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=65536 -artifact_prefix=build/fuzz/ \
      "$@" >"build/fuzz/$name.log" 2>&1; then
    cat "build/fuzz/$name.log"
    exit 1
  fi
  tail -n 1 "build/fuzz/$name.log"
}
run_fuzz unzip_fuzz 60 build/fuzz/corpus tests/fixtures/zip tests/fixtures/bzip2
run_fuzz inflate_diff_fuzz 30 build/fuzz/corpus-inflate
run_fuzz bzip2_diff_fuzz 20 build/fuzz/corpus-bzip2
run_fuzz lzma_diff_fuzz 20 build/fuzz/corpus-lzma build/fuzz/seeds-lzma
run_fuzz zstd_diff_fuzz 20 build/fuzz/corpus-zstd build/fuzz/seeds-zstd

echo "== test $wine_arch (under Wine)"
status=0
scripts/wine-tests.sh "$wine_arch" -j"$(nproc)" || status=1
echo "== test 32-bit programs on 64-bit Windows (under a 64-bit Wine)"
scripts/wine-tests.sh wow64 -j"$(nproc)" || status=1
exit $status
