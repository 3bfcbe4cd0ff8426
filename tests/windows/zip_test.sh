#!/usr/bin/env bash
# Makes the Windows zip with CPack and checks what it holds: both programs,
# linked so that they need no library a bare Windows lacks and carrying their
# version and manifest, the README, the licence, the example sheets and the
# manual pages as text.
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
texts=(README.txt LICENSE.txt velmor.txt velmor-decode.txt)
# The web page, which the build makes when Emscripten is there.
if command -v emcc >/dev/null; then
  [ -s "$root/velmor.html" ] || { echo "not in the zip: velmor.html"; exit 1; }
fi
for file in velmor.exe velmor-decode.exe examples/team.txt examples/errors.txt "${texts[@]}"; do
  [ -s "$root/$file" ] || { echo "not in the zip: $file"; exit 1; }
done
grep -q $'^NAME\r$' "$root/velmor.txt" || { echo "velmor.txt is not a rendered manual page"; exit 1; }
grep -q $'^## Using Velmor on Windows\r$' "$root/README.txt" ||
  { echo "README.txt has no part on using Velmor on Windows"; exit 1; }
grep -q 'MIT License' "$root/LICENSE.txt" || { echo "LICENSE.txt is not the licence"; exit 1; }
# Windows texts, as type and Notepad show them: CR LF line ends, plain ASCII
# and none of the Linux shell's forms; the manual pages also set without
# spaces stretched to justify a line (the program's own "Input  file" and
# "Record  4" aside) and without what only Linux has.
for file in "${texts[@]}"; do
  text=$root/$file
  [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ] && [ "$(tail -c 2 "$text")" = $'\r' ] ||
    { echo "$file: a line does not end with CR LF"; exit 1; }
  ! LC_ALL=C grep -n '[^ -~'$'\r'']' "$text" || { echo "$file: bytes outside plain ASCII"; exit 1; }
  ! grep -n -e 'printf' -e 'unix2dos' -e 'iconv' -e '/dev/' -e 'nohup' -e 'linux -->' \
    -e 'windows:' -e 'Ctrl-D' -e 'build/default' -e '^    \$ ' -e 'age(1)' -e 'gpg(1)' "$text" ||
    { echo "$file: Linux shell forms in a Windows text"; exit 1; }
  # Markdown's own forms read as plain text: no links, no table rules.
  ! grep -n -e '](#' -e '](http' -e '^ *|' "$text" || { echo "$file: Markdown forms in a Windows text"; exit 1; }
done
for page in velmor.txt velmor-decode.txt; do
  ! grep -v -e 'Input  file' -e 'Record  ' "$root/$page" | grep -E '[[:lower:],.;:)]  +[[:lower:](]' ||
    { echo "$page: spaces stretched to justify a line"; exit 1; }
  ! grep -n -w -e 'fg' -e 'TERM' -e 'umask' -e 'SIGINT' -e 'FIFO' -e 'tee' "$root/$page" ||
    { echo "$page: what only Linux has in a Windows manual page"; exit 1; }
done
for program in velmor.exe velmor-decode.exe; do
  libraries=$(x86_64-w64-mingw32-objdump -p "$root/$program" | sed -n 's/^\s*DLL Name: //p')
  for library in $libraries; do
    case ${library,,} in
      kernel32.dll | ntdll.dll | advapi32.dll | bcrypt.dll | msvcrt.dll | shell32.dll) ;;
      *)
        echo "$program needs $library, which Windows does not have"
        exit 1
        ;;
    esac
  done
done
# Each program carries its version information, with the project's version,
# and a manifest that asks for UTF-8 as the active code page and long names.
project_version=$("${WINE64:-/usr/lib/wine/wine64}" "$root/velmor-decode.exe" --version | tr -d '\r')
project_version=${project_version#velmor-decode }
for program in velmor velmor-decode; do
  version_strings=$(strings -el -n 3 "$root/$program.exe" | tr '\n' ' ')
  for pair in "FileVersion $project_version" "ProductVersion $project_version" \
    "OriginalFilename $program.exe" "ProductName Velmor"; do
    [[ " $version_strings " == *" $pair "* ]] ||
      { echo "$program.exe: no version information '$pair'"; exit 1; }
  done
  manifest=$(strings -n 8 "$root/$program.exe" | tr -d ' \n')
  for setting in '>UTF-8</activeCodePage>' '>true</longPathAware>' 'level="asInvoker"'; do
    [[ $manifest == *"$setting"* ]] || { echo "$program.exe: the manifest lacks $setting"; exit 1; }
  done
done
# The help lines speak of Windows alone too.
for program in velmor velmor-decode; do
  help=$(cd "$root" && "${WINE64:-/usr/lib/wine/wine64}" ./$program.exe --help)
  ! grep -n -i -e 'signal' -e 'Ctrl-D' -e 'man ' -e '/dev/' <<<"$help" ||
    { echo "$program.exe --help: Linux forms"; exit 1; }
done
# The unpacked program runs, away from the build.
version=$(cd "$root" && "${WINE64:-/usr/lib/wine/wine64}" ./velmor-decode.exe --version)
[ "$version" = "velmor-decode 0.1" ] || { echo "velmor-decode.exe --version: $version"; exit 1; }
echo "zip test: passed ($(basename "$package"))"
