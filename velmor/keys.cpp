#include "velmor/keys.h"

#include "base/utf8.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"

namespace velmor {

namespace {

// The terminal's key reader: made before the first read and never reset, so
// that a byte it holds back after one key starts the next.
struct KeysState {
  KeyDecoder terminal{[](int timeout_ms) { return os::ReadInputByte(timeout_ms); }};
};
KeysState keys;

constexpr int kEscape = control::kEscape;

Key Named(KeyName name) {
  return Key{name, {}};
}

// A console that reports scan codes sends these for the keys Velmor knows
// among those without a character; any other scan code is another key.
Key KeyOfScanCode(int scan_code) {
  switch (scan_code) {
    case 72:
      return Named(KeyName::kUp);
    case 80:
      return Named(KeyName::kDown);
    case 75:
      return Named(KeyName::kLeft);
    case 77:
      return Named(KeyName::kRight);
    case 71:
      return Named(KeyName::kHome);
    case 79:
      return Named(KeyName::kEnd);
    case 83:
      return Named(KeyName::kDelete);
    default:
      return Named(KeyName::kOther);
  }
}

// The final letter of a CSI or SS3 sequence: arrows, Home, End (F1 to F4
// and the rest are other keys).
Key LetterKey(int final_byte) {
  switch (final_byte) {
    case 'A':
      return Named(KeyName::kUp);
    case 'B':
      return Named(KeyName::kDown);
    case 'C':
      return Named(KeyName::kRight);
    case 'D':
      return Named(KeyName::kLeft);
    case 'H':
      return Named(KeyName::kHome);
    case 'F':
      return Named(KeyName::kEnd);
    default:
      return Named(KeyName::kOther);
  }
}

// The number in "ESC [ n ~" (modifiers follow a semicolon and do not matter).
Key TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Named(KeyName::kHome);
    case 3:
      return Named(KeyName::kDelete);
    case 4:
    case 8:
      return Named(KeyName::kEnd);
    default:
      return Named(KeyName::kOther);
  }
}

}  // namespace

Key KeyOfByte(unsigned char byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return Named(KeyName::kEnter);
    case '\x1b':
      return Named(KeyName::kEscape);
    case '\b':
    case '\x7f':
      return Named(KeyName::kBackspace);
    case '\x01':
      return Named(KeyName::kCtrlA);
    case '\x03':
      return Named(KeyName::kCtrlC);
    case '\x04':
      return Named(KeyName::kCtrlD);
    case '\x05':
      return Named(KeyName::kCtrlE);
    case '\x15':
      return Named(KeyName::kCtrlU);
    case '\x1a':
      return Named(KeyName::kCtrlZ);
    default:
      break;
  }
  if (byte < 0x20) return Named(KeyName::kOther);
  return TypedKey(std::string(1, static_cast<char>(byte)));
}

os::InputByte KeyDecoder::Read(int timeout_ms) {
  if (held_) {
    const os::InputByte read = *held_;
    held_.reset();
    return read;
  }
  return source_(timeout_ms);
}

int KeyDecoder::ReadByte(int timeout_ms) {
  const os::InputByte read = Read(timeout_ms);
  return read.event == InputEvent::kKey ? read.byte : -1;
}

TerminalInput KeyDecoder::Next() {
  const os::InputByte read = Read(-1);
  if (read.event == InputEvent::kResized || read.event == InputEvent::kResumed) {
    return {read.event, {}};
  }
  if (read.event != InputEvent::kKey) return {InputEvent::kEnded, {}};
  const int byte = read.byte;
  if (byte == kEscape) return {InputEvent::kKey, AfterEscape()};
  if (byte == 0) return {InputEvent::kKey, AfterZero()};
  if (byte >= 0xC2 && byte <= 0xF4) return {InputEvent::kKey, Utf8Rest(byte)};
  return {InputEvent::kKey, KeyOfByte(static_cast<unsigned char>(byte))};
}

Key KeyDecoder::AfterEscape() {
  const int byte = ReadByte(kEscapeTimeoutMs);
  if (byte < 0) return Named(KeyName::kEscape);
  if (byte == '[') return ControlSequence();
  if (byte == 'O') return ShiftThree();
  // Alt with any key.
  return Named(KeyName::kOther);
}

Key KeyDecoder::AfterZero() {
  // A console that reports scan codes sends a key without a character as a
  // zero byte and its scan code together; a zero byte alone is Ctrl-@.
  const int byte = ReadByte(kEscapeTimeoutMs);
  if (byte < 0) return Named(KeyName::kOther);
  return KeyOfScanCode(byte);
}

Key KeyDecoder::ControlSequence() {
  int byte = ReadByte(kEscapeTimeoutMs);
  if (byte < 0) return Named(KeyName::kOther);  // Alt+[ alone
  if (byte == '[') {
    // The Linux console sends F1 to F5 as ESC [ [ A to E.
    (void)ReadByte(kEscapeTimeoutMs);
    return Named(KeyName::kOther);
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
    byte = ReadByte(kEscapeTimeoutMs);
  }
  if (byte < 0 || byte > 0x7E) return Named(KeyName::kOther);
  if (byte == '~') return TildeKey(first_number);
  return LetterKey(byte);
}

Key KeyDecoder::ShiftThree() {
  int byte = ReadByte(kEscapeTimeoutMs);
  if (byte < 0) return Named(KeyName::kOther);  // Alt+O
  while (byte >= '0' && byte <= ';') byte = ReadByte(kEscapeTimeoutMs);
  if (byte < 0) return Named(KeyName::kOther);
  return LetterKey(byte);
}

Key KeyDecoder::Utf8Rest(int lead) {
  const std::size_t length = Utf8LengthOf(static_cast<unsigned char>(lead));
  std::string character(1, static_cast<char>(lead));
  while (character.size() < length) {
    const int byte = ReadByte(kEscapeTimeoutMs);
    if (byte < 0 || !IsUtf8Continuation(static_cast<unsigned char>(byte))) {
      // Not a continuation: it starts the next key.
      if (byte >= 0) PutBack(static_cast<unsigned char>(byte));
      break;
    }
    character += static_cast<char>(byte);
  }
  return TypedKey(character);
}

TerminalInput ReadTerminalInput() {
  TerminalInput read = keys.terminal.Next();
  // A signal gives up the wait, and any part of a key read before it.
  if (os::PendingSignal() != 0) return {InputEvent::kEnded, {}};
  return read;
}

}  // namespace velmor
