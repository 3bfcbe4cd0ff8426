#include "shell/job_loop.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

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
#include "shell/progress.h"
#include "shell/prompt.h"
#include "shell/text_io.h"

namespace velmor {

namespace {

// What a job is doing, so that a fatal report can be explained in words.
enum class Stage { kNaming, kOpeningOutput, kReading, kClosing, kAsking };

struct ShellState {
  bool no_check = false;
  std::int16_t record_number = 0;
  std::string_view current_line;  // the record being read, in the input's buffer
  bool line_feeds_alone = false;  // the first record is the whole file and holds LF
  std::string input_name;
  std::string output_name;
  Stage stage = Stage::kNaming;
  bool reading_line = false;  // a failure now belongs to the record not yet read
  std::uint64_t lines_encoded = 0;
  std::optional<std::uint64_t> input_size;
};
ShellState shell;

constexpr std::string_view kQuestion = "Continuo? (y/n)";
constexpr std::size_t kLongestQuotedRecord = 60;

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
    "refused table file, 130 after Ctrl-C at a prompt, 128 plus the number of a\n"
    "signal that ends it.\n"
    "The manual: man velmor\n";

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

// Whether a first record is the whole file and holds LF bytes: then its
// lines must have ended with LF alone.
bool LooksLikeLineFeedsAlone(std::string_view line) {
  return line.find('\n') != std::string_view::npos && shell.input_size &&
         *shell.input_size == line.size();
}

void ProcessSheet() {
  // The shell's own count of the lines read, for what it says about a failure.
  shell.record_number = 0;
  shell.lines_encoded = 0;
  shell.current_line = {};
  std::error_code no_size;
  const std::uintmax_t size = std::filesystem::file_size(shell.input_name, no_size);
  shell.input_size = no_size ? std::nullopt : std::optional<std::uint64_t>(size);
  StartProgress(shell.input_size);
  for (;;) {
    shell.reading_line = true;
    const std::optional<std::string_view> line = NextLine(kInputChannel);
    shell.reading_line = false;
    if (!line) break;
    // A view into the channel's buffer: valid until the next line is read or
    // the channel is closed.
    shell.current_line = *line;
    shell.record_number = Wrap16(shell.record_number + 1);
    shell.line_feeds_alone = shell.record_number == 1 && LooksLikeLineFeedsAlone(*line);
    if (!shell.no_check) CheckSheetLine(*line);
    EncodeLine(*line);
    ++shell.lines_encoded;
    // The line and its CR LF.
    NoteProgress(line->size() + 2);
  }
}

// Whether the sheet held LF and no CR, so that it was read as one record.
bool SheetEndsLinesWithLineFeedAlone() {
  return shell.record_number == 1 && shell.line_feeds_alone;
}

// A line on standard error, after everything the console has to show.
void Advise(std::string_view words) {
  FlushConsole();
  os::WriteStandardError("velmor: " + std::string(words) + "\n");
}

void AdviseOnLineFeeds() {
  Advise(shell.input_name +
         " has lines that end with LF alone, so it was read as one record; convert it to "
         "CR LF line ends with unix2dos (Debian package dos2unix) or sed -i 's/\\r*$/\\r/'");
}

// Why a file name was refused, in a user's words.
std::string ReasonInWords(Failure failure, const std::string& name) {
  switch (failure) {
    case Failure::kPathNotFound:
      return "the folder " + std::filesystem::path(name).parent_path().string() + " does not exist";
    case Failure::kFileAlreadyOpen:
      return "the output is the input file";
    case Failure::kPathFileAccessError:
      return "a folder cannot be the output";
    case Failure::kPermissionDenied:
      return "there is no permission to write it";
    case Failure::kDiskFull:
      return "the disk is full";
    case Failure::kBadFileName:
      return "a file name may hold no control character and none of \" + , : ; < = > [ ] | * ?";
    case Failure::kBadFileNameOrNumber:
      return "no name was given";
    default: {
      std::string words(MessageOf(failure));
      if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] += 'a' - 'A';
      return words;
    }
  }
}

std::string QuotedRecord() {
  const std::string record(shell.current_line.substr(0, kLongestQuotedRecord));
  std::string quoted = QuoteForScreen(record, os::LocaleIsUtf8());
  if (shell.current_line.size() > kLongestQuotedRecord) quoted += "...";
  return quoted;
}

// The line that tells what a fatal report was about, from the job's own state.
std::string ExplainFailure(const ProgramEnd& end) {
  if (ConsoleFailure()) {
    return "standard output could not be written (" +
           ReasonInWords(end.failure, shell.output_name) + ")";
  }
  const std::string record_number = std::to_string(shell.record_number);
  switch (shell.stage) {
    case Stage::kNaming:
    case Stage::kAsking:
      if (end.failure == Failure::kInputPastEndOfFile) {
        return "the input ended before every file name was given";
      }
      return ReasonInWords(end.failure, shell.output_name);
    case Stage::kOpeningOutput:
      if (shell.output_name.empty()) return "no output file was named";
      return "cannot write " + shell.output_name + ": " +
             ReasonInWords(end.failure, shell.output_name);
    case Stage::kReading: {
      if (shell.reading_line) {
        std::string words =
            "record " + std::to_string(shell.record_number + 1) + " of " + shell.input_name;
        words += end.failure == Failure::kIllegalFunctionCall
                     ? " is longer than 32767 bytes"
                     : " could not be read (" + ReasonInWords(end.failure, shell.input_name) + ")";
        return words + "; " + shell.output_name + " holds the lines before it, encoded";
      }
      std::string words = "record " + record_number + " of " + shell.input_name;
      if (end.failure == Failure::kOverflow || end.failure == Failure::kTypeMismatch) {
        words += " held the value that was refused";
      } else {
        words += " was being written when this happened (" +
                 ReasonInWords(end.failure, shell.output_name) + ")";
      }
      words += ": " + QuotedRecord() + "; " + shell.output_name;
      if (shell.lines_encoded == 0) {
        words += " holds no line yet";
      } else if (shell.lines_encoded == 1) {
        words += " holds the line before it, encoded";
      } else {
        words += " holds the " + std::to_string(shell.lines_encoded) + " lines before it, encoded";
      }
      return words;
    }
    case Stage::kClosing:
      return "cannot finish writing " + shell.output_name + ": " +
             ReasonInWords(end.failure, shell.output_name);
  }
  return {};
}

// Whether the user answered Y; N or the end of the input says no.
bool AskToContinue() {
  PrintText(kQuestion);
  for (;;) {
    const std::optional<std::string> key = PollKey(kQuestion);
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
    case ProgramEnd::Kind::kFailure: {
      ConsoleLineEnd();
      WriteConsole(FatalReportText(end.failure, end.location));
      ConsoleLineEnd();
      // Worded while the record it may quote is still in the input's buffer.
      const std::string explanation = ExplainFailure(end);
      CloseAllChannels();
      const bool line_feeds = shell.stage == Stage::kReading && SheetEndsLinesWithLineFeedAlone();
      Advise(explanation);
      if (line_feeds) AdviseOnLineFeeds();
      PauseOnScreen();
      status = kExitFatal;
      break;
    }
    case ProgramEnd::Kind::kBreak:
      CloseAllChannels();
      PauseOnScreen();
      status = kExitBreak;
      break;
    case ProgramEnd::Kind::kSignal:
      // What was written so far is kept before the signal ends the process.
      EraseStatusLine();
      CloseAllChannels();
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
  shell.stage = Stage::kNaming;
  shell.input_name = PromptLine("Input  file ");
  shell.output_name = PromptLine("Output file ");
  if (OpenInput(shell.input_name, kInputChannel)) {
    PrintLine("*ERROR* File di input non trovato");
  } else {
    shell.stage = Stage::kOpeningOutput;
    OpenOutput(shell.output_name, kOutputChannel);
    PrintLine("mumble mumble.......");
    PrintLine(" ");
    ResetTallies();
    shell.stage = Stage::kReading;
    ProcessSheet();
    shell.stage = Stage::kClosing;
    CloseFile(kInputChannel);
    CloseFile(kOutputChannel);
    if (!shell.no_check) PrintSummary();
    PrintLine(" ");
    PrintLine(".........Yeah!");
    PrintLine(" ");
    if (SheetEndsLinesWithLineFeedAlone()) AdviseOnLineFeeds();
  }
  shell.stage = Stage::kAsking;
  return AskToContinue();
}

}  // namespace

bool SelectsNoCheck(std::string_view command_tail) {
  const std::string tail = UpperCase(TrimLeft(command_tail));
  return tail.size() > 1 && tail[0] == '/' && tail.find('N', 1) != std::string::npos;
}

int RunProgram(std::string_view command_tail) {
  // Velmor's own options, only as the whole command tail.
  if (command_tail == "--help" || command_tail == "--version") {
    const std::string version = "velmor " VELMOR_VERSION "\n";
    (void)os::WriteStandardOutput(command_tail == "--help" ? kUsage : version);
    return kExitEnded;
  }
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
