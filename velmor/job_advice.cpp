/*
 * Turns the way a run ended, and what its job was doing then, into the sentences shown on standard
 * error. ExplainFailure chooses its words by stage first and by failure second, with ReasonInWords
 * for the general cases, while IncompleteOutputAdvice separately judges whether the output was
 * left short. EncodedInputWatch is fed line by line during a checked job, and its verdict decides
 * whether EncodedInputAdvice is given. JobFacts holds views, so the names and the current line
 * must stay alive during a call; ExplainFailure therefore runs before the input channel is closed.
 */
#include "velmor/job_advice.h"

#include <algorithm>

#include "io/streams.h"
#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "text/console.h"
#include "text/format.h"
#include "text/messages.h"
#include "text/refusal.h"
#include "text/screen_text.h"

namespace velmor {

namespace {

// The folder part of a name, as the user wrote it.
std::string_view FolderOf(std::string_view name) {
  // Either separator counts, so "a/b\c" gives "a/b"; "c" and "/c" both give an empty folder. The
  // result points into `name`.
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
      // The words mostly follow a colon or stand in parentheses, so an ASCII capital is lowered by
      // adding 32: 'D' (68) becomes 'd' (100). Other first bytes stay as they are.
      if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] += 'a' - 'A';
      return words;
    }
  }
}

// Compares what the names lead to, not their spelling. A first name without an identity gives
// false, so two names that both lack one never count as the same file.
bool SameFile(std::string_view first, std::string_view second) {
  const auto identity = os::IdentityOfPath(std::string(first));
  return identity && identity == os::IdentityOfPath(std::string(second));
}

// "record" for a sheet, "line" for a file encoded without checking.
std::string_view UnitOf(const JobFacts& facts) {
  return facts.no_check ? "line" : "record";
}

// A file name as a POSIX shell takes it in a suggested command: bare when
// nothing in it means anything to the shell, else in single quotes; a name
// that starts with a dash is not taken for an option.
std::string ShellWord(std::string_view name) {
  std::string shown = ShownName(name);
  // Done before the test for plain characters, so "-x" leaves bare as "./-x" and "-a b" is quoted
  // as './-a b'.
  if (shown.starts_with('-')) shown.insert(0, "./");
  const bool plain = !shown.empty() && shown.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789%+,-./:=@_") == std::string::npos;
  if (plain) return shown;
  std::string quoted = "'";
  // No escape works inside single quotes, so each quote in the name closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. An empty name becomes ''.
  for (const char byte : shown)
    quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return quoted + "'";
}

// What the user should do about an output the run left incomplete.
std::string_view RemedyFor(const ProgramEnd& end, const JobFacts& facts) {
  // After a console failure the failure code describes standard output, not the output file, so
  // the advice on the sheet or the disk would mislead; that case, like a break or a signal, gets
  // the general remedy.
  if (end.kind == ProgramEnd::Kind::kFailure && !ConsoleFailure()) {
    switch (end.failure) {
      case Failure::kOverflow:
      case Failure::kTypeMismatch:
      case Failure::kIllegalFunctionCall:
        return facts.no_check ? "correct the file and run the job again"
                              : "correct the sheet and run the job again";
      case Failure::kDiskFull:
        return "make room on the disk and run the job again";
      default:
        break;
    }
  }
  return "run the job again";
}

}  // namespace

std::string ExplainFailure(const ProgramEnd& end, const JobFacts& facts) {
  const std::string input = ShownName(facts.input_name);
  const std::string output = ShownName(facts.output_name);
  // Tested before the stage, since text is printed at several stages and the failure would
  // otherwise be blamed on whichever file the job had in hand.
  if (ConsoleFailure()) {
    return "standard output could not be written (" + ReasonInWords(end.failure, output) + ")";
  }
  switch (facts.stage) {
    case JobStage::kNaming:
    case JobStage::kOpeningInput:
    case JobStage::kReporting:
    case JobStage::kAsking:
      if (end.failure == Failure::kInputPastEndOfFile) {
        return "the input ended before every file name was given";
      }
      return ReasonInWords(end.failure, facts.output_name);
    case JobStage::kOpeningOutput:
      if (facts.output_name.empty()) return "no output file was named";
      if (os::NamesTheTerminal(std::string(facts.output_name))) {
        const std::string terminal =
            "cannot write " + output + ": it is " + std::string(os::TerminalWord());
        if (end.failure == Failure::kFileAlreadyOpen) {
          return terminal + ", which the program itself holds open";
        }
        if (end.failure == Failure::kDeviceUnavailable) {
          return terminal + ", and the program was started without one";
        }
        return terminal + ": " + ReasonInWords(end.failure, facts.output_name);
      }
      // ReasonInWords takes this failure to mean that the output is the input file, which holds
      // only when both names lead to one file; other open files are told apart here.
      if (end.failure == Failure::kFileAlreadyOpen &&
          !SameFile(facts.input_name, facts.output_name)) {
        return "cannot write " + output +
               ": it is the table file in use or a file the program itself holds open "
               "(standard input, output or error)";
      }
      return "cannot write " + output + ": " + ReasonInWords(end.failure, facts.output_name);
    case JobStage::kReading: {
      // `lines_encoded` counts the records already handed over, so the one in trouble is the next:
      // after 4 it is record 5.
      const std::string record =
          LineOfFile(facts.no_check, facts.lines_encoded + 1, facts.input_name);
      // While a line is being fetched, `current_line` still shows the record before it or nothing,
      // so these words give the record's number and quote no text.
      if (facts.reading_line) {
        return end.failure == Failure::kIllegalFunctionCall
                   ? LongLineWords(record)
                   : record + " could not be read (" +
                         ReasonInWords(end.failure, facts.input_name) + ")";
      }
      if (end.failure == Failure::kOverflow || end.failure == Failure::kTypeMismatch) {
        return RefusedLineWords(record, facts.current_line, os::LocaleIsUtf8());
      }
      if (end.failure == Failure::kOutOfMemory) return "there was not enough memory at " + record;
      return "cannot write " + output + ": " + ReasonInWords(end.failure, facts.output_name);
    }
    case JobStage::kClosing:
      return "cannot finish writing " + output + ": " +
             ReasonInWords(end.failure, facts.output_name);
  }
  // Reached only if `stage` holds none of its enumerators, since each case above returns.
  return {};
}

std::optional<std::string> IncompleteOutputAdvice(const ProgramEnd& end, const JobFacts& facts) {
  // A wait in an open (a FIFO nobody has opened yet) cut short: the output
  // was never opened, so it is as it was.
  const bool stopped =
      end.kind == ProgramEnd::Kind::kBreak || end.kind == ProgramEnd::Kind::kSignal;
  if (stopped &&
      (facts.stage == JobStage::kOpeningInput || facts.stage == JobStage::kOpeningOutput)) {
    const std::string opening =
        facts.stage == JobStage::kOpeningInput ? ShownName(facts.input_name) : "it";
    return ShownName(facts.output_name) + " was not written: the job was stopped while " + opening +
           " was being opened";
  }
  // Only while reading or closing can the output be partly written: before that it has not been
  // filled, and after that it is already closed.
  if (end.kind == ProgramEnd::Kind::kUserEnded ||
      (facts.stage != JobStage::kReading && facts.stage != JobStage::kClosing)) {
    return std::nullopt;
  }
  const std::string output = ShownName(facts.output_name);
  const std::string remedy = "; do not send it on, " + std::string(RemedyFor(end, facts));
  // Every line reached it, but the system did not confirm the last write.
  if (facts.stage == JobStage::kClosing && facts.lines_cut == 0) {
    return output + " may be incomplete: it could not be closed" + remedy;
  }
  // The smaller value keeps the unsigned subtraction from wrapping below zero. With 10 lines
  // encoded and 3 cut, 7 are held and the words become "the 7 lines before record 8".
  const std::uint64_t held = facts.lines_encoded - std::min(facts.lines_cut, facts.lines_encoded);
  std::string words = output + " is incomplete: it holds ";
  const std::string first_missing = std::string(UnitOf(facts)) + " " + std::to_string(held + 1);
  if (held == 0) {
    words += "no line";
  } else if (held == 1) {
    words += "the line before " + first_missing;
  } else {
    words += "the " + std::to_string(held) + " lines before " + first_missing;
  }
  return words + remedy;
}

std::string LineFeedAdvice(std::string_view input_name, bool no_check) {
  const std::string file = ShellWord(input_name);
  return ShownName(input_name) + " has lines that end with LF alone, so it was " +
         (no_check ? "encoded as one line" : "read and checked as one record") +
         "; convert it to CR LF line ends " + os::LineEndConversion(file) +
         ", then run the job again";
}

void EncodedInputWatch::Follow(std::string_view line) {
  ++lines_;
  // A file whose lines end with LF alone arrives as one line holding them.
  for (std::size_t start = 0; fits_ && start < line.size();) {
    const std::size_t end = std::min(line.find('\n', start), line.size());
    const std::string_view part = line.substr(start, end - start);
    const bool digits = part.find_first_not_of("0123456789") == std::string_view::npos;
    // One group more than a full line is allowed, to leave room for an end-of-line group after it.
    fits_ = digits && !part.empty() && part.size() % kGroupWidth == 0 &&
            part.size() <= (kGroupsPerLine + 1) * kGroupWidth;
    ends_record_ = part.ends_with(kEndOfLineGroup);
    // A part may be short or overlong only when the end-of-line group closes it; any other must be
    // exactly full. The flag keeps the last part's answer, which Encoded() relies on.
    if (!ends_record_ && part.size() != kGroupsPerLine * kGroupWidth) fits_ = false;
    start = end + 1;
  }
  // An empty line never enters the loop, so it has to be turned down here.
  if (line.empty()) fits_ = false;
}

std::string EncodedInputAdvice(std::string_view input_name, std::string_view output_name) {
  return ShownName(input_name) +
         " is itself an encoded file (its lines are code groups ending in 0001), so " +
         ShownName(output_name) +
         " now holds it encoded a second time; velmor-decode run twice gives the text back: "
         "velmor-decode " +
         ShellWord(output_name) + " | velmor-decode";
}

void Advise(std::string_view words) {
  FlushConsole();
  WriteMessageLine("velmor: " + std::string(words));
}

}  // namespace velmor
