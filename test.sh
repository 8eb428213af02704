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

echo "== test $wine_arch (under Wine)"
scripts/wine-session.sh "$wine_arch" "$PWD/build/$wine_arch/wineprefix" ctest --preset "$wine_arch" -j"$(nproc)"
