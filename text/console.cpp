#include "text/console.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/control_sequences.h"
#include "text/screen_text.h"

namespace velmor {

namespace {

constexpr std::string_view kLineEnd = kConsoleLineEnd;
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

void WriteScreen(std::string_view bytes) {
  if (console.setup.streams.write_screen) console.setup.streams.write_screen(bytes);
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
    WriteScreen(bytes);
  }
}

// The widest status line the window takes now without wrapping.
std::size_t WidestStatus() {
  const ConsoleStreams& streams = console.setup.streams;
  const int columns = streams.screen_columns ? streams.screen_columns() : console.setup.width;
  return static_cast<std::size_t>(std::max(columns - 1, 0));
}

// A status line's bytes, after the console text before them: straight to
// the terminal that shows the session where the program reaches one, which
// carries out the cursor's moves on every system; else as bytes for the
// screen alone.
void WriteForScreen(std::string_view bytes) {
  if (console.setup.buffer == nullptr && console.setup.streams.write_screen != nullptr) {
    FlushConsole();
    WriteScreen(bytes);
  } else {
    QueueForScreen(bytes);
    FlushConsole();
  }
}

// What a stop is to write first, as the status line stands now.
void EraseBeforeStop(std::string_view bytes) {
  if (console.setup.streams.erase_before_stop) console.setup.streams.erase_before_stop(bytes);
}

// What erases the status line shown: from the start of its row down, or
// where the cursor does not move, blanks as far as the window now reaches.
std::string StatusErase() {
  std::string erase(1, sequence::kRowStart);
  if (console.setup.moves_cursor) {
    erase += sequence::kEraseBelow;
  } else {
    erase.append(std::min(console.status_length, WidestStatus()), ' ');
    erase += sequence::kRowStart;
  }
  return erase;
}

}  // namespace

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
    WriteScreen(console.screen_copy);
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
      if (console.setup.streams.write_output) {
        console.failure = console.setup.streams.write_output(console.pending);
      }
    }
    console.pending.clear();
  }
  if (!console.screen_copy.empty()) {
    WriteScreen(console.screen_copy);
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

bool ConsoleTakesUtf8() {
  return console.setup.utf8;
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
    WriteScreen(kLineEnd);
    console.at_row_start = true;
  }
}

void ShowStatusLine(std::string_view text) {
  if (!ConsoleIsShown() || console.column != 0 || text.empty()) return;
  std::string line;
  if (console.setup.moves_cursor) {
    line = StatusErase();
    line += text;
    line += sequence::kRowStart;
    console.status_length = text.size();
  } else {
    // A shorter line blanks what the longer one before it left, as far as
    // the window now reaches.
    line = sequence::kRowStart;
    line += text;
    const std::size_t blank = std::min(console.status_length, WidestStatus());
    if (blank > text.size()) line.append(blank - text.size(), ' ');
    console.status_length = std::max(blank, text.size());
  }
  WriteForScreen(line);
  // A stop leaves the shell's words a clean row.
  EraseBeforeStop(StatusErase());
}

void EraseStatusLine() {
  if (console.status_length == 0) return;
  const std::string erase = StatusErase();
  console.status_length = 0;
  EraseBeforeStop({});
  WriteForScreen(erase);
}

bool StatusLineShown() {
  return console.status_length > 0;
}

}  // namespace velmor
