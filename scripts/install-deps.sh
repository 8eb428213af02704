#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root; does nothing
# when everything is there already. Usage: scripts/install-deps.sh [extra packages]
set -euo pipefail

packages=(
  cmake make g++ git python3 googletest            # host build and tests
  clang libclang-rt-14-dev                         # fuzzing
  zlib1g-dev libdeflate-dev                        # decoder benchmark peers
  libbz2-dev liblzma-dev libzstd-dev               # ... and differential fuzzing peers
  bzip2 xz-utils zstd zip                          # streams and archives for the decoders' tests
  p7zip-full                                       # Deflate64 archives for the decoder's differential test
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 wine32:i386                          # runs the Windows programs
  libgnutls30 libgnutls30:i386                     # Wine's bcrypt does ECDSA through GnuTLS (only recommended)
  openssl                                          # update key at configure time, package signing and its tests
  xvfb xauth x11-utils imagemagick                 # virtual display and screenshots
  fonts-wine fonts-liberation fonts-unfonts-core   # a Windows user's fonts (scripts/wine-fonts.sh)
  fonts-nanum                                      # the demonstration engine's Korean window
  locales                                          # ko_KR.UTF-8 gives Wine the Korean user locale
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" != 0 ]; then
    echo "Run as root (or install these packages first)." >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -q '^i386$' || dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes the user locale from the process's LANG, but only for locales that glibc knows.
for locale in en_US ko_KR; do
  if ! locale -a 2>/dev/null | grep -qi "^${locale}\.utf-\?8$"; then
    [ "$(id -u)" = 0 ] || { echo "Run as root to generate the $locale.UTF-8 locale." >&2; exit 1; }
    sed -i "s/^# *\(${locale}.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${locale}.UTF-8 UTF-8" /etc/locale.gen || echo "${locale}.UTF-8 UTF-8" >>/etc/locale.gen
    locale-gen >/dev/null
  fi
done
