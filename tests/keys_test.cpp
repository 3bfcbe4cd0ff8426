/*
 * Feeds byte strings to the key decoder through a callback used in place of a terminal, and
 * compares the complete list of keys that comes out. The list runs until the decoder returns an
 * empty key, so a sequence that leaks a stray byte fails just as a wrong key does. Keys that are
 * no character are expected as a zero byte followed by a scan code.
 */
#include <gtest/gtest.h>

#include "platform/os_terminal.h"
#include "shell/keys.h"

namespace velmor {
namespace {

// Every key the decoder finds in `bytes`, as if they arrived all at once.
std::vector<std::string> KeysOf(std::string_view bytes) {
  std::size_t at = 0;
  KeyDecoder decoder([&](int timeout_ms) {
    // Going through unsigned char keeps bytes from 0x80 up at 128 to 255; where char is signed
    // they would arrive as negative numbers.
    if (at < bytes.size()) return static_cast<int>(static_cast<unsigned char>(bytes[at++]));
    // A negative timeout is a wait without limit, which can only finish with the end of the input;
    // a limited wait runs out instead, as after an ESC that nothing follows.
    return timeout_ms < 0 ? os::kInputEnd : os::kInputTimeout;
  });
  std::vector<std::string> keys;
  for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) keys.push_back(key);
  return keys;
}

std::string Extended(int scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

TEST(KeyDecoder, EscapeSequencesBecomeOneExtendedKey) {
  struct Case {
    std::string_view bytes;
    std::string key;
  };
  // A complete but unknown sequence such as ESC [99~ gives scan code 0 instead of spilling its
  // digits as keys. ESC [ or ESC O with nothing after it gives 26 or 24, just as ESC n gives 49.
  const Case cases[] = {
      {"\x1b[A", Extended(72)},
      {"\x1b[B", Extended(80)},
      {"\x1b[D", Extended(75)},
      {"\x1b[C", Extended(77)},
      {"\x1bOA", Extended(72)},
      {"\x1b[H", Extended(71)},
      {"\x1b[F", Extended(79)},
      {"\x1b[1~", Extended(71)},
      {"\x1b[4~", Extended(79)},
      {"\x1b[2~", Extended(82)},
      {"\x1b[3~", Extended(83)},
      {"\x1b[5~", Extended(73)},
      {"\x1b[6~", Extended(81)},
      {"\x1bOP", Extended(59)},
      {"\x1bOS", Extended(62)},
      {"\x1b[15~", Extended(63)},
      {"\x1b[21~", Extended(68)},
      {"\x1b[23~", Extended(133)},
      {"\x1b[24~", Extended(134)},
      {"\x1b[1;5C", Extended(77)},
      {"\x1b[3;2~", Extended(83)},
      {"\x1b[1;2P", Extended(59)},
      {"\x1b[[A", Extended(59)},
      {"\x1b[[E", Extended(63)},
      {"\x1bn", Extended(49)},
      {"\x1bY", Extended(21)},
      {"\x1b[99~", Extended(0)},
      {"\x1b[200~", Extended(0)},
      {"\x1b", "\x1b"},
      {"\x1b[", Extended(26)},
      {"\x1bO", Extended(24)},
      {"\x1b"
       "1",
       Extended(0)},
  };
  for (const Case& c : cases) {
    // Dropping the leading ESC keeps the failure message from sending a live escape sequence to
    // the terminal.
    EXPECT_EQ(KeysOf(c.bytes), std::vector<std::string>{c.key}) << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, PlainKeysAndUtf8Characters) {
  EXPECT_EQ(KeysOf("yN\r\x03"), (std::vector<std::string>{"y", "N", "\r", "\x03"}));
  EXPECT_EQ(KeysOf("\xc3\xa8x\xe2\x82\xac"),
            (std::vector<std::string>{"\xc3\xa8", "x", "\xe2\x82\xac"}));
  // A broken sequence gives what it has and loses nothing that follows.
  EXPECT_EQ(KeysOf("\xc3y"), (std::vector<std::string>{"\xc3", "y"}));
  EXPECT_EQ(KeysOf("\x80"), (std::vector<std::string>{"\x80"}));
}

TEST(KeyDecoder, ZeroAndScanCodeAreOneKey) {
  // As a console reporting scan codes sends Left, F1 and Delete.
  EXPECT_EQ(KeysOf(std::string("\0K\0;\0S", 6)),
            (std::vector<std::string>{Extended(75), Extended(59), Extended(83)}));
  // With nothing after it, a zero byte is a key of one byte, not the empty string that ends the
  // list.
  EXPECT_EQ(KeysOf(std::string("\0", 1)), (std::vector<std::string>{std::string(1, '\0')}));
}

TEST(KeyDecoder, NoByteOfASequenceIsAKeyOfItsOwn) {
  const auto keys = KeysOf("\x1b[A\x1bOP\x1bn\x1b[1;5Dy");
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys.back(), "y");
  for (std::size_t index = 0; index + 1 < keys.size(); ++index) EXPECT_EQ(keys[index][0], '\0');
}

}  // namespace
}  // namespace velmor
