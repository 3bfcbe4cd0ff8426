#include "shell/job_loop.h"

#include <cstdint>
#include <optional>
#include <string>

#include "checker/records.h"
#include "checker/report.h"
#include "encoder/encoder.h"
#include "shell/console.h"
#include "shell/fatal.h"
#include "shell/files.h"
#include "shell/input_source.h"
#include "shell/int16.h"
#include "shell/os_files.h"
#include "shell/os_process.h"
#include "shell/os_terminal.h"
#include "shell/prompt.h"
#include "shell/text_io.h"

namespace velmor {

namespace {

struct ShellState {
  bool no_check = false;
  std::int16_t record_number = 0;
  std::string current_line;
  std::string input_name;
  std::string output_name;
};
ShellState shell;

// Prints the banner, prepares the encoder and reads the command tail; a
// refused table file ends the run before anything is shown or opened.
bool StartUp(std::string_view command_tail) {
  // Before anything is opened, so that no file takes a closed stream's place.
  (void)os::ClaimStandardStreams();
  StartConsole();
  if (const auto fault = LoadCodeTables()) {
    os::WriteStandardError("velmor: " + *fault + "\n");
    return false;
  }
  StartInput();
  os::InstallSignalHandlers();
  PrintLine("Velmor 0.1 by Zov");
  SeedRandom(os::ClockSeed());
  shell.no_check = SelectsNoCheck(command_tail);
  return true;
}

void ProcessSheet() {
  // Record numbers start again with each sheet, so they match its lines.
  shell.record_number = 0;
  while (!AtEnd(kInputChannel)) {
    ReadLine(kInputChannel, shell.current_line);
    shell.record_number = Wrap16(shell.record_number + 1);
    if (!shell.no_check && !shell.current_line.empty()) {
      ReadSheetRecord(shell.current_line, shell.record_number);
    }
    EncodeLine(shell.current_line);
    ActOnPendingSignal();
  }
}

// Whether the user answered Y; N or the end of the input says no.
bool AskToContinue() {
  PrintText("Continuo? (y/n)");
  for (;;) {
    const std::optional<std::string> key = PollKey();
    if (!key) return false;
    const std::string upper = UpperCase(*key);
    if (upper == "N") return false;
    if (upper == "Y") break;
  }
  SkipLineEndAfterKey();
  PrintLine(" ");
  return true;
}

// On a terminal the user gets a moment to read what ended the program; a
// terminating signal during the wait cuts it short.
void PauseOnScreen() {
  if (!InputIsTerminal() || !ConsoleIsScreen()) return;
  ConsoleLineEnd();
  WriteConsole("Hit any key to return to system");
  FlushConsole();
  try {
    AwaitAnyKey();
  } catch (const ProgramEnd&) {
    return;
  }
  ConsoleLineEnd();
}

// The one place a run ends: report, close the channels (input first), wait
// on a terminal, give the terminal back and choose the exit status.
int FinishRun(const ProgramEnd& end) {
  int status = kExitEnded;
  switch (end.kind) {
    case ProgramEnd::Kind::kUserEnded:
      CloseAllChannels();
      break;
    case ProgramEnd::Kind::kFailure:
      ConsoleLineEnd();
      WriteConsole(FatalReportText(end.failure, end.location));
      ConsoleLineEnd();
      CloseAllChannels();
      PauseOnScreen();
      status = kExitFatal;
      break;
    case ProgramEnd::Kind::kBreak:
      CloseAllChannels();
      PauseOnScreen();
      status = kExitBreak;
      break;
    case ProgramEnd::Kind::kSignal:
      // What was written so far is kept before the signal ends the process.
      CloseAllChannels();
      break;
  }
  FlushConsole();
  os::RestoreTerminal();
  const int signal_number =
      end.kind == ProgramEnd::Kind::kSignal ? end.signal_number : os::PendingSignal();
  if (signal_number != 0) os::EndProcessBySignal(signal_number);
  return status;
}

}  // namespace

bool SelectsNoCheck(std::string_view command_tail) {
  const std::string tail = UpperCase(TrimLeft(command_tail));
  return tail.size() > 1 && tail[0] == '/' && tail.find('N', 1) != std::string::npos;
}

bool RunJob() {
  shell.input_name = PromptLine("Input  file ");
  shell.output_name = PromptLine("Output file ");
  if (OpenInput(shell.input_name, kInputChannel)) {
    PrintLine("*ERROR* File di input non trovato");
  } else {
    OpenOutput(shell.output_name, kOutputChannel);
    PrintLine("mumble mumble.......");
    PrintLine(" ");
    ResetTallies();
    ProcessSheet();
    CloseFile(kInputChannel);
    CloseFile(kOutputChannel);
    if (!shell.no_check) PrintSummary();
    PrintLine(" ");
    PrintLine(".........Yeah!");
    PrintLine(" ");
  }
  return AskToContinue();
}

int RunProgram(std::string_view command_tail) {
  ProgramEnd end;
  try {
    if (!StartUp(command_tail)) return kExitFatal;
    while (RunJob()) {
    }
  } catch (const ProgramEnd& thrown) {
    end = thrown;
  }
  return FinishRun(end);
}

}  // namespace velmor
