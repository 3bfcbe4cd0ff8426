// What Velmor tells the user in plain words on standard error, after the
// console text, when a job went wrong: which file, which record, and why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/fatal.h"

namespace velmor {

/// What a job is doing, so that a fatal report can be explained in words.
enum class JobStage { kNaming, kOpeningOutput, kReading, kClosing, kAsking };

/// What the job loop knows of the job when it ends.
struct JobFacts {
  JobStage stage = JobStage::kNaming;
  std::string_view current_line;    // the record read last
  bool reading_line = false;        // the failure belongs to the record not yet read
  std::uint64_t lines_encoded = 0;  // every record before the one that failed
  std::string_view input_name;
  std::string_view output_name;
};

/// The line that tells what a fatal report was about.
std::string ExplainFailure(const ProgramEnd& end, const JobFacts& facts);
/// The line that tells how far a job had come when Ctrl-C ended it.
std::string ExplainInterrupt(const JobFacts& facts);
/// The advice for a sheet whose lines end with LF alone.
std::string LineFeedAdvice(std::string_view input_name);
/// Writes `words` as a line on standard error, after everything the console
/// has to show.
void Advise(std::string_view words);

}  // namespace velmor
