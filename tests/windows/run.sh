#!/usr/bin/env bash
# The Windows suite, on Linux: cross-compiles both programs and the unit tests
# with MinGW-w64, runs the unit tests under Wine, runs the end-to-end tests of
# the Linux test program against velmor.exe and velmor-decode.exe under Wine
# with the same expected bytes, drives the console in tmux, and makes and
# checks the zip. Installs nothing: it needs mingw-w64, wine64, googletest,
# groff and tmux (.ci/run installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD

export WINE64=${WINE64:-/usr/lib/wine/wine64}
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/velmor/wine}
export WINEDEBUG=-all
wineserver=$(dirname "$WINE64")/wineserver

# Wine's first start makes its prefix, which takes a while: once per machine.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi
# One Wine server for the whole suite, so no program waits for it to start;
# Wine's own services start here, away from the tests' output pipes, which
# they would otherwise hold open.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$WINE64" wineboot </dev/null >/dev/null 2>&1

echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j 4

echo "== unit tests under Wine"
ctest --preset windows

echo "== end-to-end tests against the .exe files under Wine"
if [ ! -x build/default/tests/velmor_tests ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j 4
fi
# What has no Windows counterpart stays with the Linux run: POSIX permission
# bits (Wine shows an owner-only file as mode 0640), /dev and /proc names,
# FIFOs, symbolic links made by POSIX calls, file size limits, control
# characters in names (Windows refuses them as bad names), pseudo-terminals,
# and tests that start the program by a shell command line or by fork, which
# cannot go through the launcher.
posix_only=(
  RoundTrip.OwnKeyFromNewTables
  DecodeTool.OutputThatIsTheKeyOrTheInputIsRefused
  DecodeTool.DevicesAndFifosAreWrittenStraightAndLinksFollowed
  DecodeTool.FinalModeIsTheOldFilesOrTheUmasks
  DecodeTool.TemporaryFileIsPrivateAndRemovedBySignals
  DecodeTool.RenameFailureIsReportedFromTheMessageTable
  DecodeTool.FileSizeLimitIsDiskFullLeavingNoTemporaryFile
  DecodeTool.ClosedStreamsPipesAndSizeLimitsAreReported
  DecodeTool.NamesThatCannotBeUsedAreReportedNotThrown
  DecodeTool.LongTableFileWordIsNotShown
  Program.OutputThatIsTheKeyInUseIsRefused
  Program.OwnStreamsAndDescriptorsAreFileAlreadyOpen
  Program.TranscriptAppendedToTheInputIsNotReadBack
  Program.ClosedStandardStreamsReadAsTheNullDevice
  Program.ClosedPipeIsADeviceFault
  Program.StandardOutputThatCannotBeWrittenEndsTheRun
  Program.FileSizeLimitIsDiskFullEndingOnARecord
  SheetCheck.OnATerminalTheSectionIsVelmorsScreen
)
suites="Program.*:Faults.*:RoundTrip.*:DecodeTool.*:SheetCheck.*"
suites+=":ScanPaths.AnyForcedPathOrUnknownNameEncodesTheSheet"
VELMOR_TEST_LAUNCHER=$WINE64 \
  VELMOR_TEST_VELMOR=$source_dir/build/windows/velmor.exe \
  VELMOR_TEST_DECODE=$source_dir/build/windows/velmor-decode.exe \
  build/default/tests/velmor_tests --gtest_brief=1 \
  --gtest_filter="$suites:-$(IFS=:; echo "${posix_only[*]}")"

echo "== console test under Wine"
tests/windows/console_test.sh build/windows

echo "== the Windows zip"
tests/windows/zip_test.sh build/windows
