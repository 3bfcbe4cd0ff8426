#include "shell/job_loop.h"

#include <cstdint>

#include "checker/records.h"
#include "checker/report.h"
#include "encoder/encoder.h"
#include "shell/console.h"
#include "shell/fatal.h"
#include "shell/files.h"
#include "shell/os.h"
#include "shell/prompt.h"
#include "shell/text_io.h"
#include "shell/value_rule.h"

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

void PrintLine(std::string_view text) {
  PrintText(text);
  EndLine();
}

// A terminating signal must not lose what was written: close the channels
// before the signal ends the process.
void CloseOnSignal() {
  CloseAllChannels();
  FlushConsole();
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
    os::ActOnPendingSignal();
  }
}

void AwaitContinueKey() {
  PrintText("Continuo? (y/n)");
  for (;;) {
    const std::string key = UpperCase(PollKey());
    if (key == "N") EndProgram();
    if (key == "Y") break;
  }
  SkipLineEndAfterKey();
  PrintLine(" ");
}

}  // namespace

bool SelectsNoCheck(std::string_view command_tail) {
  const std::string tail = UpperCase(TrimLeft(command_tail));
  return tail.size() > 1 && tail[0] == '/' && tail.find('N', 1) != std::string::npos;
}

void StartUp(std::string_view command_tail) {
  StartConsole();
  // A refused table file ends the run before anything is shown or opened.
  if (const auto fault = LoadCodeTables()) {
    os::WriteStandardError("velmor: " + *fault + "\n");
    os::ExitProcess(kExitFatal);
  }
  StartInput();
  os::InstallSignalHandlers(CloseOnSignal);
  PrintLine("Velmor 0.1 by Zov");
  SeedRandom(os::ClockSeed());
  shell.no_check = SelectsNoCheck(command_tail);
}

void RunJob() {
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
  AwaitContinueKey();
}

void RunProgram(std::string_view command_tail) {
  StartUp(command_tail);
  for (;;) RunJob();
}

}  // namespace velmor
