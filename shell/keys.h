// Keys from a terminal in raw mode: one key string for each key, however
// many bytes the terminal sends for it.
#pragma once

#include <functional>
#include <string>

namespace velmor {

/// Scan codes of the extended keys, as the second byte of a key string.
namespace scan {
inline constexpr char kUp = 72;
inline constexpr char kDown = 80;
inline constexpr char kLeft = 75;
inline constexpr char kRight = 77;
inline constexpr char kHome = 71;
inline constexpr char kEnd = 79;
inline constexpr char kPageUp = 73;
inline constexpr char kPageDown = 81;
inline constexpr char kInsert = 82;
inline constexpr char kDelete = 83;
inline constexpr char kF1 = 59;
inline constexpr char kUnknown = 0;
/// Not keys: the screen was resized, or the program resumed after a stop.
inline constexpr char kScreenResized = static_cast<char>(0xF0);
inline constexpr char kResumed = static_cast<char>(0xF1);
}  // namespace scan

/// The control keys Velmor acts on, by the byte a terminal sends for each.
namespace control {
inline constexpr char kCtrlA = '\x01';
inline constexpr char kCtrlC = '\x03';
inline constexpr char kCtrlD = '\x04';
inline constexpr char kCtrlE = '\x05';
inline constexpr char kBackspace = '\x08';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEnter = '\r';
inline constexpr char kCtrlU = '\x15';
inline constexpr char kCtrlZ = '\x1a';
inline constexpr char kEscape = '\x1b';
inline constexpr char kRubout = '\x7f';
}  // namespace control

/// How long the rest of an escape sequence may take before a lone Esc is
/// taken as the Esc key.
inline constexpr int kEscapeTimeoutMs = 50;

/// Turns terminal bytes into key strings: a plain key is its byte; an escape
/// sequence or Alt+key is a zero byte and a scan code, as is a zero byte
/// followed at once by a scan code; a UTF-8 character is its bytes; a resize
/// or a resume comes as its own key string.
class KeyDecoder {
 public:
  /// `source(timeout_ms)` gives the next byte, or os::kInputTimeout,
  /// os::kInputEnd, os::kInputResized or os::kInputResumed; a negative
  /// timeout waits for ever.
  explicit KeyDecoder(std::function<int(int)> source) : source_(std::move(source)) {}
  /// The next key; "" when the input has ended.
  std::string Next();

 private:
  int Read(int timeout_ms);
  void PutBack(int byte) { held_ = byte; }
  std::string AfterEscape();
  std::string AfterZero();
  std::string ControlSequence();
  std::string ShiftThree();
  std::string Utf8Rest(int lead);

  std::function<int(int)> source_;
  int held_ = -100;
};

/// Waits for the next key on the terminal on standard input; "" once it hangs
/// up or a terminating signal arrives, which the caller then acts on.
std::string ReadTerminalKey();

}  // namespace velmor
