// The runs of lines that the job loop takes from the input's buffer at
// once, encoded together and, outside no-check mode, checked first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "velmor/job_advice.h"

namespace velmor {

/// What checking a run moves on besides the tallies, kept by the job loop
/// for the words after a failure.
struct RunState {
  std::uint64_t& lines_encoded;
  std::string_view& current_line;    // the record being read, in the input's buffer
  EncodedInputWatch& encoded_input;  // whether the checked input is an encoded file
};

/// Encodes lines that were counted (and checked) already, together as far
/// as they fit in the output buffer; where the next one does not, the
/// buffer is written out first, so that every write ends where it would.
void EncodeCountedLines(std::span<const std::string_view> run, std::uint64_t& lines_encoded);
/// Checks the records of a run in order and encodes them together, as many
/// at a time as the output's buffer takes. The records are read in tight
/// loops over the lines that fit; when one ends the run, it is the line
/// being read and those before it are encoded, as line by line.
void CheckAndEncode(std::span<const std::string_view> run, RunState state);

}  // namespace velmor
