#!/usr/bin/env bash
# Prints the Wine architecture the tests can run under here: win32 where the
# kernel executes 32-bit programs (the shipped build is then tested as it is),
# win64 where it does not (some kernels are built or booted without 32-bit
# support; the 64-bit build of the same sources is tested instead).
if [ -x /lib/ld-linux.so.2 ] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ] \
   && /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo win32
else
  echo win64
fi
