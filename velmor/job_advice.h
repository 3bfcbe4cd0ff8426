// What Velmor tells the user in plain words on standard error, after the
// console text, when a job went wrong: which file, which record, and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/fatal.h"

namespace velmor {

/// What a job is doing, so that a fatal report can be explained in words.
enum class JobStage {
  kNaming,
  kOpeningInput,
  kOpeningOutput,
  kReading,
  kClosing,
  kReporting,
  kAsking
};

/// What the job loop knows of the job when it ends.
struct JobFacts {
  JobStage stage = JobStage::kNaming;
  std::string_view current_line;    // the record read last
  bool reading_line = false;        // the failure belongs to the record not yet read
  std::uint64_t lines_encoded = 0;  // every record handed to the output before the one that failed
  std::uint64_t lines_cut = 0;      // of those, the ones a failed write took out again
  bool no_check = false;            // the sheet is encoded as lines, not read as records
  std::string_view input_name;
  std::string_view output_name;
};

/// The line that tells what a fatal report was about.
std::string ExplainFailure(const ProgramEnd& end, const JobFacts& facts);
/// The line that warns that the output file was left incomplete, when the
/// run ended in the middle of a job: how many lines it holds, the first one
/// missing, and what to do; or, when a break or a signal came while a file
/// was still being opened, that the output was not written.
std::optional<std::string> IncompleteOutputAdvice(const ProgramEnd& end, const JobFacts& facts);
/// The advice for an input whose lines end with LF alone.
std::string LineFeedAdvice(std::string_view input_name, bool no_check);
/// Follows the lines of a checked input to tell whether it is itself an
/// encoded file: lines of whole code groups, the last one closed by the
/// end-of-line group.
class EncodedInputWatch {
 public:
  /// Looks at the next line of the input; once one did not fit, at nothing.
  void Take(std::string_view line) {
    if (fits_) Follow(line);
  }
  /// Whether it still looks at the lines it is given.
  bool Watching() const { return fits_; }
  /// Whether every line so far reads as an encoded file's.
  bool Encoded() const { return lines_ > 0 && fits_ && ends_record_; }

 private:
  // Takes a line while every line so far fits.
  void Follow(std::string_view line);

  bool fits_ = true;
  bool ends_record_ = false;
  std::uint64_t lines_ = 0;
};
/// The advice for a checked input that is itself an encoded file, which
/// the output now holds encoded a second time.
std::string EncodedInputAdvice(std::string_view input_name, std::string_view output_name);
/// Writes `words` as a line on standard error, after everything the console
/// has to show.
void Advise(std::string_view words);

}  // namespace velmor
