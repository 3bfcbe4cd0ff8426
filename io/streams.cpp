#include "io/streams.h"

#include <optional>
#include <string>

#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "text/screen_text.h"

namespace velmor {

namespace {

std::optional<Failure> WriteOutput(std::string_view bytes) {
  const std::optional<Failure> failure = os::WriteStandardOutput(bytes);
  // A write given up because a terminating signal came is no failure of the
  // output: the signal ends the run at the next safe point.
  if (os::PendingSignal() != 0) return std::nullopt;
  return failure;
}

}  // namespace

ConsoleStreams StandardStreams() {
  return {&WriteOutput, &os::WriteScreen, &os::ScreenColumns, &os::EraseBeforeStop};
}

ConsoleSetup DetectConsole() {
  UseLocaleCharacters(&os::CharacterInLocale);
  ConsoleSetup setup;
  setup.screen = os::StandardOutputIsTerminal();
  setup.width = setup.screen ? os::ScreenColumns() : 80;
  const bool typed = !setup.screen && os::StandardInputIsTerminal();
  setup.piped = typed && os::StandardOutputIsPipe();
  setup.mirror = typed && !setup.piped;
  setup.utf8 = (setup.screen || typed) && os::LocaleIsUtf8();
  setup.moves_cursor = os::ScreenMovesCursor();
  setup.streams = StandardStreams();
  return setup;
}

void WriteMessageLine(std::string_view line) {
  std::string text =
      os::StandardErrorIsTerminal() ? ScreenSafeText(line, os::LocaleIsUtf8()) : std::string(line);
  text += '\n';
  os::WriteStandardError(text);
}

}  // namespace velmor
