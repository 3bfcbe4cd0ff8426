#!/usr/bin/env bash
# Installs into a scratch prefix and checks that both programs, both
# compressed manual pages and the documentation are there, that the pages
# render without warnings, and that CPack makes a Debian package holding the
# same files, on which lintian --pedantic is silent, and whose
# copyright file grants the licence of the sources, word for word.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [sanitized]
set -euo pipefail
build_dir=$1
source_dir=$2
# A sanitizer build is checked too, but its programs are built without the
# hardening (the sanitizers have checks of their own), which lintian would
# name; it ships to nobody.
sanitized=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

installed_files=(
  bin/velmor bin/velmor-decode
  share/man/man1/velmor.1.gz share/man/man1/velmor-decode.1.gz
  share/doc/velmor/copyright share/doc/velmor/changelog.gz share/doc/velmor/README.md
  share/doc/velmor/examples/team.txt share/doc/velmor/examples/errors.txt
)
# The web page, which the build makes when Emscripten is there.
if command -v emcc >/dev/null; then
  installed_files+=(share/velmor/velmor.html)
else
  echo "emcc is not installed: the web page was not made"
fi

cmake --install "$build_dir" --prefix "$scratch/usr" >/dev/null
for file in "${installed_files[@]}"; do
  [ -e "$scratch/usr/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -x "$scratch/usr/bin/velmor-decode" ] || { echo "velmor-decode is not executable"; exit 1; }
"$scratch/usr/bin/velmor-decode" --version | grep -q '^velmor-decode ' || exit 1

if command -v groff >/dev/null; then
  for page in velmor velmor-decode; do
    warnings=$(gzip -dc "$scratch/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
  done
else
  echo "groff is not installed: the manual pages were not rendered"
fi

if command -v dpkg-deb >/dev/null; then
  (cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >/dev/null 2>&1)
  package=$(ls "$scratch"/package/*.deb)
  contents=$(dpkg-deb -c "$package")
  for file in "${installed_files[@]}"; do
    grep -q "\./usr/$file\$" <<<"$contents" || { echo "not in the package: $file"; exit 1; }
  done
  # The machine-readable copyright file names the Expat (MIT) licence for
  # every file and holds its text as LICENSE has it.
  copyright=$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/velmor/copyright)
  grep -q '^Files: \*$' <<<"$copyright" || { echo "copyright: no Files: * paragraph"; exit 1; }
  [ "$(grep -c '^License: Expat$' <<<"$copyright")" -eq 2 ] ||
    { echo "copyright: the Expat licence is not named and given"; exit 1; }
  granted=$(sed -n '/^ Permission/,$p' <<<"$copyright" | sed 's/^ \.$//; s/^ //')
  [ "$granted" = "$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")" ] ||
    { echo "copyright: the licence text differs from LICENSE"; exit 1; }
  # The dependencies come from dpkg-shlibdeps, with the versions it found.
  depends=$(dpkg-deb -f "$package" Depends)
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || { echo "libc6 unversioned: $depends"; exit 1; }
  if command -v lintian >/dev/null; then
    # Pedantic and informational tags too: the programs are hardened and
    # stripped as a distribution's own are. Only the spelling of words in
    # the binaries is not asked: lintian reads them out of machine code as
    # well, where the bytes of a name built in a register (" mor" of
    # "velmor") change with every build.
    suppressed=spelling-error-in-binary
    if [ "$sanitized" = sanitized ]; then
      suppressed+=,hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie
      suppressed+=,hardening-no-relro
    fi
    tags=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
      --suppress-tags "$suppressed" "$package" 2>/dev/null) ||
      { echo "lintian found faults in the package:"; echo "$tags"; exit 1; }
    [ -z "$tags" ] || { echo "lintian tags the package:"; echo "$tags"; exit 1; }
  else
    echo "lintian is not installed: the package was not checked"
  fi
else
  echo "dpkg-deb is not installed: no package was made"
fi
echo "1 passed, 0 failed"
