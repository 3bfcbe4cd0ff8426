// How Velmor prints: the printed-number form, fixed-width fields, the
// line-fit rule and the small text helpers every module shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

/// Writes a string item, ending the line first when it would not fit.
void PrintText(std::string_view text);
/// Writes a number in printed-number form (sign position, digits, a blank).
void PrintNumber(std::int16_t number);
/// Ends the console line.
void EndLine();
/// Writes a string item and ends the line.
void PrintLine(std::string_view text);
/// Writes a number in a fixed-width field of width 1 or 2, with no fit test.
void PrintField(std::int16_t number, int width);

/// The sign position and digits of a number: " 5", "-7", " 0".
std::string NumberText(std::int16_t number);
/// The text of a fixed-width field: " 5", "12", "%123", "%-3".
std::string FieldText(std::int16_t number, int width);
/// Whether an item of `length` columns must start on a new line.
bool NeedsLineEnd(int column, std::size_t length, int width);
/// The text without its leading blanks (0x20 only).
std::string_view TrimLeft(std::string_view text);
/// A copy with a to z made A to Z and every other byte unchanged.
std::string UpperCase(std::string_view text);
/// A number of bytes as a progress line shows it: "812 B", "4.1 kB",
/// "1.2 MB", "3.0 GB".
std::string AmountText(double bytes);
/// A copy with A to Z made a to z and every other byte unchanged.
std::string LowerCase(std::string_view text);

}  // namespace velmor
