// The clock, random bytes, sleeping and console events through the Win32
// API, behind platform/os_process.h.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <shellapi.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/exit_status.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

// The POSIX numbers of the endings a console event stands for, so that exit
// statuses read the same on both systems.
constexpr int kHangUp = 1;
constexpr int kQuit = 3;
constexpr int kTerminate = 15;

// How long a closing console waits for the program to keep what it wrote.
constexpr DWORD kCloseGraceMs = 4000;

struct ConsoleEvents {
  std::atomic<int> pending_signal{0};
  HANDLE wake = nullptr;
  HANDLE main_thread = nullptr;
};
ConsoleEvents events;

int SignalOfEvent(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
      return kQuit;
    case CTRL_CLOSE_EVENT:
      return kHangUp;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return kTerminate;
    default:
      return 0;
  }
}

// Runs on a thread of its own. Ctrl-C during a job is the interrupt, which
// cuts short a read or a write that waits; at a prompt in raw mode it is a
// break key. Every other event is noted for the program's next safe point,
// and a wait for input or output is cut short.
BOOL WINAPI NoteConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT && windows::JobKeysOn()) {
    events.pending_signal = kInterruptSignal;
    if (events.wake != nullptr) SetEvent(events.wake);
    if (events.main_thread != nullptr) CancelSynchronousIo(events.main_thread);
    return TRUE;
  }
  if (event == CTRL_C_EVENT && windows::RawModeIsOn()) {
    windows::NoteBreakKey();
    return TRUE;
  }
  // Anywhere else the interrupt is noted as SIGINT is on Linux, so that the
  // program ends by it at its next safe point with its files closed (and
  // velmor-decode's temporary file removed).
  if (event == CTRL_C_EVENT) {
    events.pending_signal = kInterruptSignal;
    if (events.wake != nullptr) SetEvent(events.wake);
    if (events.main_thread != nullptr) CancelSynchronousIo(events.main_thread);
    return TRUE;
  }
  const int signal_number = SignalOfEvent(event);
  if (signal_number == 0) return FALSE;
  events.pending_signal = signal_number;
  if (event != CTRL_BREAK_EVENT) windows::RestoreConsoleFromHandler();
  if (events.wake != nullptr) SetEvent(events.wake);
  if (events.main_thread != nullptr) CancelSynchronousIo(events.main_thread);
  // The system ends the process when this returns; the program ends itself
  // sooner once it has closed its files.
  if (event != CTRL_BREAK_EVENT) Sleep(kCloseGraceMs);
  return TRUE;
}

// The name a POSIX shell word stands for: the advice words quote for such a
// shell, and cmd.exe quotes otherwise.
std::string NameOfShellWord(std::string_view word) {
  if (word.starts_with("./")) word.remove_prefix(2);
  if (word.size() < 2 || word.front() != '\'' || word.back() != '\'') return std::string(word);
  std::string name;
  for (std::size_t at = 1; at + 1 < word.size(); ++at) {
    // '\'' inside the quotes is one quote.
    if (word.substr(at, 4) == "'\\''") {
      name += '\'';
      at += 3;
    } else {
      name += word[at];
    }
  }
  return name;
}

// A name as cmd.exe takes it: in double quotes when a blank or one of its
// own characters is in it.
std::string CmdWord(const std::string& name) {
  if (name.find_first_of(" \t&|<>^()%!,;=") == std::string::npos && !name.empty()) return name;
  return "\"" + name + "\"";
}

// Runs on a pool thread when a write-out on the way out has waited long enough.
VOID CALLBACK CancelMainThreadIo(PVOID /*context*/, BOOLEAN /*fired*/) {
  if (events.main_thread != nullptr) CancelSynchronousIo(events.main_thread);
}

LONG WINAPI RestoreOnCrash(EXCEPTION_POINTERS* /*exception*/) {
  windows::RestoreConsoleFromHandler();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

namespace windows {

void* WakeEvent() {
  if (events.wake == nullptr) events.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return events.wake;
}

IoDeadline::IoDeadline(unsigned milliseconds) {
  HANDLE timer = nullptr;
  if (CreateTimerQueueTimer(&timer, nullptr, CancelMainThreadIo, nullptr, milliseconds, 0,
                            WT_EXECUTEONLYONCE) != 0) {
    timer_ = timer;
  }
}

IoDeadline::~IoDeadline() {
  // Waits for a cancel already under way, so that none reaches a later call.
  if (timer_ != nullptr) (void)DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
}

}  // namespace windows

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // The narrow arguments come in the system's ANSI code page, which names
  // outside ASCII do not survive; the wide command line, as UTF-8, does.
  int count = 0;
  wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int index = 1; index < count; ++index) {
    arguments.push_back(windows::Utf8FromWide(wide[index]));
  }
  LocalFree(wide);
  return arguments;
}

std::string_view OtherEndingStatuses() {
  return "129 when its console window is closed, 143 at logoff or shutdown";
}

std::string ManualOf(std::string_view program) {
  // The zip holds each manual page as text beside the programs.
  return std::string(program) + ".txt, beside " + std::string(program) + ".exe";
}

std::string LineEndConversion(std::string_view file_word) {
  // Windows has neither unix2dos nor sed. cmd.exe's more writes what it
  // reads with CR LF line ends, into a new file; the zip's README shows the
  // PowerShell lines that convert the file itself.
  const std::string name = NameOfShellWord(file_word);
  const std::size_t folder_end = name.find_last_of("\\/:");
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (folder_end != std::string::npos && dot < folder_end) ||
      dot == 0) {
    dot = name.size();
  }
  const std::string converted = name.substr(0, dot) + "-crlf" + name.substr(dot);
  return "in cmd.exe with more < " + CmdWord(name) + " > " + CmdWord(converted) +
         " (more turns tabs into blanks), or in PowerShell as README.txt shows under \"Using "
         "Velmor on Windows\"";
}

std::optional<std::string> EnvironmentVariable(const char* name) {
  // The narrow environment is in the ANSI code page, which a name outside
  // ASCII does not survive; the wide one, as UTF-8, does.
  const std::wstring wide_name(name, name + std::strlen(name));
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // Too small, the length is the room needed, its closing zero included.
    if (length < value.size()) {
      value.resize(length);
      return windows::Utf8FromWide(value.c_str());
    }
    value.resize(length);
  }
}

std::uint64_t ClockSeed() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool SecureRandomBytes(std::span<unsigned char> into) {
  while (!into.empty()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(into.size(), 1u << 20));
    if (BCryptGenRandom(nullptr, into.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      return false;
    }
    into = into.subspan(chunk);
  }
  return true;
}

void SleepMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds));
}

void InstallSignalHandlers() {
  (void)windows::WakeEvent();
  if (events.main_thread == nullptr) {
    HANDLE thread = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0,
                        FALSE, DUPLICATE_SAME_ACCESS) != 0) {
      events.main_thread = thread;
    }
  }
  SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
  if (StandardInputIsTerminal()) SetUnhandledExceptionFilter(RestoreOnCrash);
}

int PendingSignal() {
  return events.pending_signal;
}

void ForgetInterrupt() {
  int interrupt = kInterruptSignal;
  (void)events.pending_signal.compare_exchange_strong(interrupt, 0);
}

void EndProcessBySignal(int signal_number) {
  RestoreTerminal();
  ExitProcess(static_cast<UINT>(kExitSignalBase + signal_number));
}

}  // namespace velmor::os
