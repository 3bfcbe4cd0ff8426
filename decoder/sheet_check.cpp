#include "decoder/sheet_check.h"

#include <utility>

#include "checker/records.h"
#include "checker/report.h"
#include "text/console.h"
#include "text/messages.h"
#include "text/refusal.h"
#include "text/screen_text.h"
#include "text/text_io.h"

namespace velmor {

namespace {

// The longest part of a failing record a summary line quotes.
constexpr std::size_t kLongestQuotedRecord = 60;

// How much decoded text a sheet may hold back before its check must start;
// each held line also counts what keeping it costs.
constexpr std::size_t kMostHeldBytes = 1 << 18;
constexpr std::size_t kCostOfALine = sizeof(std::string);

// How much of a sheet's error messages its summary line lists: all that a
// sheet of sound size makes, a bounded part of a file of endless errors.
constexpr std::size_t kMostProblemBytes = 1 << 11;
constexpr std::string_view kErrorMark = "*ERROR* ";

// A file name goes to a terminal in the terminal's own encoding, not read as
// code page 437, in the form that cannot drive the terminal; redirected it
// goes byte for byte, or with "?" for each control byte when `one_line`.
void WriteName(std::string_view name, bool one_line = false) {
  if (ConsoleIsScreen()) {
    WriteConsoleAsIs(ScreenSafeText(name, ConsoleTakesUtf8()));
    return;
  }
  WriteConsole(one_line ? ShownName(name) : std::string(name));
}

// A record on a summary line: on a terminal in the form that cannot drive
// it, redirected with "?" for each control byte, so that it stays one line.
void WriteRecord(std::string_view record) {
  if (ConsoleIsScreen()) {
    WriteConsoleAsIs(QuoteForScreen(record, ConsoleTakesUtf8()));
    return;
  }
  WriteConsole(ShownName(record));
}

// Why a file was not decoded, as its summary line gives it: where the
// decoder found the fault ("line 3, column 6"), or the failure itself.
std::string ShortReason(std::string_view why) {
  return std::string(why.substr(0, why.find(": ")));
}

}  // namespace

SheetCheck::SheetCheck(const CodeTables& tables, std::string label)
    : decoder_(tables), label_(std::move(label)) {}

SheetCheck::~SheetCheck() {
  ListenToErrorLines(nullptr, nullptr);
}

bool SheetCheck::Feed(std::string_view chunk) {
  if (faulty_) return false;
  if (decoder_.FeedLines(chunk, [this](std::string_view line) { TakeLine(line); })) return true;
  (void)NotDecoded(decoder_.Fault());
  return false;
}

SheetOutcome SheetCheck::Finish() {
  if (faulty_) return Outcome();
  if (!decoder_.Finish()) return NotDecoded(decoder_.Fault());
  const KeyVerdict verdict = key_.Verdict();
  if (verdict == KeyVerdict::kWrong) {
    wrong_tables_ = true;
    (void)NotDecoded(kWrongTablesWords);
    not_decoded_why_ = "wrong tables?";
    return Outcome();
  }
  if (!started_) Start();
  // A failing value has ended the section with its own line already.
  if (!failing_value_) {
    PrintSummary();
    PrintLine(" ");
    tallies_ = Tallies();
  }
  ListenToErrorLines(nullptr, nullptr);
  if (verdict == KeyVerdict::kTooShort) {
    // After the section, which stays as velmor prints it.
    key_unchecked_ = true;
    if (ConsoleColumn() != 0) ConsoleLineEnd();
    WriteConsole("velmor-decode: ");
    WriteName(label_);
    WriteConsole(": " + std::string(kKeyNotCheckedWords));
    ConsoleLineEnd();
  }
  return Outcome();
}

SheetOutcome SheetCheck::Abandon(std::string_view why) {
  if (faulty_) return Outcome();
  return NotDecoded(why);
}

void SheetCheck::TakeLine(std::string_view line) {
  key_.Take(line, decoder_.LineTables());
  // Once a value has failed, nothing of the sheet is kept or checked; the
  // rest is only decoded, to tell whether the file holds a sheet at all.
  if (failing_value_) return;
  if (started_) {
    Check(line);
    return;
  }
  const std::size_t cost = line.size() + kCostOfALine;
  if (held_bytes_ + cost <= kMostHeldBytes) {
    held_.emplace_back(line);
    held_bytes_ += cost;
    return;
  }
  Start();
  Check(line);
}

void SheetCheck::HearError(std::string_view message, void* check) {
  auto& self = *static_cast<SheetCheck*>(check);
  if (message.starts_with(kErrorMark)) message.remove_prefix(kErrorMark.size());
  std::string problem = self.in_record_
                            ? "record " + std::to_string(self.records_) + " " + std::string(message)
                            : std::string(message);
  if (self.problem_bytes_ + problem.size() > kMostProblemBytes) {
    ++self.problems_left_out_;
    return;
  }
  self.problem_bytes_ += problem.size();
  self.problems_.push_back(std::move(problem));
}

void SheetCheck::Start() {
  started_ = true;
  ListenToErrorLines(&SheetCheck::HearError, this);
  PrintLine(" ");
  ResetTallies();
  std::vector<std::string> held;
  held.swap(held_);
  held_bytes_ = 0;
  for (const std::string& line : held) Check(line);
}

void SheetCheck::Check(std::string_view line) {
  if (failing_value_) return;
  ++records_;
  in_record_ = true;
  try {
    CheckSheetLine(line);
    in_record_ = false;
  } catch (const RefusedValue& end) {
    in_record_ = false;
    // The sheet's own line number, which no 16-bit count can hold.
    failing_value_ = std::string(MessageOf(end.failure)) + " at record " + std::to_string(records_);
    failing_record_ = line.substr(0, kLongestQuotedRecord);
    if (line.size() > kLongestQuotedRecord) failing_record_ += "...";
    if (ConsoleColumn() != 0) ConsoleLineEnd();
    WriteConsole(*failing_value_);
    ConsoleLineEnd();
  }
}

SheetOutcome SheetCheck::NotDecoded(std::string_view why) {
  faulty_ = true;
  ListenToErrorLines(nullptr, nullptr);
  not_decoded_why_ = ShortReason(why);
  held_.clear();
  held_.shrink_to_fit();
  if (ConsoleColumn() != 0) ConsoleLineEnd();
  // The decoder's usual message, as it would go to standard error.
  WriteConsole("velmor-decode: ");
  WriteName(label_);
  WriteConsole(": " + std::string(why));
  ConsoleLineEnd();
  return Outcome();
}

SheetOutcome SheetCheck::Outcome() const {
  SheetOutcome outcome;
  outcome.decoded = !faulty_;
  outcome.error_lines = started_ ? ErrorLineCount() : 0;
  outcome.failing_value = failing_value_;
  outcome.failing_record = failing_record_;
  outcome.wrong_tables = wrong_tables_;
  outcome.key_unchecked = key_unchecked_;
  outcome.problems = problems_;
  outcome.problems_left_out = problems_left_out_;
  outcome.tallies = tallies_;
  outcome.not_decoded_why = not_decoded_why_;
  return outcome;
}

void PrintSectionHeading(std::string_view name) {
  WriteConsole("== ");
  WriteName(name);
  ConsoleLineEnd();
}

void PrintRoundSummary(std::span<const std::string> paths, std::span<const SheetOutcome> outcomes,
                       std::span<const std::string> missing, bool teams_listed) {
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const SheetOutcome& outcome = outcomes[index];
    // One line per file, whatever its name holds, so scripts can count them.
    WriteName(paths[index], true);
    WriteConsole(": " + SummaryWords(outcome));
    if (outcome.failing_value) {
      WriteConsole(": ");
      WriteRecord(outcome.failing_record);
    }
    WriteConsole(SummaryNotes(outcome));
    ConsoleLineEnd();
  }
  for (const std::string& team : missing) {
    WriteName(team, true);
    WriteConsole(": missing");
    ConsoleLineEnd();
  }
  WriteConsole(teams_listed ? TotalsLine(outcomes, missing.size()) : TotalsLine(outcomes));
  ConsoleLineEnd();
}

}  // namespace velmor
