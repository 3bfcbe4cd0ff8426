/*
 * Runs velmor-decode from its arguments to its exit status: decoding one file, checking several,
 * or making a new table file. RunDecodeTool parses the words, settles which of these is meant,
 * loads the code tables where they are needed and hands over to Decode, CheckEncodedSheets or
 * MakeNewTables. Failures found here are reported through Complain, and the status it gives back
 * becomes the tool's. Decode streams its input through one Decoder and, with -o, writes to a
 * temporary file that is renamed only after it has been closed without error.
 */
#include "encoder/decode_tool.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "encoder/code_tables.h"
#include "encoder/decoder.h"
#include "encoder/sheet_check.h"
#include "encoder/table_file.h"
#include "shell/os_files.h"
#include "shell/os_process.h"
#include "shell/os_terminal.h"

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
    // Takes the following word whatever it looks like, so '--tables -o' names a file called -o; at
    // the end of the arguments it gives false and the option is refused. Moving index on keeps the
    // loop from reading the value again as an option.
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
    } else if ((word == "-" || !word.starts_with("-")) && !options.input) {
      // A lone '-' is an input, not an option. The first input lands here and later ones in the
      // next branch, so more_inputs is filled only once input is set.
      options.input = std::string(word);
    } else if (word == "-" || !word.starts_with("-")) {
      options.more_inputs.emplace_back(word);
    } else {
      understood = false;
    }
    if (!understood) {
      Complain("", "cannot use '" + std::string(word) + "' here; try 'velmor-decode --help'");
      return kUsageError;
    }
  }
  return options;
}

int MakeNewTables(const std::string& path) {
  // symlink_status looks at the link itself, so a symbolic link that points nowhere also counts as
  // existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    return Complain(path, "already exists; a table file is never overwritten");
  }
  const std::optional<CodeTables> tables = ShuffledTables(os::SecureRandomBytes);
  if (!tables) return Complain(path, "the system's random source failed");
  // Mode 0600 lets only the owner read and write the file, since the tables are the key.
  os::OpenResult created = os::CreateNewFile(path, 0600);
  if (created.failure) return Complain(path, MessageOf(*created.failure));
  // A partly written table file is removed, or it would stay behind and make the next try fail as
  // already existing.
  if (auto failure = os::WriteAll(created.file, FormatTableFile(*tables))) {
    std::filesystem::remove(path);
    return Complain(path, MessageOf(*failure));
  }
  if (auto failure = os::Close(created.file)) return Complain(path, MessageOf(*failure));
  return kSuccess;
}

// A temporary file beside the output, removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    std::error_code ignored;
    // An empty name means nothing was created or the rename succeeded. The error_code form keeps a
    // failed removal from throwing inside a destructor.
    if (!name.empty()) std::filesystem::remove(name, ignored);
  }
  std::string name;
};

// Where the text goes: standard output, or a temporary file renamed at the end.
struct Destination {
  os::FileHandle file;
  TemporaryFile temporary;
  std::string final_name;
  std::string label;
};

int Decode(const Options& options, const CodeTables& tables) {
  const std::string input_label =
      options.input && *options.input != "-" ? *options.input : "standard input";
  os::OpenResult source = options.input && *options.input != "-"
                              ? os::OpenForReading(*options.input)
                              : os::OpenResult{os::DuplicateStandardStream(0), std::nullopt};
  if (source.failure) return Complain(input_label, MessageOf(*source.failure));

  Destination destination;
  if (options.output) {
    destination.final_name = *options.output;
    destination.label = *options.output;
    os::OpenResult created = os::CreateTemporaryBeside(*options.output, destination.temporary.name);
    if (created.failure) return Complain(destination.label, MessageOf(*created.failure));
    destination.file = std::move(created.file);
    os::ApplyDefaultPermissions(destination.file);
  } else {
    destination.file = os::DuplicateStandardStream(1);
    destination.label = "standard output";
  }

  Decoder decoder(tables);
  std::vector<char> buffer(1 << 16);
  std::string text;
  for (;;) {
    const os::ReadResult read = os::ReadSome(source.file, buffer);
    if (read.failure) return Complain(input_label, MessageOf(*read.failure));
    text.clear();
    // A count of 0 is the end of the input: Finish then judges whether the encoded text may end
    // there, and text, just cleared, stays empty, so the write below adds nothing.
    const bool fine =
        read.count == 0 ? decoder.Finish() : decoder.Feed({buffer.data(), read.count}, text);
    // Written before fine is looked at, so text that Feed gave ahead of a fault still reaches
    // standard output. With -o, the return below lets the temporary file be removed and OUTPUT
    // keeps its old content.
    if (auto failure = os::WriteAll(destination.file, text)) {
      return Complain(destination.label, MessageOf(*failure));
    }
    if (!fine) return Complain(input_label, decoder.Fault());
    if (read.count == 0) break;
  }
  // Closed before the rename, so that a write error that shows only on closing leaves OUTPUT
  // untouched.
  if (auto failure = os::Close(destination.file)) {
    return Complain(destination.label, MessageOf(*failure));
  }
  if (!destination.temporary.name.empty()) {
    std::error_code error;
    std::filesystem::rename(destination.temporary.name, destination.final_name, error);
    if (error) return Complain(destination.label, error.message());
    // The temporary file now bears the final name; clearing the old one leaves the destructor
    // nothing to remove.
    destination.temporary.name.clear();
  }
  return kSuccess;
}

}  // namespace

int RunDecodeTool(std::span<const std::string_view> arguments) {
  const auto parsed = ParseArguments(arguments);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& options = std::get<Options>(parsed);
  // Help and version come before the checks on combinations, so '--help a b' still shows the help;
  // --help wins when both are given.
  if (options.help) {
    (void)os::WriteStandardOutput(kUsage);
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
  // Handled before any tables are loaded, so an unusable file named by VELMOR_TABLES does not
  // hinder making a new one.
  if (options.new_tables) {
    if (options.input || options.output || options.tables) {
      return Complain("", "--new-tables takes no other arguments", kUsageError);
    }
    return MakeNewTables(*options.new_tables);
  }

  CodeTables tables = BuiltInTables();
  std::optional<std::string> table_path = options.tables;
  std::string table_label = table_path ? *table_path : std::string{};
  // The environment is asked only without --tables. The label then carries the variable's name
  // too, so a message shows where the path came from.
  if (!table_path) {
    table_path = TablesFileFromEnvironment();
    if (table_path) table_label = std::string(kTablesVariable) + "=" + *table_path;
  }
  if (table_path) {
    const TableFileResult loaded = LoadTableFile(*table_path);
    // A refused file ends the run; falling back to the built-in tables would read the groups with
    // the wrong key.
    if (loaded.fault) return Complain(table_label, *loaded.fault);
    tables = loaded.tables;
  }
  if (options.check) {
    std::vector<std::string> files{*options.input};
    files.insert(files.end(), options.more_inputs.begin(), options.more_inputs.end());
    return CheckEncodedSheets(files, tables);
  }
  return Decode(options, tables);
}

}  // namespace velmor
