#include "decoder/decode_tool.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/sheet_check.h"
#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "shell/console.h"

namespace velmor {

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "Usage: velmor-decode [--tables FILE] [-o OUTPUT] [ENCODED]\n"
    "       velmor-decode [--tables FILE] --check ENCODED...\n"
    "       velmor-decode --new-tables FILE\n"
    "\n"
    "Reads a file encoded by velmor (standard input when ENCODED is - or\n"
    "missing) and writes its text back, each line ending in CR LF, to standard\n"
    "output or to OUTPUT.\n"
    "\n"
    "  --check ENCODED... check the line-up of each encoded sheet as velmor\n"
    "                     does and print its report, then one summary line\n"
    "                     per file (exit status 3 when some sheet is refused)\n"
    "  --tables FILE      read with the code tables in FILE (default: the file\n"
    "                     named by VELMOR_TABLES, else the built-in tables)\n"
    "  -o OUTPUT          write to OUTPUT, which appears only when all went well\n"
    "  --new-tables FILE  write a new random table file (it must not exist yet)\n"
    "  --help             show this help\n"
    "  --version          show the version\n";

struct Options {
  std::optional<std::string> tables;
  std::optional<std::string> output;
  std::optional<std::string> new_tables;
  std::optional<std::string> input;
  bool check = false;
  std::vector<std::string> more_inputs;  // after the first, for --check
  bool help = false;
  bool version = false;
};

int Complain(std::string_view subject, std::string_view what, int status = kFailure) {
  std::string line = "velmor-decode: ";
  if (!subject.empty()) line += std::string(subject) + ": ";
  line += std::string(what) + "\n";
  os::WriteStandardError(line);
  return status;
}

// The options, or the exit status of a usage error already reported.
std::variant<Options, int> ParseArguments(std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view word = arguments[index];
    const auto value = [&](std::optional<std::string>& into) {
      if (index + 1 >= arguments.size()) return false;
      into = std::string(arguments[++index]);
      return true;
    };
    bool understood = true;
    if (word == "--help") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--tables") {
      understood = value(options.tables);
    } else if (word == "-o") {
      understood = value(options.output);
    } else if (word == "--new-tables") {
      understood = value(options.new_tables);
    } else if (word == "--check") {
      options.check = true;
    } else if (word == "-" || !word.starts_with("-")) {
      for (std::string& name : os::ExpandFileArgument(word)) {
        if (options.input) {
          options.more_inputs.push_back(std::move(name));
        } else {
          options.input = std::move(name);
        }
      }
    } else {
      understood = false;
    }
    if (!understood) {
      Complain("", "cannot use '" + ShownName(word) + "' here; try 'velmor-decode --help'");
      return kUsageError;
    }
  }
  return options;
}

int MakeNewTables(const std::string& path) {
  const std::string label = ShownName(path);
  // A dangling symbolic link counts too: creating the file would follow it.
  if (os::KindOfPath(path) != os::FileKind::kMissing) {
    return Complain(label, "already exists; a table file is never overwritten");
  }
  const std::optional<CodeTables> tables = ShuffledTables(os::SecureRandomBytes);
  if (!tables) return Complain(label, "the system's random source failed");
  os::OpenResult created = os::CreateNewFile(path, 0600);
  if (created.failure) return Complain(label, MessageOf(*created.failure));
  if (auto failure = os::WriteAll(created.file, FormatTableFile(*tables))) {
    os::RemoveFile(path);
    return Complain(label, MessageOf(*failure));
  }
  if (auto failure = os::Close(created.file)) {
    os::RemoveFile(path);
    return Complain(label, MessageOf(*failure));
  }
  return kSuccess;
}

// A temporary file beside the output, removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!name.empty()) os::RemoveFile(name);
  }
  std::string name;
};

// Where the text goes: standard output, a device or FIFO written straight,
// or a temporary file renamed over a missing name or a regular file at the end.
struct Destination {
  os::FileHandle file;
  TemporaryFile temporary;
  std::string final_name;
  std::string label;
};

// Files the output may not be: the encoded input and the key in use.
struct Untouchable {
  std::optional<os::FileIdentity> input;
  std::optional<os::FileIdentity> tables;
};

// Why `identity` may not be written, if it may not.
std::optional<std::string> RefusalOf(const std::optional<os::FileIdentity>& identity,
                                     const Untouchable& untouchable) {
  if (!identity) return std::nullopt;
  const std::string already_open(MessageOf(Failure::kFileAlreadyOpen));
  if (identity == untouchable.tables) {
    return already_open + ": it is the table file in use, and a key is never overwritten";
  }
  if (identity == untouchable.input) return already_open + ": it is the encoded file being read";
  return std::nullopt;
}

// Readies `destination` for the output name; the refusal, if there is one.
// A symbolic link is followed, so that what it leads to is written and the
// link stays; `interrupted` is set when a signal ended a wait in open.
std::optional<std::string> PrepareOutput(const std::string& name, const Untouchable& untouchable,
                                         Destination& destination, bool& interrupted) {
  destination.label = ShownName(name);
  const bool is_link = os::KindOfPath(name) == os::FileKind::kSymbolicLink;
  const os::FileKind kind = os::KindOfTarget(name);
  constexpr std::string_view kDangling =
      "is a symbolic link that leads to no file; name the file itself";
  if (is_link && kind == os::FileKind::kMissing) return std::string(kDangling);
  if (auto refusal = RefusalOf(os::IdentityOfPath(name), untouchable)) return refusal;
  switch (kind) {
    case os::FileKind::kMissing:
    case os::FileKind::kRegular: {
      // The temporary file goes beside the file the link leads to, so the
      // rename replaces that file and not the link.
      const std::optional<std::string> target = is_link ? os::ResolvedPath(name) : name;
      if (!target) return std::string(kDangling);
      os::OpenResult created = os::CreateTemporaryBeside(*target, destination.temporary.name);
      if (created.failure) return std::string(MessageOf(*created.failure));
      destination.file = std::move(created.file);
      destination.final_name = *target;
      return std::nullopt;
    }
    case os::FileKind::kCharacterDevice:
    case os::FileKind::kFifo: {
      // A device or a FIFO (a terminal, /dev/null, /dev/stdout on a pipe)
      // is written straight: renaming over it would replace the node itself.
      os::OpenResult opened = os::OpenForWriting(name);
      interrupted = opened.interrupted;
      if (opened.failure) return std::string(MessageOf(*opened.failure));
      if (interrupted) return std::nullopt;
      if (auto refusal = RefusalOf(os::IdentityOf(opened.file), untouchable)) return refusal;
      destination.file = std::move(opened.file);
      return std::nullopt;
    }
    case os::FileKind::kDirectory:
      return std::string(MessageOf(Failure::kPathFileAccessError));
    case os::FileKind::kSymbolicLink:
    case os::FileKind::kOther:
      break;
  }
  return "is neither a regular file, a character device nor a FIFO";
}

// Decodes the input to its destination. After a terminating signal it gives
// up quietly; the caller then ends by that signal.
int Decode(const Options& options, const CodeTables& tables,
           const std::optional<os::FileIdentity>& table_identity,
           const os::ClosedStandardStreams& closed) {
  const bool from_standard_input = !options.input || *options.input == "-";
  const std::string input_label =
      from_standard_input ? "standard input" : ShownName(*options.input);
  if (from_standard_input && closed.input) {
    return Complain(input_label, MessageOf(Failure::kBadFileNameOrNumber));
  }
  os::OpenResult source = from_standard_input
                              ? os::OpenResult{os::DuplicateStandardStream(0), std::nullopt}
                              : os::OpenForReading(*options.input);
  if (source.interrupted) return kFailure;
  if (source.failure) return Complain(input_label, MessageOf(*source.failure));

  Destination destination;
  if (options.output) {
    bool interrupted = false;
    const Untouchable untouchable{os::IdentityOf(source.file), table_identity};
    const auto refusal = PrepareOutput(*options.output, untouchable, destination, interrupted);
    if (interrupted) return kFailure;
    if (refusal) return Complain(destination.label, *refusal);
  } else {
    destination.label = "standard output";
    if (closed.output) return Complain(destination.label, MessageOf(Failure::kBadFileNameOrNumber));
    destination.file = os::DuplicateStandardStream(1);
    // `velmor-decode x.enc >> x.enc` would feed the text back to itself; a
    // terminal that is both input and output is fine.
    if (!from_standard_input) {
      const Untouchable untouchable{os::IdentityOf(source.file), table_identity};
      if (auto refusal = RefusalOf(os::IdentityOf(destination.file), untouchable)) {
        return Complain(destination.label, *refusal);
      }
    }
  }

  Decoder decoder(tables);
  std::vector<char> buffer(1 << 16);
  std::string text;
  for (;;) {
    if (os::PendingSignal() != 0) return kFailure;
    const os::ReadResult read = os::ReadSome(source.file, buffer);
    if (read.interrupted) return kFailure;
    if (read.failure) return Complain(input_label, MessageOf(*read.failure));
    text.clear();
    const bool fine =
        read.count == 0 ? decoder.Finish() : decoder.Feed({buffer.data(), read.count}, text);
    if (auto failure = os::WriteAll(destination.file, text)) {
      if (os::PendingSignal() != 0) return kFailure;
      return Complain(destination.label, MessageOf(*failure));
    }
    if (!fine) return Complain(input_label, decoder.Fault());
    if (read.count == 0) break;
  }
  if (!destination.temporary.name.empty()) {
    // Private while it is written; the final mode only as it takes the name.
    if (auto failure = os::GivePermissionsOf(destination.file, destination.final_name)) {
      return Complain(destination.label, MessageOf(*failure));
    }
  }
  if (auto failure = os::Close(destination.file)) {
    return Complain(destination.label, MessageOf(*failure));
  }
  if (!destination.temporary.name.empty()) {
    if (os::PendingSignal() != 0) return kFailure;
    if (auto failure = os::RenameFile(destination.temporary.name, destination.final_name)) {
      return Complain(destination.label, MessageOf(*failure));
    }
    destination.temporary.name.clear();
  }
  return kSuccess;
}

}  // namespace

int RunDecodeTool(std::span<const std::string_view> arguments) {
  // Before anything is opened, so that no file takes a closed stream's place.
  const os::ClosedStandardStreams closed = os::ClaimStandardStreams();
  const auto parsed = ParseArguments(arguments);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    (void)os::WriteStandardOutput(std::string(kUsage) +
                                  "\nThe manual: " + os::ManualOf("velmor-decode") + "\n");
    return kSuccess;
  }
  if (options.version) {
    (void)os::WriteStandardOutput("velmor-decode " VELMOR_VERSION "\n");
    return kSuccess;
  }
  if (!options.check && !options.more_inputs.empty()) {
    return Complain(
        "", "cannot use '" + options.more_inputs.front() + "' here; try 'velmor-decode --help'",
        kUsageError);
  }
  if (options.check && (!options.input || options.output || options.new_tables)) {
    return Complain("", "--check takes one or more encoded files and no -o or --new-tables",
                    kUsageError);
  }
  // A terminating signal still removes the temporary file and closes what
  // was written before the program ends by it; a closed pipe or a file size
  // limit is a write failure to report.
  os::InstallSignalHandlers();
  if (options.new_tables) {
    if (options.input || options.output || options.tables) {
      return Complain("", "--new-tables takes no other arguments", kUsageError);
    }
    const int status = MakeNewTables(*options.new_tables);
    if (const int signal_number = os::PendingSignal()) os::EndProcessBySignal(signal_number);
    return status;
  }

  CodeTables tables = BuiltInTables();
  std::optional<os::FileIdentity> table_identity;
  std::optional<std::string> table_path = options.tables;
  std::string table_label = table_path ? ShownName(*table_path) : std::string{};
  if (!table_path) {
    table_path = TablesFileFromEnvironment();
    if (table_path) table_label = std::string(kTablesVariable) + "=" + ShownName(*table_path);
  }
  if (table_path) {
    const TableFileResult loaded = LoadTableFile(*table_path);
    if (loaded.fault && os::PendingSignal() == 0) return Complain(table_label, *loaded.fault);
    tables = loaded.tables;
    table_identity = loaded.identity;
  }
  if (options.check) {
    std::vector<std::string> files{*options.input};
    files.insert(files.end(), options.more_inputs.begin(), options.more_inputs.end());
    const int status = CheckEncodedSheets(files, tables);
    if (const int signal_number = os::PendingSignal()) os::EndProcessBySignal(signal_number);
    return status;
  }
  const int status =
      os::PendingSignal() != 0 ? kFailure : Decode(options, tables, table_identity, closed);
  if (const int signal_number = os::PendingSignal()) os::EndProcessBySignal(signal_number);
  return status;
}

}  // namespace velmor
