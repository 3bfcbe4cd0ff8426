// An output replaced whole through the Win32 API, behind platform/os_files.h:
// the name is resolved once to the file it leads to, and that file's
// identity is checked again before the temporary file takes its name.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/os_files.h"
#include "platform/os_windows.h"

namespace velmor::os {

OutputTarget::~OutputTarget() {
  if (!temporary.empty()) RemoveFile(temporary);
}

std::optional<Failure> LookUpOutput(const std::string& name, OutputTarget& target) {
  if (name.empty()) return Failure::kBadFileName;
  const bool is_link = KindOfPath(name) == FileKind::kSymbolicLink;
  target.kind = KindOfTarget(name);
  if (is_link && target.kind == FileKind::kMissing) {
    target.kind = FileKind::kSymbolicLink;
    return std::nullopt;
  }
  target.identity = IdentityOfPath(name);
  if (target.kind != FileKind::kRegular && target.kind != FileKind::kMissing) {
    // A device is opened by its own name.
    target.leaf = name;
    return std::nullopt;
  }
  // The temporary file goes beside the file a link leads to, so that the
  // link stays a link.
  const std::optional<std::string> resolved = is_link ? ResolvedPath(name) : name;
  if (!resolved) return Failure::kPathFileAccessError;
  target.leaf = *resolved;
  if (target.kind == FileKind::kRegular) {
    // A read-only file is left alone, though its folder would let a rename
    // replace it.
    const DWORD attributes = GetFileAttributesW(windows::WideName(target.leaf).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Failure::kPermissionDenied;
    }
  }
  return std::nullopt;
}

OpenResult OpenFoundForWriting(const OutputTarget& target) {
  OpenResult opened = OpenForWriting(target.leaf);
  if (opened.file.IsOpen() && IdentityOf(opened.file) != target.identity) {
    return {FileHandle{}, Failure::kPathFileAccessError};
  }
  return opened;
}

OpenResult CreateReplacement(OutputTarget& target) {
  return CreateTemporaryBeside(target.leaf, target.temporary);
}

std::optional<Failure> GiveFinalPermissions(const OutputTarget& target, const FileHandle& file) {
  return GivePermissionsOf(file, target.leaf);
}

std::optional<Failure> PutReplacementInPlace(OutputTarget& target) {
  // A name that no longer leads where it did is left as it is.
  if (IdentityOfPath(target.leaf) != target.identity) return Failure::kPathFileAccessError;
  if (auto failure = RenameFile(target.temporary, target.leaf)) return failure;
  target.temporary.clear();
  return std::nullopt;
}

}  // namespace velmor::os
