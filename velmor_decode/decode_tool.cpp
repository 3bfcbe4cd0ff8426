#include "velmor_decode/decode_tool.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/key_check.h"
#include "decoder/sheet_check.h"
#include "decoder/wrong_tables.h"
#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "io/streams.h"
#include "io/table_file_load.h"
#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "text/console.h"
#include "text/messages.h"
#include "text/screen_text.h"
#include "velmor_decode/command_words.h"
#include "velmor_decode/destination.h"
#include "velmor_decode/round_check.h"
#include "velmor_decode/stop.h"

namespace velmor {

namespace {

constexpr std::string_view kUsage =
    "Usage: velmor-decode [--tables FILE] [--anyway] [-o OUTPUT] [ENCODED]\n"
    "       velmor-decode [--tables FILE] --check [--teams LIST] [--csv] ENCODED...\n"
    "       velmor-decode --new-tables FILE\n"
    "       velmor-decode --key-check [FILE]\n"
    "\n"
    "Reads a file encoded by velmor (standard input when ENCODED is - or\n"
    "missing) and writes its text back, each line ending in CR LF, to standard\n"
    "output or to OUTPUT.\n"
    "\n"
    "  --check ENCODED... check the line-up of each encoded sheet as velmor\n"
    "                     does and print its report, then one summary line\n"
    "                     per file\n"
    "  --teams LIST       with --check: the round's teams, one a line in LIST;\n"
    "                     each team with no sheet is named as missing\n"
    "  --csv              with --check: write the round as a CSV table instead\n"
    "  --anyway           write the text even when it does not read as text\n"
    "                     (as if decoded with the wrong tables), exit status 0\n"
    "  --tables FILE      read with the code tables in FILE (default: the file\n"
    "                     named by VELMOR_TABLES, else the built-in tables)\n"
    "  -o OUTPUT          write to OUTPUT, which appears only when all went well\n"
    "  --new-tables FILE  write a new random table file (it must not exist yet)\n"
    "  --key-check [FILE] show the check value of the tables in FILE (default:\n"
    "                     the built-in tables), to compare keys by word of mouth\n"
    "  --help, -h, -?     show this help (so does /? alone)\n"
    "  --version          show the version\n"
    "  --                 end the options: the words after it are file names\n"
    "\n"
    "An option is given once at most. The file name an option takes is the next\n"
    "word, never empty and never starting with '-' (write ./-name for such a\n"
    "file); an empty encoded file name is refused too.\n"
    "\n"
    "Exit status: 0 when all went well (with --check: every sheet decoded and\n"
    "legal), 1 when a file could not be read, decoded, written or used, the\n"
    "text decoded as if read with the wrong tables (unless --anyway), a team\n"
    "of --teams sent no sheet, or memory ran out, 2 when the command line\n"
    "cannot be used, 3 with --check when every file was decoded but some\n"
    "sheet broke a rule or held a failing value (1 wins over 3).\n";

struct Options {
  std::optional<std::string> tables;
  std::optional<std::string> output;
  std::optional<std::string> new_tables;
  std::optional<std::string> input;
  std::optional<std::string> teams;
  bool check = false;
  bool table = false;
  bool anyway = false;
  bool key_check = false;
  std::vector<std::string> more_inputs;  // after the first, for --check
  bool help = false;
  bool version = false;
};

// Every option velmor-decode knows, and whether a file name follows it.
constexpr OptionRule kOptionRules[] = {
    {"--help", false, true},     // this help, in any case as velmor reads its own
    {"-h", false, true},         // help, as most programs take it
    {"-?", false, true},         // help, as Windows programs take it
    {"--version", false, true},  // the version, in any case too
    {"--tables", true},          // the table file to read with
    {"-o", true},                // the output file
    {"--new-tables", true},      // the table file to make
    {"--check", false},          // check the line-up of encoded sheets
    {"--teams", true},           // the team list of the round checked
    {"--csv", false},            // the round checked as a table
    {"--anyway", false},         // decode even what does not read as text
    {"--key-check", false},      // show the check value of a table file
};

constexpr std::string_view kTryHelp = "; try 'velmor-decode --help'";

[[noreturn]] void RefuseWord(std::string_view word) {
  StopWith("", "cannot use '" + ShownName(word) + "' here" + std::string(kTryHelp),
           kDecodeUsageError);
}

Options ParseArguments(std::span<const std::string_view> arguments) {
  Options options;
  // /? alone is help, as every Windows program and velmor itself read it;
  // among other words it stays a name.
  if (arguments.size() == 1 && arguments[0] == "/?") {
    options.help = true;
    return options;
  }
  auto read = ReadCommandWords(arguments, kOptionRules);
  if (const auto* refusal = std::get_if<CommandWordsRefusal>(&read)) {
    StopWith(refusal->subject, refusal->message + std::string(kTryHelp), kDecodeUsageError);
  }
  const CommandWords& words = std::get<CommandWords>(read);
  options.help = words.Has("--help") || words.Has("-h") || words.Has("-?");
  options.version = words.Has("--version");
  options.check = words.Has("--check");
  options.table = words.Has("--csv");
  options.anyway = words.Has("--anyway");
  options.teams = words.Value("--teams");
  options.key_check = words.Has("--key-check");
  options.tables = words.Value("--tables");
  options.output = words.Value("-o");
  options.new_tables = words.Value("--new-tables");
  for (const std::string& operand : words.operands) {
    for (std::string& name : os::ExpandFileArgument(operand)) {
      if (options.input) {
        options.more_inputs.push_back(std::move(name));
      } else {
        options.input = std::move(name);
      }
    }
  }
  return options;
}

// A file made by this run, removed unless it was kept: when the program
// stops, by a failure or a signal, no part of it is left behind.
class MadeFile {
 public:
  MadeFile() = default;
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile() {
    if (!name.empty()) os::RemoveFile(name);
  }
  std::string name;
};

void MakeNewTables(const std::string& path) {
  const std::string label = ShownName(path);
  // A dangling symbolic link counts too: creating the file would follow it.
  if (os::KindOfPath(path) != os::FileKind::kMissing) {
    StopWith(label, "already exists; a table file is never overwritten");
  }
  const std::optional<CodeTables> tables = ShuffledTables(os::SecureRandomBytes);
  if (!tables) StopWith(label, "the system's random source failed");
  os::OpenResult created = os::CreateNewFile(path, 0600);
  if (created.interrupted) StopForSignal();
  if (created.failure) StopWith(label, MessageOf(*created.failure));
  MadeFile made;
  made.name = path;
  if (auto failure = os::WriteAll(created.file, FormatTableFile(*tables, os::TextLineEnd()))) {
    StopIfSignalled();
    StopWith(label, MessageOf(*failure));
  }
  if (auto failure = os::Close(created.file)) StopWith(label, MessageOf(*failure));
  StopIfSignalled();
  made.name.clear();
}

// Decodes the input to its destination.
void Decode(const Options& options, const CodeTables& tables,
            const std::optional<os::FileIdentity>& table_identity,
            const os::ClosedStandardStreams& closed) {
  const bool from_standard_input = !options.input || *options.input == "-";
  const std::string input_label =
      from_standard_input ? "standard input" : ShownName(*options.input);
  if (from_standard_input && closed.input) {
    StopWith(input_label, MessageOf(Failure::kBadFileNameOrNumber));
  }
  if (!from_standard_input && os::IsUnmatchedWildcard(*options.input)) {
    StopWith(input_label, "no file matches");
  }
  os::OpenResult source = from_standard_input
                              ? os::OpenResult{os::DuplicateStandardStream(0), std::nullopt}
                              : os::OpenForReading(*options.input);
  if (source.interrupted) StopForSignal();
  if (source.failure) StopWith(input_label, MessageOf(*source.failure));
  const Untouchable untouchable{os::IdentityOf(source.file), table_identity};
  Destination destination;
  if (options.output) {
    OpenNamedOutput(*options.output, untouchable, destination);
  } else {
    OpenStandardOutput(destination, untouchable, closed.output);
  }
  // Typed groups come line by line with no sign of an end, unless told;
  // only once the output is known to be usable.
  if (from_standard_input && os::StandardInputIsTerminal()) {
    os::WriteStandardError("velmor-decode: reading the encoded text as it is typed; " +
                           std::string(os::EndOfInputKeys()) + " at the start of a line ends it\n");
  }
  Decoder decoder(tables);
  // A terminal gets each line in its screen form, which cannot drive it;
  // anything else gets the text byte for byte.
  const bool screen = os::IsTerminal(destination.file);
  const bool utf8 = screen && os::LocaleIsUtf8();
  std::vector<char> buffer(1 << 16);
  std::string text;
  KeyEvidence key;
  const Decoder::LineSink take = [&text, &key, &decoder, screen, utf8](std::string_view line) {
    key.Take(line, decoder.LineTables());
    if (screen) {
      text += RenderForScreen(line, utf8);
    } else {
      text += line;
    }
    text += "\r\n";
  };
  for (;;) {
    StopIfSignalled();
    const os::ReadResult read = os::ReadSome(source.file, buffer);
    if (read.interrupted) StopForSignal();
    if (read.failure) StopWith(input_label, MessageOf(*read.failure));
    text.clear();
    const std::string_view chunk(buffer.data(), read.count);
    const bool fine = read.count == 0 ? decoder.Finish() : decoder.FeedLines(chunk, take);
    WriteToDestination(destination, text);
    if (!fine) StopWith(input_label, decoder.Fault());
    if (read.count == 0) break;
  }
  const KeyVerdict verdict = key.Verdict();
  if (verdict == KeyVerdict::kWrong && !options.anyway) {
    // A file to replace is left as it was; what was written straight, to
    // standard output or a device, has gone out already.
    if (!destination.replaces) FinishDestination(destination);
    StopWith(input_label, kWrongTablesWords);
  }
  FinishDestination(destination);
  if (verdict != KeyVerdict::kOwn) {
    FlushConsole();
    const std::string_view words =
        verdict == KeyVerdict::kWrong ? kWrongTablesWords : kKeyNotCheckedWords;
    os::WriteStandardError("velmor-decode: " + input_label + ": " + std::string(words) + "\n");
  }
}

// The tables to read with: --tables, else VELMOR_TABLES, else the built-in ones.
LoadedTableFile ChosenTables(const Options& options) {
  std::optional<std::string> table_path = options.tables;
  std::string table_label = table_path ? ShownName(*table_path) : std::string{};
  if (!table_path) {
    table_path = TablesFileFromEnvironment();
    if (table_path) table_label = NamedByTablesVariable(*table_path);
  }
  if (!table_path) return LoadedTableFile{{BuiltInTables(), std::nullopt}, std::nullopt};
  LoadedTableFile loaded = LoadTableFile(*table_path);
  StopIfSignalled();
  if (loaded.fault) StopWith(table_label, *loaded.fault);
  return loaded;
}

// Memory held back from the start for saying that memory ran out.
constexpr std::size_t kMemoryReserve = 1 << 18;

// Prints the key check value of the table file at `path`, or of the
// built-in tables.
void ShowKeyCheck(const std::optional<std::string>& path) {
  CodeTables tables = BuiltInTables();
  if (path) {
    const LoadedTableFile loaded = LoadTableFile(*path);
    StopIfSignalled();
    if (loaded.fault) StopWith(ShownName(*path), *loaded.fault);
    tables = loaded.tables;
  }
  if (const auto failure = os::WriteStandardOutput(KeyCheckText(tables) + "\n")) {
    StopWith("standard output", MessageOf(*failure));
  }
}

// A console window opened for the program alone closes as it ends: it
// waits for a key first, so that what was written can be read.
void HoldOwnWindow() {
  if (!os::ConsoleWindowIsOwn()) return;
  os::WriteStandardError("velmor-decode: press any key to close this window\n");
  os::DiscardTypedInput();
  os::EnterRawMode();
  (void)os::ReadInputByte(-1);
  os::RestoreTerminal();
}

// The whole run; every way out before the end is a DecodeStop.
int RunTool(std::span<const std::string_view> arguments, const os::ClosedStandardStreams& closed) {
  const Options options = ParseArguments(arguments);
  if (options.help) {
    (void)os::WriteStandardOutput(std::string(kUsage) +
                                  "\nThe manual: " + os::ManualOf("velmor-decode") + "\n");
    return kDecodeSuccess;
  }
  if (options.version) {
    (void)os::WriteStandardOutput("velmor-decode " VELMOR_VERSION "\n");
    return kDecodeSuccess;
  }
  if (options.key_check) {
    if (options.check || options.output || options.new_tables || options.tables || options.teams ||
        options.table || options.anyway || !options.more_inputs.empty()) {
      StopWith("", "--key-check takes at most one table file and no other arguments",
               kDecodeUsageError);
    }
    ShowKeyCheck(options.input);
    return kDecodeSuccess;
  }
  if (!options.check && !options.more_inputs.empty()) RefuseWord(options.more_inputs.front());
  if (options.check && (!options.input || options.output || options.new_tables || options.anyway)) {
    StopWith("", "--check takes one or more encoded files and no -o, --new-tables or --anyway",
             kDecodeUsageError);
  }
  if (!options.check && (options.teams || options.table)) {
    StopWith("", "--teams and --csv are for --check", kDecodeUsageError);
  }
  // A terminating signal still removes the temporary file and closes what
  // was written before the program ends by it; a closed pipe or a file size
  // limit is a write failure to report.
  os::InstallSignalHandlers();
  if (options.new_tables) {
    if (options.input || options.output || options.tables || options.anyway) {
      StopWith("", "--new-tables takes no other arguments", kDecodeUsageError);
    }
    MakeNewTables(*options.new_tables);
    return kDecodeSuccess;
  }
  const LoadedTableFile tables = ChosenTables(options);
  if (options.check) {
    std::vector<std::string> files{*options.input};
    files.insert(files.end(), options.more_inputs.begin(), options.more_inputs.end());
    RoundOptions round;
    round.table = options.table;
    if (options.teams) round.teams = ReadTeamListFile(*options.teams);
    return CheckRound(files, tables.tables, round);
  }
  Decode(options, tables.tables, tables.identity, closed);
  return kDecodeSuccess;
}

}  // namespace

int RunDecodeTool(std::span<const std::string_view> arguments) {
  // Before anything is opened, so that no file takes a closed stream's place.
  const os::ClosedStandardStreams closed = os::ClaimStandardStreams();
  // Once, as velmor does: the check's sections and summary go through it.
  // Nobody types at velmor-decode, so a redirected run sends no copy of its
  // text to the terminal: the output goes where it was sent, alone.
  ConsoleSetup setup = DetectConsole();
  setup.mirror = false;
  setup.piped = false;
  StartConsole(setup);
  // Given back when memory runs out, so that the message can still be made.
  std::unique_ptr<char[]> reserve;
  int status = kDecodeFailure;
  try {
    reserve = std::make_unique<char[]>(kMemoryReserve);
    status = RunTool(arguments, closed);
  } catch (const DecodeStop& stop) {
    status = stop.status;
    if (stop.signal_number == 0) {
      FlushConsole();
      std::string line = "velmor-decode: ";
      if (!stop.subject.empty()) line += stop.subject + ": ";
      WriteMessageLine(line + stop.message);
    }
  } catch (const std::bad_alloc&) {
    reserve.reset();
    // Whatever was made on the way has been removed by its guard.
    FlushConsole();
    os::WriteStandardError("velmor-decode: Out of memory\n");
    status = kDecodeFailure;
  }
  FlushConsole();
  if (const int signal_number = os::PendingSignal()) os::EndProcessBySignal(signal_number);
  HoldOwnWindow();
  return status;
}

}  // namespace velmor
