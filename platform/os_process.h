// The process: the clock, random bytes, sleeping and signals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::os {

/// The words that follow the program's name on its command line, as text
/// the file layer reads back to the same names.
std::vector<std::string> ProgramArguments(int argc, char** argv);
/// The exit statuses of a program that the system ends, in words.
std::string_view OtherEndingStatuses();
/// How a user of this system reads the manual of `program`.
std::string ManualOf(std::string_view program);
/// How a user of this system gives a file whose lines end with LF alone CR LF
/// line ends: commands naming the file as `file_word`, already quoted for the
/// shell, or where the way is shown.
std::string LineEndConversion(std::string_view file_word);
/// The value of the environment variable `name` as UTF-8 (Windows keeps the
/// environment in UTF-16), or nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);
/// A seed from the time of day, at sub-second resolution.
std::uint64_t ClockSeed();
/// Fills `into` from the system's secure random source.
bool SecureRandomBytes(std::span<unsigned char> into);
/// Sleeps without using the processor.
void SleepMilliseconds(int milliseconds);

/// Arranges for terminating signals to be noted, so that the program acts on
/// them at its next safe point, and for crashes to restore the terminal
/// before the default action.
void InstallSignalHandlers();
/// The terminating signal that has arrived, or 0.
int PendingSignal();
/// The number of the interrupt (SIGINT, Ctrl-C) on every system.
inline constexpr int kInterruptSignal = 2;
/// Drops a pending interrupt that the program has taken as its break key.
void ForgetInterrupt();
/// Ends the process by `signal_number`, as its default action would.
[[noreturn]] void EndProcessBySignal(int signal_number);

}  // namespace velmor::os
