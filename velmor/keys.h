// Keys from a terminal in raw mode: one key value for each key, however many
// bytes the terminal sends for it, and the screen events that come the same
// way but are no keys.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/input_event.h"
#include "platform/os_terminal.h"

namespace velmor {

/// The keys Velmor tells apart. Both CR and LF are Enter, both BS and DEL
/// are Backspace; every other key (function keys, Alt+letters, control
/// letters Velmor does not use) is kOther.
enum class KeyName {
  kCharacter,  // a typed character: its bytes are the key's text
  kEnter,
  kEscape,
  kBackspace,
  kDelete,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kCtrlA,
  kCtrlC,
  kCtrlD,
  kCtrlE,
  kCtrlU,
  kCtrlZ,
  kOther,
};

/// One key: its name, and for a typed character the character's bytes.
struct Key {
  KeyName name = KeyName::kOther;
  std::string text;
  bool operator==(const Key&) const = default;
};

/// The key of a typed character, given by its bytes.
inline Key TypedKey(std::string_view character) {
  return Key{KeyName::kCharacter, std::string(character)};
}

/// The key one byte stands for when no sequence begins with it.
Key KeyOfByte(unsigned char byte);

/// What reading the terminal gives: a key, a change of the screen that the
/// editor must draw for, or the end of the input.

/// One event read from the terminal; `key` is set for kKey.
struct TerminalInput {
  InputEvent event = InputEvent::kEnded;
  Key key;
  bool operator==(const TerminalInput&) const = default;
};

/// The bytes a terminal or a script sends for the control keys Velmor reads
/// from a redirected input, and the byte that begins an escape sequence.
namespace control {
inline constexpr char kCtrlC = '\x03';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEnter = '\r';
inline constexpr char kEscape = '\x1b';
}  // namespace control

/// How long the rest of an escape sequence may take before a lone Esc is
/// taken as the Esc key.
inline constexpr int kEscapeTimeoutMs = 50;

/// Turns terminal bytes into keys: a plain byte is its key; an escape
/// sequence, an Alt+key, or a zero byte followed at once by a PC scan code
/// (as a console reports a key without a character) is one key; a UTF-8
/// character is one typed key; a resize or a resume is an event of its own.
class KeyDecoder {
 public:
  /// `source(timeout_ms)` reads the next byte as the platform does; a
  /// negative timeout waits for ever.
  explicit KeyDecoder(std::function<os::InputByte(int)> source) : source_(std::move(source)) {}
  /// The next key or event.
  TerminalInput Next();

 private:
  os::InputByte Read(int timeout_ms);
  // The next byte within `timeout_ms`, or -1 for anything else, which ends
  // the key being read.
  int ReadByte(int timeout_ms);
  void PutBack(unsigned char byte) { held_ = os::InputByte{InputEvent::kKey, byte}; }
  Key AfterEscape();
  Key AfterZero();
  Key ControlSequence();
  Key ShiftThree();
  Key Utf8Rest(int lead);

  std::function<os::InputByte(int)> source_;
  std::optional<os::InputByte> held_;
};

/// Waits for the next key or event on the terminal on standard input; the
/// end once it hangs up or a terminating signal arrives, which the caller
/// then acts on.
TerminalInput ReadTerminalInput();

}  // namespace velmor
