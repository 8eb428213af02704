#!/usr/bin/env bash
# Times whole-archive extraction by ozvik-unzip against Info-ZIP unzip,
# bsdtar and 7z, on archives that Info-ZIP zip builds from this machine's files:
#   text     large text files (/usr/include)
#   binaries ELF programs and libraries (/usr/bin, /usr/lib)
#   small    many small text files (/usr/include, /usr/share/doc), one entry each
#   stored   the binaries again, stored (zip -0): reading and writing only
# Everything happens in a tmpfs folder, so the figures are decoding and file
# writing, not the disk. Each figure is the median wall time of RUNS runs
# (default 5) into a fresh empty folder; ratio = peer time / ozvik-unzip time
# (above 1: ozvik-unzip is faster). Peak memory (maximum resident set) comes
# from /usr/bin/time.
#
#   bench/extract_bench.sh [RUNS]
#
# Needs the host build of ozvik-unzip (cmake --preset host && cmake --build
# --preset host), or OZVIK_UNZIP pointing at one; installs zip, unzip,
# bsdtar and 7z from Debian when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
ozvik=${OZVIK_UNZIP:-$PWD/build/host/tools/ozvik-unzip/ozvik-unzip}
work=${BENCH_DIR:-/dev/shm/ozvik-extract-bench}

if [ ! -x "$ozvik" ]; then
  echo "No ozvik-unzip at $ozvik: build the host preset first, or set OZVIK_UNZIP." >&2
  exit 1
fi
missing=()
for tool in zip:zip unzip:unzip bsdtar:libarchive-tools 7z:p7zip-full /usr/bin/time:time; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Sorted regular files of a kind under the given folders, up to a total size.
pick_files() { # max_bytes min_size max_size kind folders...
  local max=$1 min=$2 maxsize=$3 kind=$4 total=0
  shift 4
  find "$@" -type f -size +"$min"c -size -"$maxsize"c -printf '%p\t%s\n' 2>/dev/null | LC_ALL=C sort |
    while IFS=$'\t' read -r path size; do
      [ -r "$path" ] || continue
      case $kind in
        elf) [ "$(head -c 4 "$path" | od -An -c | tr -d ' ')" = '177ELF' ] || continue ;;
        text) LC_ALL=C grep -q -P '\x00' "$path" && continue ;;
      esac
      echo "$path"
      total=$((total + size))
      [ $total -lt "$max" ] || break
    done || true # find and sort see a closed pipe after the break
}

make_archive() { # name zip-options list-file
  local name=$1 options=$2 list=$3
  (cd / && sed 's|^/||' "$list" | zip -q $options "$work/$name.zip" -@)
}

echo "Building archives in $work ..."
pick_files $((40 << 20)) 16384 4194304 text /usr/include >"$work/text.list"
pick_files $((60 << 20)) 65536 8388608 elf /usr/bin /usr/lib/x86_64-linux-gnu >"$work/binaries.list"
pick_files $((20 << 20)) 0 16385 text /usr/include /usr/share/doc >"$work/small.list"
make_archive text -6 "$work/text.list"
make_archive binaries -6 "$work/binaries.list"
make_archive small -6 "$work/small.list"
make_archive stored -0 "$work/binaries.list"

# Sets `command` to the extraction of an archive into a folder by a tool.
command_for() { # tool archive target
  case $1 in
    ozvik-unzip) command=("$ozvik" "$2" "$3") ;;
    unzip) command=(unzip -q -o "$2" -d "$3") ;;
    bsdtar) command=(bsdtar -xf "$2" -C "$3") ;;
    7z) command=(7z x -y -bd -bso0 -o"$3" "$2") ;;
  esac
}

extract() { # tool archive target
  command_for "$@"
  "${command[@]}" >/dev/null
}

now_ns() { date +%s%N; }

# Median wall time of `runs` extractions, in seconds.
time_tool() { # tool archive
  local times=() start
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(now_ns)
    extract "$1" "$2" "$work/out"
    times+=($(($(now_ns) - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] / 1e9 }'
}

peak_kib() { # tool archive
  rm -rf "$work/out" && mkdir "$work/out"
  command_for "$1" "$2" "$work/out"
  /usr/bin/time -f '%M' -o "$work/peak" "${command[@]}" >/dev/null
  cat "$work/peak"
}

# Floating-point arithmetic on the command line: calc EXPRESSION
calc() { awk "BEGIN { print $1 }"; }

tools=(ozvik-unzip unzip bsdtar 7z)
printf '\nWhole-archive extraction into tmpfs, seconds (median of %d runs); ratio = peer / ozvik-unzip\n' "$runs"
printf '%-9s %6s %8s %8s' archive files "MB in" "MB out"
for tool in "${tools[@]}"; do printf ' %12s' "$tool"; done
printf '\n'
for name in text binaries small stored; do
  archive=$work/$name.zip
  list=$work/${name/stored/binaries}.list # the stored archive holds the binaries
  files=$(wc -l <"$list")
  out_bytes=$(xargs -d '\n' stat -c %s <"$list" | awk '{ s += $1 } END { print s }')
  in_bytes=$(stat -c %s "$archive")

  # The same tree as unzip's, byte for byte.
  rm -rf "$work/check" "$work/out" && mkdir "$work/check" "$work/out"
  extract unzip "$archive" "$work/check"
  extract ozvik-unzip "$archive" "$work/out"
  diff -r "$work/check" "$work/out" >/dev/null || { echo "ozvik-unzip output differs from unzip on $name" >&2; exit 1; }
  rm -rf "$work/check"

  secs=()
  for tool in "${tools[@]}"; do secs+=("$(time_tool "$tool" "$archive")"); done
  printf '%-9s %6d %8.1f %8.1f' "$name" "$files" "$(calc "$in_bytes / 1000000")" "$(calc "$out_bytes / 1000000")"
  for s in "${secs[@]}"; do printf ' %12s' "$s"; done
  printf '\n%-34s' '  ratio peer / ozvik-unzip'
  for s in "${secs[@]}"; do printf ' %11.2fx' "$(calc "$s / ${secs[0]}")"; done
  printf '\n%-34s' '  peak memory, MiB'
  for tool in "${tools[@]}"; do printf ' %12.1f' "$(calc "$(peak_kib "$tool" "$archive") / 1024")"; done
  printf '\n'
done
