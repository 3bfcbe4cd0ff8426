/*
 * Builds the text of numbers and strings and writes it to the console, moving an item to a new
 * line when the row lacks room. No state is kept here: PrintText asks the console for its column
 * and width each time, so earlier output decides the fit. Numbers and whole lines go through
 * PrintText, while PrintField writes directly.
 */
#include "text/text_io.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "text/console.h"

namespace velmor {

namespace {

std::string Digits(std::int16_t number) {
  char buffer[8];
  // Widened to int first, so -32768 gives 32768, which 16 bits cannot hold.
  const int magnitude = std::abs(static_cast<int>(number));
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  return std::string(buffer, end);
}

}  // namespace

void PrintText(std::string_view text) {
  if (NeedsLineEnd(ConsoleColumn(), text.size(), ConsoleWidth())) EndLine();
  WriteConsole(text);
}

void PrintNumber(std::int16_t number) {
  // The trailing blank counts in the fit test: 5 needs three columns.
  PrintText(NumberText(number) + " ");
}

void EndLine() {
  ConsoleLineEnd();
}

void PrintLine(std::string_view text) {
  PrintText(text);
  EndLine();
}

void PrintField(std::int16_t number, int width) {
  WriteConsole(FieldText(number, width));
}

std::string NumberText(std::int16_t number) {
  std::string text(1, number < 0 ? '-' : ' ');
  text += Digits(number);
  return text;
}

std::string FieldText(std::int16_t number, int width) {
  std::string text = number < 0 ? "-" : "";
  text += Digits(number);
  // The minus sign counts too: -3 needs two columns, so width 1 gives "%-3".
  const int needed = static_cast<int>(text.size());
  // Any overflow, however wide, keeps the "%" form so the value stays readable.
  if (needed > width) {
    text.insert(0, 1, '%');
  } else {
    text.insert(0, static_cast<std::size_t>(width - needed), ' ');
  }
  return text;
}

bool NeedsLineEnd(int column, std::size_t length, int width) {
  // At column 0 even an overlong item stays, since a line end would only add an empty row. With
  // width 80, five bytes fit at column 75, six do not.
  return column > 0 && static_cast<std::size_t>(column) + length > static_cast<std::size_t>(width);
}

std::string_view TrimLeft(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // The result points into the caller's bytes and must not outlive them.
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return upper;
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& byte : lower) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  }
  return lower;
}

std::string AmountText(double bytes) {
  char text[32];
  // Units are decimal: 999 gives "999 B", 1000 gives "1.0 kB".
  if (bytes >= 1e9) {
    (void)std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  } else if (bytes >= 1e6) {
    (void)std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  } else if (bytes >= 1e3) {
    (void)std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  } else {
    (void)std::snprintf(text, sizeof text, "%.0f B", bytes);
  }
  return text;
}

}  // namespace velmor
