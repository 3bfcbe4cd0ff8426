#include "velmor/job_loop.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/exit_status.h"
#include "checker/records.h"
#include "checker/report.h"
#include "encoder/encoder.h"
#include "encoder/scan.h"
#include "io/fatal.h"
#include "io/files.h"
#include "io/streams.h"
#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "text/console.h"
#include "text/format.h"
#include "text/screen_text.h"
#include "text/text_io.h"
#include "velmor/command_tail.h"
#include "velmor/encoded_output.h"
#include "velmor/input_source.h"
#include "velmor/job_advice.h"
#include "velmor/job_keys.h"
#include "velmor/line_runs.h"
#include "velmor/progress.h"
#include "velmor/prompt.h"

namespace velmor {

namespace {

// The job loop's state, which the words after a failure are drawn from.
// StartUp sets the run's part once, RunJob the job's part as each job goes
// on, and ProcessSheet resets the sheet's part before its first line.
struct ShellState {
  // The run.
  bool no_check = false;
  std::string offered_input;  // a file the command line named, for the first prompt
  // The job.
  JobStage stage = JobStage::kNaming;
  std::string input_name;
  std::string output_name;
  // The sheet being read.
  std::optional<std::uint64_t> input_size;
  bool job_running = false;  // from the names given to the end of the report
  std::uint64_t lines_encoded = 0;
  std::string_view current_line;    // the record being read, in the input's buffer
  bool line_feeds_alone = false;    // the first record is the whole file and holds LF
  bool reading_line = false;        // a failure now belongs to the record not yet read
  EncodedInputWatch encoded_input;  // whether the checked input is an encoded file
};
ShellState shell;

// Memory held back from the start for reporting that memory ran out.
constexpr std::size_t kMemoryReserve = 1 << 18;

constexpr std::string_view kQuestion = "Continuo? (y/n)";

constexpr std::string_view kUsage =
    "Usage: velmor [/N]\n"
    "Checks football team sheets and writes each one out as four-digit code groups.\n"
    "For each job it asks for \"Input  file\" (the team sheet) and \"Output file\"\n"
    "(replaced when it exists), prints its report and asks \"Continuo? (y/n)\".\n"
    "\n"
    "  /N           encode without checking the sheet or reporting on it\n"
    "  --help       show this help\n"
    "  --version    show the version\n"
    "\n"
    "VELMOR_TABLES names a table file to use instead of the built-in tables.\n"
    "Exit status: 0 when the user ends the program, 1 after a fatal report or a\n"
    "refused table file, 130 after Ctrl-C at a prompt or during a job,\n";

// Prints the banner, prepares the encoder and takes the command tail's
// meaning; a refused table file ends the run before anything is shown or
// opened.
void StartUp(const TailMeaning& tail, std::string_view command_tail) {
  // Before anything is opened, so that no file takes a closed stream's place.
  (void)os::ClaimStandardStreams();
  StartConsole(DetectConsole());
  if (auto fault = LoadCodeTables()) RefuseStart(std::move(*fault));
  StartInput();
  os::InstallSignalHandlers();
  WhenInputWaitWakes(RedrawProgress);
  PrintLine("Velmor 0.1 by Zov");
  SeedRandom(os::ClockSeed());
  if (const auto forced = os::EnvironmentVariable(kScanVariable)) PreferScanPath(*forced);
  shell.no_check = tail.no_check;
  // A file dropped on the program, or named alone on the command line at a
  // terminal, is offered as the first answer, to confirm with Enter or edit;
  // the words are then used, and need no note.
  const std::string named(command_tail);
  if (InputIsTerminal() && !tail.no_check && !named.empty() &&
      os::KindOfTarget(named) == os::FileKind::kRegular && ParseAnswer(named) == named) {
    shell.offered_input = named;
    return;
  }
  for (const std::string& note : tail.notes) Advise(note);
}

// Whether a first record is the whole file and holds LF bytes: then its
// lines must have ended with LF alone.
bool LooksLikeLineFeedsAlone(std::string_view line) {
  return line.find('\n') != std::string_view::npos && shell.input_size &&
         *shell.input_size == line.size();
}

// The lines that follow in the input's buffer, taken together: each is
// counted and, outside no-check mode, checked in order before it is encoded.
void ProcessRunsOfLines() {
  std::array<std::string_view, 256> lines;
  for (;;) {
    shell.reading_line = true;
    const std::size_t taken = TakeLinesInPlace(kInputChannel, lines);
    shell.reading_line = false;
    if (taken == 0) return;
    const std::span<const std::string_view> run(lines.data(), taken);
    // No line after the first is the whole file.
    shell.line_feeds_alone = false;
    if (shell.no_check) {
      shell.current_line = run.back();
      EncodeCountedLines(run, shell.lines_encoded);
    } else {
      CheckAndEncode(run, {shell.lines_encoded, shell.current_line, shell.encoded_input});
    }
  }
}

void ProcessSheet() {
  shell.lines_encoded = 0;
  shell.current_line = {};
  shell.line_feeds_alone = false;
  shell.encoded_input = {};
  shell.input_size = InputSize(kInputChannel);
  StartProgress(shell.input_size);
  for (;;) {
    shell.reading_line = true;
    const std::optional<std::string_view> line = NextLine(kInputChannel);
    shell.reading_line = false;
    if (!line) break;
    // A view into the channel's buffer: valid until the next line is read or
    // the channel is closed.
    shell.current_line = *line;
    shell.line_feeds_alone = shell.lines_encoded == 0 && LooksLikeLineFeedsAlone(*line);
    if (!shell.no_check) {
      CheckSheetLine(*line);
      shell.encoded_input.Take(*line);
    }
    EncodeLine(*line);
    ++shell.lines_encoded;
    // The line and its CR LF.
    NoteProgress(line->size() + 2);
    ProcessRunsOfLines();
  }
}

// Whether the sheet held LF and no CR, so that it was read as one record.
bool SheetEndsLinesWithLineFeedAlone() {
  return shell.lines_encoded == 1 && shell.line_feeds_alone;
}

JobFacts Facts() {
  return JobFacts{shell.stage,      shell.current_line, shell.reading_line, shell.lines_encoded,
                  RecordsCutAway(), shell.no_check,     shell.input_name,   shell.output_name};
}

// Warns, once the channels are closed and the output holds what it will
// keep, when the run ended in the middle of a job.
void AdviseOnIncompleteOutput(const ProgramEnd& end) {
  if (const std::optional<std::string> words = IncompleteOutputAdvice(end, Facts())) {
    Advise(*words);
  }
}

// Whether the user answered Y; N or the end of the input says no.
bool AskToContinue() {
  PrintText(kQuestion);
  for (;;) {
    const std::optional<Key> key = PollKey(kQuestion);
    if (!key) return false;
    const std::string upper = UpperCase(key->text);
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
  constexpr std::string_view kPause = "Hit any key to return to system";
  // The stop and quit keys act from before the words show, so that one
  // pressed as they appear is never dropped with the rest.
  os::LetStopKeysSignal();
  ConsoleLineEnd();
  WriteConsole(kPause);
  FlushConsole();
  if (AwaitAnyKey(kPause)) ConsoleLineEnd();
}

// The one place a run ends: report, close the channels (input first), wait
// on a terminal, give the terminal back and choose the exit status.
int FinishRun(const ProgramEnd& end) {
  int status = kExitEnded;
  switch (end.kind) {
    case ProgramEnd::Kind::kUserEnded:
      CloseAllChannels();
      break;
    case ProgramEnd::Kind::kStartRefused:
      // Nothing is open yet, and at most the banner and the first prompt are shown.
      WriteMessageLine("velmor: " + end.refusal);
      status = kExitFatal;
      break;
    case ProgramEnd::Kind::kFailure: {
      ConsoleLineEnd();
      WriteConsole(FatalReportText(end.failure, end.location));
      ConsoleLineEnd();
      // Worded while the record it may quote is still in the input's buffer.
      const std::string explanation = ExplainFailure(end, Facts());
      CloseAllChannels();
      const bool line_feeds =
          shell.stage == JobStage::kReading && SheetEndsLinesWithLineFeedAlone();
      Advise(explanation);
      if (line_feeds) Advise(LineFeedAdvice(shell.input_name, shell.no_check));
      AdviseOnIncompleteOutput(end);
      PauseOnScreen();
      status = kExitFatal;
      break;
    }
    case ProgramEnd::Kind::kBreak:
      if (shell.job_running) {
        // Ctrl-C during a job: "*Break*" on a row of its own.
        EraseStatusLine();
        if (ConsoleColumn() != 0) ConsoleLineEnd();
        WriteConsole("*Break*");
        ConsoleLineEnd();
      }
      CloseAllChannels();
      // Noted until the files are closed, so that a write to a reader that
      // takes nothing gave up.
      os::ForgetInterrupt();
      AdviseOnIncompleteOutput(end);
      PauseOnScreen();
      status = kExitBreak;
      break;
    case ProgramEnd::Kind::kSignal:
      // What was written so far is kept before the signal ends the process.
      EraseStatusLine();
      CloseAllChannels();
      AdviseOnIncompleteOutput(end);
      break;
  }
  // The shell's prompt that follows starts a row of its own.
  if (end.kind != ProgramEnd::Kind::kSignal) EndScreenRow();
  FlushConsole();
  os::RestoreTerminal();
  const int signal_number =
      end.kind == ProgramEnd::Kind::kSignal ? end.signal_number : os::PendingSignal();
  if (signal_number != 0) os::EndProcessBySignal(signal_number);
  return status;
}

// One job: the two file names, the sheet read and encoded, the report, and
// the continue question; whether the user wants another.
bool RunJob() {
  shell.stage = JobStage::kNaming;
  shell.input_name = PromptLine("Input  file ", shell.offered_input);
  shell.offered_input.clear();
  shell.output_name = PromptLine("Output file ");
  shell.job_running = true;
  JobKeys keys;
  shell.stage = JobStage::kOpeningInput;
  if (OpenInput(shell.input_name, kInputChannel)) {
    PrintLine("*ERROR* File di input non trovato");
  } else {
    shell.stage = JobStage::kOpeningOutput;
    OpenOutput(shell.output_name, kOutputChannel, kRecordEnd);
    // From here on the output is open and emptied.
    ResetTallies();
    shell.stage = JobStage::kReading;
    PrintReportOpening();
    ProcessSheet();
    shell.stage = JobStage::kClosing;
    CloseFile(kInputChannel);
    WriteOut(kOutputChannel);
    keys.OutputComplete();
    CloseFile(kOutputChannel);
    shell.stage = JobStage::kReporting;
    if (!shell.no_check) PrintSummary();
    PrintReportClosing();
    if (SheetEndsLinesWithLineFeedAlone()) {
      Advise(LineFeedAdvice(shell.input_name, shell.no_check));
    }
    if (!shell.no_check && shell.encoded_input.Encoded()) {
      Advise(EncodedInputAdvice(shell.input_name, shell.output_name));
    }
  }
  keys.End();
  shell.job_running = false;
  shell.stage = JobStage::kAsking;
  return AskToContinue();
}

}  // namespace

int RunProgram(std::string_view command_tail) {
  const TailMeaning tail = ReadCommandTail(command_tail);
  if (tail.request == TailRequest::kHelp) {
    (void)os::WriteStandardOutput(std::string(kUsage) + std::string(os::OtherEndingStatuses()) +
                                  ".\nThe manual: " + os::ManualOf("velmor") + "\n");
    return kExitEnded;
  }
  if (tail.request == TailRequest::kVersion) {
    (void)os::WriteStandardOutput("velmor " VELMOR_VERSION "\n");
    return kExitEnded;
  }
  // The one place an ending is caught; every ending is finished by FinishRun.
  ProgramEnd end;
  // Given back when memory runs out, so that the report can still be made.
  std::unique_ptr<char[]> reserve;
  // Standard output takes a report even when memory runs out before the
  // console is set up for the session; this allocates nothing.
  StartConsole(ConsoleSetup{.streams = StandardStreams()});
  try {
    reserve = std::make_unique<char[]>(kMemoryReserve);
    StartUp(tail, command_tail);
    while (RunJob()) {
    }
  } catch (const ProgramEnd& thrown) {
    end = thrown;
  } catch (const RefusedValue& refused) {
    end = EndForRefusedValue(refused);
  } catch (const std::bad_alloc&) {
    reserve.reset();
    end = OutOfMemoryEnd();
  }
  return FinishRun(end);
}

}  // namespace velmor
