#include "shell/console.h"

#include "shell/cp437.h"
#include "shell/os_terminal.h"

namespace velmor {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kFlushSize = 16384;

struct ConsoleState {
  ConsoleSetup setup;
  int column = 0;
  std::string pending;
};
ConsoleState console;

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

void Queue(std::string_view bytes) {
  console.pending.append(bytes);
  if (console.pending.size() >= kFlushSize) FlushConsole();
}

}  // namespace

ConsoleSetup DetectConsole() {
  ConsoleSetup setup;
  setup.screen = os::StandardOutputIsTerminal();
  setup.width = setup.screen ? os::ScreenColumns() : 80;
  setup.utf8 = setup.screen && os::LocaleIsUtf8();
  return setup;
}

void StartConsole(const ConsoleSetup& setup) {
  console = ConsoleState{};
  console.setup = setup;
}

void WriteConsole(std::string_view bytes) {
  const ConsoleSetup& setup = console.setup;
  console.column = ColumnAfter(console.column, bytes, setup.width, setup.screen);
  if (setup.screen) {
    Queue(RenderForScreen(bytes, setup.utf8));
    return;
  }
  // A redirected console is byte-exact except that a LF becomes a line end.
  std::size_t start = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', start)) {
    Queue(bytes.substr(start, at - start));
    Queue(kLineEnd);
    start = at + 1;
  }
  Queue(bytes.substr(start));
}

void ConsoleLineEnd() {
  Queue(kLineEnd);
  console.column = 0;
  // A screen shows each line as it ends, as a person reading along expects;
  // redirected output keeps its large buffer.
  if (console.setup.screen) FlushConsole();
}

void FlushConsole() {
  if (console.pending.empty()) return;
  // A console that cannot be written to has nobody to report to.
  (void)os::WriteStandardOutput(console.pending);
  console.pending.clear();
}

std::string TakeConsoleText() {
  std::string text;
  text.swap(console.pending);
  return text;
}

int ConsoleWidth() {
  return console.setup.width;
}

int ConsoleColumn() {
  return console.column;
}

bool ConsoleIsScreen() {
  return console.setup.screen;
}

int ColumnAfter(int column, std::string_view bytes, int width, bool screen) {
  for (const char byte : bytes) {
    if (byte == '\n') {
      column = 0;
    } else if (screen && column >= width) {
      column = 1;
    } else {
      ++column;
    }
  }
  return column;
}

std::string RenderForScreen(std::string_view bytes, bool utf8) {
  std::string shown;
  shown.reserve(bytes.size());
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    if (byte == '\n') {
      shown += kLineEnd;
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += raw;
    } else if (utf8) {
      shown += Cp437Glyph(byte);
    } else {
      // Without UTF-8 a high byte goes out as it is, but a control byte could
      // drive the terminal, so it never does.
      shown += IsControl(byte) ? '?' : raw;
    }
  }
  return shown;
}

std::string ShownName(std::string_view bytes) {
  std::string shown(bytes);
  for (char& byte : shown) {
    if (IsControl(static_cast<unsigned char>(byte))) byte = '?';
  }
  return shown;
}

}  // namespace velmor
