#include "shell/fatal.h"

#include <cstdint>
#include <cstdio>

#include "shell/console.h"
#include "shell/files.h"
#include "shell/keys.h"
#include "shell/os.h"

namespace velmor {

namespace {

FatalHook fatal_hook = nullptr;

// On a terminal the user gets a moment to read what ended the program.
void AwaitKeyOnScreen() {
  if (!os::StandardInputIsTerminal() || !os::StandardOutputIsTerminal()) return;
  ConsoleLineEnd();
  WriteConsole("Hit any key to return to system");
  FlushConsole();
  os::SleepMilliseconds(250);
  os::DiscardTypedInput();
  (void)ReadTerminalKey();
  ConsoleLineEnd();
}

[[noreturn]] void Finish(int status) {
  FlushConsole();
  os::RestoreTerminal();
  os::ExitProcess(status);
}

}  // namespace

void FatalError(Failure failure, const char* file, unsigned line) {
  if (fatal_hook != nullptr) fatal_hook(failure);
  ConsoleLineEnd();
  WriteConsole(FatalReportText(failure, CodeLocation(file, line)));
  ConsoleLineEnd();
  CloseAllChannels();
  AwaitKeyOnScreen();
  Finish(kExitFatal);
}

void BreakProgram() {
  CloseAllChannels();
  AwaitKeyOnScreen();
  Finish(kExitBreak);
}

void EndProgram() {
  CloseAllChannels();
  Finish(kExitEnded);
}

void SetFatalHook(FatalHook hook) {
  fatal_hook = hook;
}

std::string CodeLocation(const char* file, unsigned line) {
  // The hash of the file's own name (not of where it was built) and the line
  // number tell two failure sites apart.
  const std::string_view path(file);
  std::uint16_t file_hash = 0x811C;
  for (const char byte : path.substr(path.rfind('/') + 1)) {
    file_hash =
        static_cast<std::uint16_t>((file_hash ^ static_cast<unsigned char>(byte)) * 0x0193u);
  }
  char text[10];
  (void)std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(file_hash),
                      line & 0xFFFFu);
  return text;
}

std::string FatalReportText(Failure failure, std::string_view location) {
  std::string text(MessageOf(failure));
  text += " in line No line number in module VELMOR   at address ";
  text += location;
  return text;
}

}  // namespace velmor
