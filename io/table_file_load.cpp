#include "io/table_file_load.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/os_process.h"
#include "text/messages.h"

namespace velmor {

namespace {

// A key file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxTableFileSize = 1 << 20;

LoadedTableFile Refused(std::string_view why) {
  LoadedTableFile refused;
  refused.fault = std::string(why);
  return refused;
}

}  // namespace

std::optional<std::string> TablesFileFromEnvironment() {
  const std::optional<std::string> value = os::EnvironmentVariable(kTablesVariable);
  if (!value) return std::nullopt;
  std::string_view path = *value;
  // cmd.exe keeps the quotes of `set VELMOR_TABLES="C:\league.tab"` in the
  // value, where a prompt would have dropped them.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

LoadedTableFile LoadTableFile(const std::string& path) {
  // A key that a standard stream leads to (`>> league.tab`) would take the
  // program's text in among its numbers.
  const std::vector<os::FileIdentity> held = os::HeldFileIdentities();
  os::OpenResult opened = os::OpenForReading(path);
  if (opened.failure) return Refused(MessageOf(*opened.failure));
  if (opened.interrupted) return Refused("reading was interrupted by a signal");
  const std::optional<os::FileIdentity> identity = os::IdentityOf(opened.file);
  if (identity && std::find(held.begin(), held.end(), *identity) != held.end()) {
    return Refused(std::string(MessageOf(Failure::kFileAlreadyOpen)) +
                   ": a standard stream of the program leads to it");
  }
  std::string text;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const os::ReadResult read = os::ReadSome(opened.file, buffer);
    if (read.failure) return Refused(MessageOf(*read.failure));
    if (read.interrupted) return Refused("reading was interrupted by a signal");
    if (read.count == 0) break;
    text.append(buffer.data(), read.count);
    if (text.size() > kMaxTableFileSize) {
      return Refused("is too large to be a table file");
    }
  }
  return {ParseTableFile(text), identity};
}

}  // namespace velmor
