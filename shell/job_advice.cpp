/*
 * Turns the state of a job into one sentence about why it failed or how far it came.
 * ExplainFailure and ExplainInterrupt choose the wording by the stage in the caller's facts, and
 * small helpers supply the reason, the quoted record and the count of lines written. They only
 * build text and keep no state; Advise does the writing to standard error.
 */
#include "shell/job_advice.h"

#include "platform/os_files.h"
#include "platform/os_terminal.h"
#include "shell/console.h"

namespace velmor {

namespace {

constexpr std::size_t kLongestQuotedRecord = 60;

// The folder part of a name, as the user wrote it.
std::string_view FolderOf(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
}

// Why a file name was refused, in a user's words.
std::string ReasonInWords(Failure failure, std::string_view name) {
  switch (failure) {
    case Failure::kPathNotFound:
      return "the folder " + ShownName(FolderOf(name)) + " does not exist";
    case Failure::kFileAlreadyOpen:
      return "the output is the input file";
    case Failure::kPathFileAccessError:
      return "a folder cannot be the output";
    case Failure::kPermissionDenied:
      return "there is no permission to write it";
    case Failure::kDiskFull:
      return "the disk is full";
    case Failure::kBadFileName:
      return "a file name may hold no control character, no colon but after a drive letter, "
             "and none of \" + , ; < = > [ ] | * ?";
    case Failure::kBadFileNameOrNumber:
      return "no name was given";
    default: {
      std::string words(MessageOf(failure));
      // The message is placed after a colon or inside a parenthesis, so a leading ASCII capital is
      // lowered.
      if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] += 'a' - 'A';
      return words;
    }
  }
}

bool SameFile(std::string_view first, std::string_view second) {
  const auto identity = os::IdentityOfPath(std::string(first));
  // Two names that both lack an identity must not pass for the same file, so the first is tested
  // before the comparison.
  return identity && identity == os::IdentityOfPath(std::string(second));
}

std::string QuotedRecord(std::string_view line) {
  // The cut comes before the quoting, so the limit counts bytes of the record, not of the quoted
  // text. A record of 60 bytes is shown whole; one of 61 loses its last byte and gets the dots.
  std::string quoted = QuoteForScreen(line.substr(0, kLongestQuotedRecord), os::LocaleIsUtf8());
  if (line.size() > kLongestQuotedRecord) quoted += "...";
  return quoted;
}

std::string LinesHeld(std::uint64_t lines) {
  if (lines == 0) return " holds no line yet";
  if (lines == 1) return " holds the line before it, encoded";
  return " holds the " + std::to_string(lines) + " lines before it, encoded";
}

}  // namespace

std::string ExplainFailure(const ProgramEnd& end, const JobFacts& facts) {
  const std::string input = ShownName(facts.input_name);
  const std::string output = ShownName(facts.output_name);
  // The console can fail at any stage, so this comes before the switch, which would blame one of
  // the job's files.
  if (ConsoleFailure()) {
    return "standard output could not be written (" + ReasonInWords(end.failure, output) + ")";
  }
  switch (facts.stage) {
    case JobStage::kNaming:
    case JobStage::kAsking:
      // ReadRedirectedLine raises this failure when a redirected input has no line left for a file
      // name.
      if (end.failure == Failure::kInputPastEndOfFile) {
        return "the input ended before every file name was given";
      }
      // The raw name is passed, not the shown one, because ReasonInWords applies ShownName itself
      // to the folder it cuts out.
      return ReasonInWords(end.failure, facts.output_name);
    case JobStage::kOpeningOutput:
      if (facts.output_name.empty()) return "no output file was named";
      // ReasonInWords would call the output the input file, which holds only when both names lead
      // to the same file; any other open file needs this wording.
      if (end.failure == Failure::kFileAlreadyOpen &&
          !SameFile(facts.input_name, facts.output_name)) {
        return "cannot write " + output +
               ": it is the table file in use or a file the program itself holds open "
               "(standard input, output or error)";
      }
      return "cannot write " + output + ": " + ReasonInWords(end.failure, facts.output_name);
    case JobStage::kReading: {
      if (facts.reading_line) {
        // The failing record comes after those encoded: with 4 encoded it is record 5. It was
        // never delivered, so this branch quotes nothing.
        std::string words = "record " + std::to_string(facts.lines_encoded + 1) + " of " + input;
        words += end.failure == Failure::kIllegalFunctionCall
                     ? " is longer than 32767 bytes"
                     : " could not be read (" + ReasonInWords(end.failure, facts.input_name) + ")";
        return words + "; " + output + " holds the lines before it, encoded";
      }
      std::string words = "record " + std::to_string(facts.lines_encoded + 1) + " of " + input;
      // These two failures are put down to a value in the record; any other is explained as
      // trouble with the output.
      if (end.failure == Failure::kOverflow || end.failure == Failure::kTypeMismatch) {
        words += " held the value that was refused";
      } else {
        words += " was being written when this happened (" +
                 ReasonInWords(end.failure, facts.output_name) + ")";
      }
      // current_line is a view, so its buffer must still be alive here; the returned string holds
      // its own copy.
      return words + ": " + QuotedRecord(facts.current_line) + "; " + output +
             LinesHeld(facts.lines_encoded);
    }
    case JobStage::kClosing:
      return "cannot finish writing " + output + ": " +
             ReasonInWords(end.failure, facts.output_name);
  }
  return {};
}

std::string ExplainInterrupt(const JobFacts& facts) {
  const std::string input = ShownName(facts.input_name);
  const std::string output = ShownName(facts.output_name);
  switch (facts.stage) {
    case JobStage::kNaming:
      return "Ctrl-C ended the job while " + input + " was being opened";
    case JobStage::kOpeningOutput:
      return "Ctrl-C ended the job while " + output + " was being opened; nothing was written";
    case JobStage::kReading:
      return "Ctrl-C ended the job at record " + std::to_string(facts.lines_encoded + 1) + " of " +
             input + "; " + output + LinesHeld(facts.lines_encoded);
    // Both stages leave the switch for the sentence below, which gives lines_encoded as a total
    // rather than pointing at a record.
    case JobStage::kClosing:
    case JobStage::kAsking:
      break;
  }
  return "Ctrl-C ended the job as " + output + " was being finished; it holds the " +
         std::to_string(facts.lines_encoded) + " lines of " + input + ", encoded";
}

std::string LineFeedAdvice(std::string_view input_name) {
  // The sed pattern takes in any CR already at the line's end, so a line with CR LF does not get a
  // second CR.
  return ShownName(input_name) +
         " has lines that end with LF alone, so it was read as one record; convert it to "
         "CR LF line ends with unix2dos (Debian package dos2unix) or sed -i 's/\\r*$/\\r/'";
}

void Advise(std::string_view words) {
  // Without the flush, console text still held back could appear after the advice.
  FlushConsole();
  os::WriteStandardError("velmor: " + std::string(words) + "\n");
}

}  // namespace velmor
