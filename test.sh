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

# A short fuzz run of the ZIP unit, seeded with the shared archives (fuzz/CMakeLists.txt has the long one).
echo "== fuzz (60 s)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target unzip_fuzz
mkdir -p build/fuzz/corpus
if ! build/fuzz/fuzz/unzip_fuzz -max_total_time=60 -max_len=65536 -artifact_prefix=build/fuzz/ \
    build/fuzz/corpus ../shared/fixtures/zip >build/fuzz/fuzz.log 2>&1; then
  cat build/fuzz/fuzz.log
  exit 1
fi
tail -n 1 build/fuzz/fuzz.log

echo "== test $wine_arch (under Wine)"
scripts/wine-tests.sh "$wine_arch" -j"$(nproc)"
