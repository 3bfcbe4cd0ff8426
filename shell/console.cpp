#include "shell/console.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "shell/control_sequences.h"
#include "shell/cp437.h"

namespace velmor {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kFlushSize = 16384;

// The console's state. StartConsole sets it afresh, once as a program
// starts (and for each capture of a test); every write moves it on.
struct ConsoleState {
  // What the console writes to.
  ConsoleSetup setup;
  // Where the cursor stands, and the status line shown there (0: none).
  int column = 0;
  bool at_row_start = true;
  std::size_t status_length = 0;
  // What is on its way, and why standard output stopped taking it.
  std::string pending;
  std::string screen_copy;  // what the copy of a redirected session still owes the screen
  std::optional<Failure> failure;
};
ConsoleState console;

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Bytes a terminal could take as a control, C1 ones included.
bool CouldDriveTheTerminal(unsigned char byte) {
  return IsControl(byte) || (byte >= 0x80 && byte <= 0x9F);
}

// The locale's form of a byte that is no printable ASCII, or "?".
std::string LocaleGlyph(unsigned char byte) {
  if (IsControl(byte)) return "?";
  const auto shown = os::CharacterInLocale(Cp437Glyph(byte));
  if (!shown || shown->empty() || std::any_of(shown->begin(), shown->end(), [](char c) {
        return CouldDriveTheTerminal(static_cast<unsigned char>(c));
      })) {
    return "?";
  }
  return *shown;
}

// What each code page 437 byte becomes in the locale's own character set.
const std::array<std::string, 256>& LocaleGlyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> table;
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
      table[byte] = byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte))
                                                : LocaleGlyph(static_cast<unsigned char>(byte));
    }
    return table;
  }();
  return glyphs;
}

void Queue(std::string_view bytes) {
  console.pending.append(bytes);
  if (console.pending.size() >= kFlushSize) FlushConsole();
}

void NoteRowEnd(std::string_view bytes) {
  if (!bytes.empty()) console.at_row_start = bytes.back() == '\n';
}

// A redirected console is byte-exact except that a LF becomes a line end.
void QueueRedirected(std::string_view bytes) {
  std::size_t start = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', start)) {
    Queue(bytes.substr(start, at - start));
    Queue(kLineEnd);
    start = at + 1;
  }
  Queue(bytes.substr(start));
}

// Bytes for the terminal alone: the screen, the copy of a redirected
// session, or straight to the terminal that a pipe's reader shows the
// session on (before the console text that follows reaches the pipe);
// redirected output never gets them.
void QueueForScreen(std::string_view bytes) {
  if (console.setup.screen) {
    Queue(bytes);
  } else if (console.setup.mirror) {
    console.screen_copy += bytes;
  } else if (console.setup.piped) {
    os::WriteScreen(bytes);
  }
}

// The widest status line the window takes now without wrapping.
std::size_t WidestStatus() {
  return static_cast<std::size_t>(std::max(os::ScreenColumns() - 1, 0));
}

}  // namespace

ConsoleSetup DetectConsole() {
  ConsoleSetup setup;
  setup.screen = os::StandardOutputIsTerminal();
  setup.width = setup.screen ? os::ScreenColumns() : 80;
  const bool typed = !setup.screen && os::StandardInputIsTerminal();
  setup.piped = typed && os::StandardOutputIsPipe();
  setup.mirror = typed && !setup.piped;
  setup.utf8 = (setup.screen || typed) && os::LocaleIsUtf8();
  return setup;
}

void StartConsole(const ConsoleSetup& setup) {
  console = ConsoleState{};
  console.setup = setup;
}

void WriteConsole(std::string_view bytes) {
  EraseStatusLine();
  const ConsoleSetup& setup = console.setup;
  console.column = ColumnAfter(console.column, bytes, setup.width, setup.screen);
  NoteRowEnd(bytes);
  if (setup.screen) {
    Queue(RenderForScreen(bytes, setup.utf8));
    return;
  }
  if (setup.mirror) console.screen_copy += RenderForScreen(bytes, setup.utf8);
  QueueRedirected(bytes);
}

void WriteConsoleShown(std::string_view bytes) {
  const ConsoleSetup& setup = console.setup;
  console.column = ColumnAfter(console.column, bytes, setup.width, setup.screen);
  NoteRowEnd(bytes);
  if (!setup.screen) QueueRedirected(bytes);
}

void WriteConsoleAsIs(std::string_view bytes) {
  EraseStatusLine();
  console.column = ColumnAfter(console.column, bytes, console.setup.width, console.setup.screen);
  NoteRowEnd(bytes);
  Queue(bytes);
}

void ConsoleLineEnd() {
  EraseStatusLine();
  Queue(kLineEnd);
  console.column = 0;
  console.at_row_start = true;
  if (console.setup.mirror) console.screen_copy += kLineEnd;
  // A screen shows each line as it ends, as a person reading along expects;
  // redirected output keeps its large buffer.
  if (console.setup.screen) FlushConsole();
  if (!console.screen_copy.empty()) {
    os::WriteScreen(console.screen_copy);
    console.screen_copy.clear();
  }
}

void FlushConsole() {
  if (!console.pending.empty()) {
    // Once standard output has failed nothing more can reach it; the caller
    // that waits next ends the run with the failure.
    if (console.setup.buffer != nullptr) {
      console.setup.buffer->append(console.pending);
    } else if (!console.failure) {
      // A write given up because a terminating signal came is no failure of
      // the output: the signal ends the run at the next safe point.
      const std::optional<Failure> failure = os::WriteStandardOutput(console.pending);
      if (os::PendingSignal() == 0) console.failure = failure;
    }
    console.pending.clear();
  }
  if (!console.screen_copy.empty()) {
    os::WriteScreen(console.screen_copy);
    console.screen_copy.clear();
  }
}

std::optional<Failure> ConsoleFailure() {
  return console.failure;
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

bool ConsoleIsShown() {
  return console.setup.screen || console.setup.mirror || console.setup.piped;
}

bool ConsoleIsPiped() {
  return console.setup.piped;
}

void EndScreenRow() {
  if (console.at_row_start) return;
  if (console.setup.screen) {
    ConsoleLineEnd();
  } else if (console.setup.mirror || console.setup.piped) {
    FlushConsole();
    os::WriteScreen(kLineEnd);
    console.at_row_start = true;
  }
}

void ShowStatusLine(std::string_view text) {
  if (!ConsoleIsShown() || console.column != 0) return;
  std::string line(1, sequence::kRowStart);
  line += text;
  // A shorter line blanks what the longer one before it left, as far as the
  // window now reaches.
  const std::size_t blank = std::min(console.status_length, WidestStatus());
  if (blank > text.size()) line.append(blank - text.size(), ' ');
  QueueForScreen(line);
  console.status_length = std::max(blank, text.size());
  FlushConsole();
}

void EraseStatusLine() {
  if (console.status_length == 0) return;
  std::string blank(1, sequence::kRowStart);
  blank.append(std::min(console.status_length, WidestStatus()), ' ');
  blank += sequence::kRowStart;
  console.status_length = 0;
  QueueForScreen(blank);
}

bool StatusLineShown() {
  return console.status_length > 0;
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
      shown += LocaleGlyphs()[byte];
    }
  }
  return shown;
}

std::string QuoteForScreen(std::string_view bytes, bool utf8) {
  std::string shown;
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    shown += byte == '\n' ? (utf8 ? std::string(Cp437Glyph(byte)) : LocaleGlyphs()[byte])
                          : RenderForScreen(std::string_view(&raw, 1), utf8);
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
