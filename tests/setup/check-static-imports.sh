#!/usr/bin/env bash
# The shipped programs and handlers import statically only libraries on
# Windows' KnownDLLs list, which the system always loads from the system
# folder; any other library is searched for in the program's own folder
# first, before any code of the program runs (cmake/SystemLibraries.cmake).
#   check-static-imports.sh FILE...
set -euo pipefail
# KnownDLLs of Windows 10 and 11 (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs).
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt normaliz
  nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32 "
status=0
for file in "$@"; do
  # The i686 objdump reads only 32-bit files.
  imports=$({ i686-w64-mingw32-objdump -p "$file" 2>/dev/null || x86_64-w64-mingw32-objdump -p "$file"; } |
    sed -n 's/^\tDLL Name: //p')
  if [ -z "$imports" ]; then
    echo "$file: no import table read" >&2
    status=1
  fi
  for dll in $imports; do
    name=${dll,,}
    name=${name%.dll}
    if [[ $known != *" $name "* ]]; then
      echo "$(basename "$file") imports $dll statically, which is no KnownDLL: link it delay-loaded" >&2
      status=1
    fi
  done
done
exit $status
