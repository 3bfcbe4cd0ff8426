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

# Whatever stops the suite before its tests says why, on standard error.
cannot_run() {
  echo "tests/windows/run.sh cannot run: $*" >&2
  exit 1
}

export WINE64=${WINE64:-/usr/lib/wine/wine64}
wineserver=$(dirname "$WINE64")/wineserver
missing=()
[ -x "$WINE64" ] && [ -x "$wineserver" ] || missing+=("wine64 ($WINE64, WINE64 to name another)")
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
[ -f /usr/src/googletest/googletest/src/gtest-all.cc ] || missing+=(googletest)
command -v groff >/dev/null || missing+=(groff-base)
command -v tmux >/dev/null || missing+=(tmux)
command -v cpack >/dev/null || missing+=(cmake)
[ ${#missing[@]} -eq 0 ] || cannot_run "not installed: ${missing[*]}"

# A prefix of the suite's own, one per checkout, unless WINEPREFIX names
# one: a Wine program already running in a prefix would hold its server.
checkout=$(printf %s "$source_dir" | cksum | cut -d ' ' -f 1)
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/velmor/wine-$checkout}
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX" || cannot_run "the Wine prefix $WINEPREFIX cannot be made"
# Two runs in one prefix would share its server and the build folder.
exec 9>>"$WINEPREFIX/.velmor-suite.lock" || cannot_run "$WINEPREFIX cannot be written"
flock -n 9 || cannot_run "another run of the suite uses the Wine prefix $WINEPREFIX"

# Wine's first start makes its prefix, which takes a while: once per prefix.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix $WINEPREFIX"
  "$WINE64" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w || true
  [ -f "$WINEPREFIX/system.reg" ] || cannot_run "Wine could not make the prefix $WINEPREFIX"
fi
# One Wine server for the whole suite, so no program waits for it to start;
# Wine's own services start here, away from the tests' output pipes, which
# they would otherwise hold open.
"$wineserver" -p ||
  cannot_run "a Wine program already runs in the prefix $WINEPREFIX; let it end," \
    "or end it with WINEPREFIX=$WINEPREFIX $wineserver -k, or set WINEPREFIX to another folder"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$WINE64" wineboot </dev/null >/dev/null 2>&1 || cannot_run "Wine does not start in $WINEPREFIX"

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
# characters in names (Windows refuses them as bad names), code page 437
# bytes in names (a Windows name is Unicode), pseudo-terminals,
# and tests that start the program by a shell command line or by fork, which
# cannot go through the launcher.
posix_only=(
  RoundTrip.OwnKeyFromNewTables
  DecodeOutput.OutputThatIsTheKeyOrTheInputIsRefused
  DecodeOutput.DevicesAndFifosAreWrittenStraightAndLinksFollowed
  DecodeOutput.FinalModeIsTheOldFilesOrTheUmasks
  DecodeOutputFaults.TemporaryFileIsPrivateAndRemovedBySignals
  DecodeOutputFaults.RenameFailureIsReportedFromTheMessageTable
  DecodeOutputFaults.FileSizeLimitIsDiskFullLeavingNoTemporaryFile
  DecodeOutputFaults.ClosedStreamsPipesAndSizeLimitsAreReported
  DecodeOutputFaults.NamesThatCannotBeUsedAreReportedNotThrown
  DecodeTool.LongTableFileWordIsNotShown
  Faults.OutputThatIsTheKeyInUseIsRefused
  Faults.OwnStreamsAndDescriptorsAreFileAlreadyOpen
  Faults.TranscriptAppendedToTheInputIsNotReadBack
  Faults.ClosedStandardStreamsReadAsTheNullDevice
  Faults.ClosedPipeIsADeviceFault
  Faults.StandardOutputThatCannotBeWrittenEndsTheRun
  Faults.FileSizeLimitIsDiskFullEndingOnARecord
  SheetCheck.OnATerminalTheSectionIsVelmorsScreen
  SheetCheck.ANameIsOneSummaryLine
  DecodeOutput.ANameSwappedUnderneathNeverReplacesAnotherFile
  DecodeOutput.TheProgramsOwnStreamsAreWrittenWhereTheyStand
  Round.NamesWithCommasQuotesAndAccentsAreQuotedInUtf8
  Round.ARedirectedCheckWritesOnlyWhereItIsSent
)
suites="Program.*:Answers.*:Faults.*:RoundTrip.*:DecodeTool.*:DecodeOutput.*"
suites+=":DecodeOutputFaults.*:SheetCheck.*:Habits.*:CommandWords.*:Driver.*"
suites+=":Round.*:WrongKey.*"
suites+=":ScanPaths.AnyForcedPathOrUnknownNameEncodesTheSheet"
VELMOR_TEST_LAUNCHER=$WINE64 \
  VELMOR_TEST_VELMOR=$source_dir/build/windows/velmor.exe \
  VELMOR_TEST_DECODE=$source_dir/build/windows/velmor-decode.exe \
  build/default/tests/velmor_tests --gtest_brief=1 \
  --gtest_filter="$suites:-$(IFS=:; echo "${posix_only[*]}")"

echo "== console test under Wine"
tests/windows/console_test.sh build/windows
tests/windows/console_keys_test.sh build/windows

echo "== the Windows zip"
tests/windows/zip_test.sh build/windows
