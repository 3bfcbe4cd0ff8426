// The organiser's check: many encoded sheets, each checked as it is decoded
// by the same checker velmor runs, with one section each and a summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/check_summary.h"
#include "decoder/decoder.h"
#include "decoder/wrong_tables.h"
#include "encoder/code_tables.h"

namespace velmor {

/// One encoded sheet checked line by line as it is decoded, its section
/// printed on the console. The first lines are held back, up to a bound, so
/// that a file found undecodable early shows only the decoder's message.
class SheetCheck {
 public:
  /// Reads with `tables`, which must outlive the check; `label` names the
  /// file in the decoder's message. A file that decodes but reads as if
  /// encoded with other tables ends as not decoded.
  SheetCheck(const CodeTables& tables, std::string label);
  SheetCheck(const SheetCheck&) = delete;
  SheetCheck& operator=(const SheetCheck&) = delete;
  /// Stops hearing the checker's error lines.
  ~SheetCheck();
  /// Decodes and checks `chunk`; false once the encoded text is found faulty,
  /// its message printed.
  bool Feed(std::string_view chunk);
  /// Ends the sheet at the end of its file: the report, or the decoder's
  /// message when the text ends badly; the outcome.
  SheetOutcome Finish();
  /// Ends the sheet when its file cannot be read further, printing `why`.
  SheetOutcome Abandon(std::string_view why);

 private:
  void TakeLine(std::string_view line);
  void Start();
  void Check(std::string_view line);
  SheetOutcome NotDecoded(std::string_view why);
  SheetOutcome Outcome() const;
  static void HearError(std::string_view message, void* check);

  Decoder decoder_;
  KeyEvidence key_;
  std::string label_;
  std::vector<std::string> held_;  // decoded lines not yet checked
  std::size_t held_bytes_ = 0;
  bool started_ = false;  // the section's text has begun
  bool faulty_ = false;   // the decoder's message is printed
  std::uint64_t records_ = 0;
  std::optional<std::string> failing_value_;
  std::string failing_record_;
  std::string not_decoded_why_;
  bool wrong_tables_ = false;
  bool key_unchecked_ = false;
  bool in_record_ = false;  // an error line now is the record's
  std::vector<std::string> problems_;
  std::size_t problem_bytes_ = 0;
  std::uint64_t problems_left_out_ = 0;
  std::optional<SheetTallies> tallies_;
};

/// Prints the line that opens the section of the sheet `name`.
void PrintSectionHeading(std::string_view name);
/// Prints one summary line for each sheet of `paths`, whose outcomes are
/// `outcomes`, then one for each team of `missing`, then the totals line,
/// which counts teams when `teams_listed`.
void PrintRoundSummary(std::span<const std::string> paths, std::span<const SheetOutcome> outcomes,
                       std::span<const std::string> missing = {}, bool teams_listed = false);

}  // namespace velmor
