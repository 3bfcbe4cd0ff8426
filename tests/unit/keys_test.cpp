/*
 * Feeds scripted bytes and events to KeyDecoder and compares the keys that come out. The decoder
 * pulls its input through a callback that gets a timeout, so no terminal is needed. KeysOf plays a
 * byte string and collects keys until something other than a key arrives; the last test scripts
 * the events itself, to see resizes and resumes pass between keys. Results are compared as whole
 * lists, so a byte that leaks out of a sequence as an extra key fails a test.
 */
#include <gtest/gtest.h>

#include "platform/os_terminal.h"
#include "velmor/keys.h"

namespace velmor {
namespace {

// Every key the decoder finds in `bytes`, as if they arrived all at once.
std::vector<Key> KeysOf(std::string_view bytes) {
  std::size_t at = 0;
  KeyDecoder decoder([&](int timeout_ms) {
    if (at < bytes.size()) {
      // Through unsigned char, so that bytes from 0x80 up, as in UTF-8 text, do not turn negative
      // where char is signed.
      return os::InputByte{InputEvent::kKey, static_cast<unsigned char>(bytes[at++])};
    }
    // Once the bytes are used up, a negative timeout is answered with the end of input, which
    // stops the loop below, and any other with a time-out. The time-out is what tells a lone ESC
    // from the start of a sequence.
    return os::InputByte{timeout_ms < 0 ? InputEvent::kEnded : InputEvent::kTimedOut};
  });
  std::vector<Key> keys;
  for (TerminalInput read = decoder.Next(); read.event == InputEvent::kKey; read = decoder.Next()) {
    keys.push_back(read.key);
  }
  return keys;
}

Key Named(KeyName name) {
  return Key{name, {}};
}

TEST(KeyDecoder, EscapeSequencesBecomeOneKey) {
  struct Case {
    std::string_view bytes;
    KeyName key;
  };
  // ESC alone is the Escape key, but ESC with an unfinished "[" or "O" after it is kOther. In the
  // last case the literal is split because "\x1b1" would be read as one longer hex escape.
  const Case cases[] = {
      {"\x1b[A", KeyName::kUp},
      {"\x1b[B", KeyName::kDown},
      {"\x1b[D", KeyName::kLeft},
      {"\x1b[C", KeyName::kRight},
      {"\x1bOA", KeyName::kUp},
      {"\x1b[H", KeyName::kHome},
      {"\x1b[F", KeyName::kEnd},
      {"\x1bOH", KeyName::kHome},
      {"\x1b[1~", KeyName::kHome},
      {"\x1b[7~", KeyName::kHome},
      {"\x1b[4~", KeyName::kEnd},
      {"\x1b[8~", KeyName::kEnd},
      {"\x1b[3~", KeyName::kDelete},
      {"\x1b[1;5C", KeyName::kRight},
      {"\x1b[3;2~", KeyName::kDelete},
      {"\x1b[2~", KeyName::kOther},
      {"\x1b[5~", KeyName::kOther},
      {"\x1b[6~", KeyName::kOther},
      {"\x1bOP", KeyName::kOther},
      {"\x1b[15~", KeyName::kOther},
      {"\x1b[24~", KeyName::kOther},
      {"\x1b[1;2P", KeyName::kOther},
      {"\x1b[[A", KeyName::kOther},
      {"\x1b[[E", KeyName::kOther},
      {"\x1bn", KeyName::kOther},
      {"\x1bY", KeyName::kOther},
      {"\x1b[99~", KeyName::kOther},
      {"\x1b[200~", KeyName::kOther},
      {"\x1b", KeyName::kEscape},
      {"\x1b[", KeyName::kOther},
      {"\x1bO", KeyName::kOther},
      {"\x1b"
       "1",
       KeyName::kOther},
  };
  for (const Case& c : cases) {
    // The ESC is left out of the failure message, so that printing it does not send a control
    // sequence to the terminal.
    EXPECT_EQ(KeysOf(c.bytes), std::vector<Key>{Named(c.key)}) << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, ControlBytesAreNamedKeys) {
  // CR and LF both give Enter, and 0x08 and 0x7f both give Backspace. A control byte without a
  // name here, such as the tab at the end, still gives one key, kOther.
  EXPECT_EQ(
      KeysOf("\r\n\b\x7f\x01\x03\x04\x05\x15\x1a\x09"),
      (std::vector<Key>{Named(KeyName::kEnter), Named(KeyName::kEnter), Named(KeyName::kBackspace),
                        Named(KeyName::kBackspace), Named(KeyName::kCtrlA), Named(KeyName::kCtrlC),
                        Named(KeyName::kCtrlD), Named(KeyName::kCtrlE), Named(KeyName::kCtrlU),
                        Named(KeyName::kCtrlZ), Named(KeyName::kOther)}));
}

TEST(KeyDecoder, PlainKeysAndUtf8Characters) {
  EXPECT_EQ(KeysOf("yN "), (std::vector<Key>{TypedKey("y"), TypedKey("N"), TypedKey(" ")}));
  EXPECT_EQ(KeysOf("\xc3\xa8x\xe2\x82\xac"),
            (std::vector<Key>{TypedKey("\xc3\xa8"), TypedKey("x"), TypedKey("\xe2\x82\xac")}));
  // A broken sequence gives what it has and loses nothing that follows.
  EXPECT_EQ(KeysOf("\xc3y"), (std::vector<Key>{TypedKey("\xc3"), TypedKey("y")}));
  // A continuation byte with no lead byte before it comes through as a key of its own.
  EXPECT_EQ(KeysOf("\x80"), (std::vector<Key>{TypedKey("\x80")}));
}

TEST(KeyDecoder, ZeroAndScanCodeAreOneKey) {
  // As a console reporting scan codes sends Left, F1, Delete, Up, End and Alt+Y.
  EXPECT_EQ(
      KeysOf(std::string("\0K\0;\0S\0H\0O\0\x15", 12)),
      (std::vector<Key>{Named(KeyName::kLeft), Named(KeyName::kOther), Named(KeyName::kDelete),
                        Named(KeyName::kUp), Named(KeyName::kEnd), Named(KeyName::kOther)}));
  // The length is given because a string built from "\0" alone would be empty. A zero with no scan
  // code after it still makes one key.
  EXPECT_EQ(KeysOf(std::string("\0", 1)), (std::vector<Key>{Named(KeyName::kOther)}));
}

TEST(KeyDecoder, NoByteOfASequenceIsAKeyOfItsOwn) {
  // Five sequences and a letter, run together: six keys are expected, and the final y shows that
  // the decoder stops at the end of "\x1b[[B".
  EXPECT_EQ(KeysOf("\x1b[A\x1bOP\x1bn\x1b[1;5D\x1b[[By"),
            (std::vector<Key>{Named(KeyName::kUp), Named(KeyName::kOther), Named(KeyName::kOther),
                              Named(KeyName::kLeft), Named(KeyName::kOther), TypedKey("y")}));
}

TEST(KeyDecoder, ResizeAndResumeAreEventsNotKeys) {
  const os::InputByte bytes[] = {{InputEvent::kKey, 'a'},
                                 {InputEvent::kResized},
                                 {InputEvent::kResumed},
                                 {InputEvent::kKey, 'b'},
                                 {InputEvent::kEnded}};
  std::size_t at = 0;
  // There is one entry for each of the five Next calls and no check on the index, so the decoder
  // must take exactly one per call: a plain letter or an event is handed on without reading ahead.
  KeyDecoder decoder([&](int) { return bytes[at++]; });
  EXPECT_EQ(decoder.Next(), (TerminalInput{InputEvent::kKey, TypedKey("a")}));
  EXPECT_EQ(decoder.Next(), (TerminalInput{InputEvent::kResized, {}}));
  EXPECT_EQ(decoder.Next(), (TerminalInput{InputEvent::kResumed, {}}));
  EXPECT_EQ(decoder.Next(), (TerminalInput{InputEvent::kKey, TypedKey("b")}));
  EXPECT_EQ(decoder.Next(), (TerminalInput{InputEvent::kEnded, {}}));
}

}  // namespace
}  // namespace velmor
