#!/usr/bin/env bash
# Installs into a scratch prefix and checks that both programs and both manual
# pages are there, that the pages render without warnings, and that CPack
# makes a Debian package holding the same files.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/usr" >/dev/null
for file in bin/velmor bin/velmor-decode share/man/man1/velmor.1 share/man/man1/velmor-decode.1; do
  [ -e "$scratch/usr/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -x "$scratch/usr/bin/velmor-decode" ] || { echo "velmor-decode is not executable"; exit 1; }
"$scratch/usr/bin/velmor-decode" --version | grep -q '^velmor-decode ' || exit 1

if command -v groff >/dev/null; then
  for page in velmor velmor-decode; do
    warnings=$(groff -man -Tutf8 -ww -z "$scratch/usr/share/man/man1/$page.1" 2>&1)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
  done
else
  echo "groff is not installed: the manual pages were not rendered"
fi

if command -v dpkg-deb >/dev/null; then
  (cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
  package=$(ls "$scratch"/package/*.deb)
  contents=$(dpkg-deb -c "$package")
  for file in usr/bin/velmor usr/bin/velmor-decode usr/share/man/man1/velmor.1 usr/share/man/man1/velmor-decode.1; do
    grep -q "\./$file\$" <<<"$contents" || { echo "not in the package: $file"; exit 1; }
  done
else
  echo "dpkg-deb is not installed: no package was made"
fi
echo "1 passed, 0 failed"
