/*
 * Turns code tables into text and back, and makes new ones by shuffling. Parsing collects all the
 * numbers in one flat list before any table is filled, so a fault in the words or their count
 * leaves the result's tables zeroed. Formatting writes headings as "#" comments, which parsing
 * skips, so its text can be read back. The shuffle takes its randomness from the caller's function
 * and gives up when that function fails.
 */
#include "encoder/table_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/messages.h"
#include "text/screen_text.h"

namespace velmor {

namespace {

constexpr std::size_t kNumberCount = kCodeTableCount * kCodeTableSize;

// The CR is here so that files with CR LF line ends parse; LF is left out because the parser must
// count it.
bool IsSeparator(char byte) {
  return byte == ' ' || byte == '\t' || byte == ',' || byte == '\r';
}

// A word as long as a number from 0 to 255 (or one more) is shown; a longer
// one may hold numbers of the key, so only its length is.
std::string Described(std::string_view token) {
  if (token.size() <= 4) {
    // Built by appending: gcc 12 at -O3 warns falsely of overlap for a
    // literal added to a temporary string.
    std::string quoted(1, '"');
    quoted += ShownName(token);
    quoted += '"';
    return quoted;
  }
  return "a word of " + std::to_string(token.size()) + " characters";
}

}  // namespace

std::string NamedByTablesVariable(std::string_view path) {
  return std::string(kTablesVariable) + "=" + ShownName(path);
}

TableFileResult ParseTableFile(std::string_view text) {
  TableFileResult result;
  std::vector<std::uint8_t> numbers;
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    const char byte = text[at];
    if (byte == '\n') {
      ++line;
      ++at;
    } else if (IsSeparator(byte)) {
      ++at;
    } else if (byte == '#') {
      while (at < text.size() && text[at] != '\n') ++at;
    } else {
      // A "#" ends a word even with no blank before it, so "12#x" gives 12 and then a comment.
      std::size_t end = at;
      while (end < text.size() && !IsSeparator(text[end]) && text[end] != '\n' &&
             text[end] != '#') {
        ++end;
      }
      const std::string_view token = text.substr(at, end - at);
      unsigned value = 0;
      const auto [stop, error] = std::from_chars(token.data(), token.data() + token.size(), value);
      // Parsing stops at the first non-digit, so "12x" is caught by `stop`, "-1" and numbers too
      // big for unsigned by `error`, and 256 by the range.
      if (error != std::errc{} || stop != token.data() + token.size() || value > 255) {
        result.fault = "line " + std::to_string(line) + ": " + Described(token) +
                       " is not a number from 0 to 255";
        return result;
      }
      if (numbers.size() == kNumberCount) {
        result.fault = "holds more than " + std::to_string(kNumberCount) + " numbers";
        return result;
      }
      numbers.push_back(static_cast<std::uint8_t>(value));
      at = end;
    }
  }
  if (numbers.size() != kNumberCount) {
    result.fault =
        "holds " + std::to_string(numbers.size()) + " numbers, not " + std::to_string(kNumberCount);
    return result;
  }
  // The numbers fill the tables in file order: the 257th becomes the first entry of the second
  // table.
  std::size_t next = 0;
  for (CodeTable& table : result.tables) {
    for (std::uint8_t& entry : table) entry = numbers[next++];
  }
  result.fault = PermutationFault(result.tables);
  return result;
}

// `line_end` must contain a LF for the text to be read back, since only a LF ends a comment.
std::string FormatTableFile(const CodeTables& tables, std::string_view line_end) {
  std::string text;
  for (const std::string_view comment :
       {"# Velmor code tables: five permutations of the byte values 0 to 255,",
        "# table 1 first, position 1 first. Whoever holds this file can read",
        "# every sheet encoded with it: share it only with your league."}) {
    text += comment;
    text += line_end;
  }
  for (std::size_t number = 0; number < tables.size(); ++number) {
    text += line_end;
    text += "# table " + std::to_string(number + 1);
    text += line_end;
    for (std::size_t position = 0; position < kCodeTableSize; ++position) {
      text += std::to_string(tables[number][position]);
      if (position % 16 == 15) {
        text += line_end;
      } else {
        text += ' ';
      }
    }
  }
  return text;
}

std::optional<CodeTables> ShuffledTables(bool (*random_bytes)(std::span<unsigned char>)) {
  CodeTables tables{};
  for (CodeTable& table : tables) {
    for (std::size_t position = 0; position < kCodeTableSize; ++position) {
      table[position] = static_cast<std::uint8_t>(position);
    }
    // Fisher-Yates, with rejection so that every permutation is equally likely.
    for (std::size_t last = kCodeTableSize - 1; last > 0; --last) {
      const unsigned bound = static_cast<unsigned>(last + 1);
      // Draws run from 0 to 65535, and those past the last whole multiple of `bound` are redrawn.
      // For a bound of 255, 65536 % 255 is 1, so the limit is 65535 and only the draw 65535 is
      // rejected.
      const unsigned limit = 65536u - 65536u % bound;
      unsigned draw = 0;
      do {
        std::array<unsigned char, 2> bytes{};
        if (!random_bytes(bytes)) return std::nullopt;
        draw = static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
      } while (draw >= limit);
      // The index may equal `last`, leaving the entry in place; excluding it would make some
      // permutations impossible.
      std::swap(table[last], table[draw % bound]);
    }
  }
  return tables;
}

}  // namespace velmor
