// The exit statuses of velmor and velmor-decode, so that scripts can tell
// their endings apart.
#pragma once

namespace velmor {

/// velmor: the user ended the program.
inline constexpr int kExitEnded = 0;
/// velmor: a fatal report, or a refused table file at start-up.
inline constexpr int kExitFatal = 1;
/// velmor: a break key (Ctrl-C) at a prompt.
inline constexpr int kExitBreak = 130;

/// velmor-decode: everything was decoded, or every checked sheet is legal.
inline constexpr int kDecodeSuccess = 0;
/// velmor-decode: some file could not be read, decoded or written.
inline constexpr int kDecodeFailure = 1;
/// velmor-decode: the command line cannot be used.
inline constexpr int kDecodeUsageError = 2;
/// velmor-decode --check: every file was decoded, but some sheet broke a
/// rule or held a failing value.
inline constexpr int kDecodeSheetRefused = 3;

/// Both programs: a process that a terminating signal ends has the status
/// 128 plus the signal's number, where the system does not report the
/// signal itself.
inline constexpr int kExitSignalBase = 128;

}  // namespace velmor
