#!/usr/bin/env bash
# Makes the Windows zip with CPack and checks what it holds: both programs,
# linked so that they need no library a bare Windows lacks, the README, the
# licence, the example sheets and the manual pages as text.
# Usage: zip_test.sh WINDOWS_BUILD_DIR, with WINEPREFIX as run.sh sets it
set -euo pipefail
build_dir=$(realpath "$1")
: "${WINEPREFIX:?the zip test runs from tests/windows/run.sh, which sets WINEPREFIX}"
export WINEDEBUG=-all
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G ZIP --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >/dev/null 2>&1)
package=$(ls "$scratch"/package/velmor-*-win64.zip)
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$package")
root=$(ls -d "$scratch"/unpacked/*/)
for file in velmor.exe velmor-decode.exe README.md LICENSE examples/team.txt examples/errors.txt \
  velmor.txt velmor-decode.txt; do
  [ -s "$root/$file" ] || { echo "not in the zip: $file"; exit 1; }
done
grep -q '^NAME' "$root/velmor.txt" || { echo "velmor.txt is not a rendered manual page"; exit 1; }
for program in velmor.exe velmor-decode.exe; do
  libraries=$(x86_64-w64-mingw32-objdump -p "$root/$program" | sed -n 's/^\s*DLL Name: //p')
  for library in $libraries; do
    case ${library,,} in
      kernel32.dll | advapi32.dll | bcrypt.dll | msvcrt.dll | shell32.dll) ;;
      *)
        echo "$program needs $library, which Windows does not have"
        exit 1
        ;;
    esac
  done
done
# The unpacked program runs, away from the build.
version=$(cd "$root" && "${WINE64:-/usr/lib/wine/wine64}" ./velmor-decode.exe --version)
[ "$version" = "velmor-decode 0.1" ] || { echo "velmor-decode.exe --version: $version"; exit 1; }
echo "zip test: passed ($(basename "$package"))"
