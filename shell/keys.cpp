#include "shell/keys.h"

#include <array>
#include <string_view>

#include "platform/os_process.h"
#include "platform/os_terminal.h"

namespace velmor {

namespace {

constexpr int kNothingHeld = -100;
constexpr int kEscape = control::kEscape;

std::string Extended(char scan_code) {
  return std::string{'\0', scan_code};
}

// PC scan codes of the letters, for Alt+letter.
constexpr std::string_view kLetterScanCodes =
    "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"   // A to M
    "\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";  // N to Z

char FunctionKeyScan(int number) {
  // F1 to F10 run from 59; F11 and F12 have codes of their own.
  if (number >= 1 && number <= 10) return static_cast<char>(scan::kF1 + number - 1);
  if (number == 11) return static_cast<char>(133);
  if (number == 12) return static_cast<char>(134);
  return scan::kUnknown;
}

// The final letter of a CSI or SS3 sequence: arrows, Home, End, F1 to F4.
char LetterKeyScan(int final_byte) {
  switch (final_byte) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
      return FunctionKeyScan(1);
    case 'Q':
      return FunctionKeyScan(2);
    case 'R':
      return FunctionKeyScan(3);
    case 'S':
      return FunctionKeyScan(4);
    default:
      return scan::kUnknown;
  }
}

// The number in "ESC [ n ~" (modifiers follow a semicolon and do not matter).
char TildeKeyScan(int number) {
  switch (number) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKeyScan(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKeyScan(number - 11);
    case 23:
    case 24:
      return FunctionKeyScan(number - 12);
    default:
      return scan::kUnknown;
  }
}

}  // namespace

int KeyDecoder::Read(int timeout_ms) {
  if (held_ != kNothingHeld) {
    const int byte = held_;
    held_ = kNothingHeld;
    return byte;
  }
  return source_(timeout_ms);
}

std::string KeyDecoder::Next() {
  const int byte = Read(-1);
  if (byte == os::kInputResized) return Extended(scan::kScreenResized);
  if (byte == os::kInputResumed) return Extended(scan::kResumed);
  if (byte < 0) return {};
  if (byte == kEscape) return AfterEscape();
  if (byte == 0) return AfterZero();
  if (byte >= 0xC2 && byte <= 0xF4) return Utf8Rest(byte);
  return std::string(1, static_cast<char>(byte));
}

std::string KeyDecoder::AfterEscape() {
  const int byte = Read(kEscapeTimeoutMs);
  if (byte < 0) return std::string(1, static_cast<char>(kEscape));
  if (byte == '[') return ControlSequence();
  if (byte == 'O') return ShiftThree();
  if (byte >= 'a' && byte <= 'z')
    return Extended(kLetterScanCodes[static_cast<std::size_t>(byte - 'a')]);
  if (byte >= 'A' && byte <= 'Z')
    return Extended(kLetterScanCodes[static_cast<std::size_t>(byte - 'A')]);
  return Extended(scan::kUnknown);
}

std::string KeyDecoder::AfterZero() {
  // A console that reports scan codes sends a key without a character as a
  // zero byte and its scan code together; a zero byte alone is Ctrl-@.
  const int byte = Read(kEscapeTimeoutMs);
  if (byte < 0) return std::string(1, '\0');
  return Extended(static_cast<char>(byte));
}

std::string KeyDecoder::ControlSequence() {
  int byte = Read(kEscapeTimeoutMs);
  if (byte < 0) return Extended(0x1A);  // Alt+[ alone
  if (byte == '[') {
    // The Linux console sends F1 to F5 as ESC [ [ A to E.
    const int letter = Read(kEscapeTimeoutMs);
    return Extended(letter >= 'A' && letter <= 'E' ? FunctionKeyScan(letter - 'A' + 1)
                                                   : scan::kUnknown);
  }
  int first_number = -1;
  int number = 0;
  bool in_first = true;
  // Parameter and intermediate bytes run up to the final byte 0x40 to 0x7E.
  while (byte >= 0x20 && byte < 0x40) {
    if (in_first && byte >= '0' && byte <= '9') {
      number = number * 10 + (byte - '0');
      if (number > 1000) number = 1000;
      first_number = number;
    } else {
      in_first = false;
    }
    byte = Read(kEscapeTimeoutMs);
  }
  if (byte < 0 || byte > 0x7E) return Extended(scan::kUnknown);
  if (byte == '~') return Extended(TildeKeyScan(first_number));
  return Extended(LetterKeyScan(byte));
}

std::string KeyDecoder::ShiftThree() {
  int byte = Read(kEscapeTimeoutMs);
  if (byte < 0) return Extended(kLetterScanCodes['O' - 'A']);  // Alt+O
  while (byte >= '0' && byte <= ';') byte = Read(kEscapeTimeoutMs);
  if (byte < 0) return Extended(scan::kUnknown);
  return Extended(LetterKeyScan(byte));
}

std::string KeyDecoder::Utf8Rest(int lead) {
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  std::string character(1, static_cast<char>(lead));
  while (character.size() < length) {
    const int byte = Read(kEscapeTimeoutMs);
    if (byte < 0x80 || byte > 0xBF) {
      // Not a continuation: it starts the next key.
      if (byte >= 0) PutBack(byte);
      break;
    }
    character += static_cast<char>(byte);
  }
  return character;
}

std::string ReadTerminalKey() {
  static KeyDecoder decoder{[](int timeout_ms) { return os::ReadInputByte(timeout_ms); }};
  std::string key = decoder.Next();
  // A signal gives up the wait, and any part of a key read before it.
  if (os::PendingSignal() != 0) return {};
  return key;
}

}  // namespace velmor
