// An output replaced whole through the Win32 API, behind platform/os_files.h:
// the name is resolved once to the file it leads to; at the end the temporary
// file and the file found are renamed and removed through handles of their
// own, so that no other entry is ever moved, replaced or removed.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

HANDLE Native(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(file.Descriptor());
}

// The name the system's own calls take for `path`: the full path after \??\.
std::wstring SystemPathOf(const std::string& path) {
  const std::wstring wide = windows::WideName(path);
  std::vector<wchar_t> full(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      const std::wstring whole(full.data(), length);
      if (whole.starts_with(L"\\\\?\\")) return L"\\??\\" + whole.substr(4);
      if (whole.starts_with(L"\\\\")) return L"\\??\\UNC\\" + whole.substr(2);
      return L"\\??\\" + whole;
    }
    full.resize(length + 1);
  }
}

// Renames the very file `handle` was opened on to `path`, never over an
// entry there; the error code, or 0.
DWORD RenameByHandle(HANDLE handle, const std::wstring& path) {
  const std::size_t bytes = path.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, path.data(), bytes);
  if (SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) !=
      0) {
    return 0;
  }
  return GetLastError();
}

// Removes the very file `handle` was opened on, once its last handle closes.
bool RemoveByHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

// A name beside `leaf` for the file found, while the replacement takes its place.
std::string AsideName(const std::string& leaf) {
  const auto separator = leaf.find_last_of("/\\:");
  std::string name = separator == std::string::npos ? std::string{} : leaf.substr(0, separator + 1);
  std::array<unsigned char, 6> random{};
  (void)SecureRandomBytes(random);
  name += ".velmor-";
  for (const unsigned char byte : random) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 0xF];
  }
  return name;
}

bool IsTaken(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

}  // namespace

OutputTarget::~OutputTarget() {
  if (temporary.empty()) return;
  if (!replacement.IsOpen() || !RemoveByHandle(Native(replacement))) RemoveFile(temporary);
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
  OpenResult created = CreateTemporaryBeside(target.leaf, target.temporary);
  if (!created.file.IsOpen()) return created;
  // A handle of its own, for the end, after the one written through is closed.
  HANDLE own = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), Native(created.file), GetCurrentProcess(), &own, 0,
                      FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    return {FileHandle{}, FailureOfSystemError(static_cast<int>(GetLastError()))};
  }
  target.replacement = FileHandle{reinterpret_cast<std::intptr_t>(own)};
  return created;
}

std::optional<Failure> GiveFinalPermissions(const OutputTarget& target, const FileHandle& file) {
  return GivePermissionsOf(file, target.leaf);
}

std::optional<Failure> PutReplacementInPlace(OutputTarget& target) {
  // A name that no longer leads where it did is left as it is.
  constexpr Failure kChanged = Failure::kPathFileAccessError;
  const std::wstring leaf = SystemPathOf(target.leaf);
  if (leaf.empty()) return kChanged;
  const HANDLE ours = Native(target.replacement);
  if (target.kind == FileKind::kMissing) {
    const DWORD error = RenameByHandle(ours, leaf);
    if (error != 0)
      return IsTaken(error) ? kChanged : FailureOfSystemError(static_cast<int>(error));
    target.temporary.clear();
    return std::nullopt;
  }
  // Held from here on without leave to rename or remove it, the file found
  // keeps its name until this program moves it.
  const HANDLE found = CreateFileW(
      windows::WideName(target.leaf).c_str(), DELETE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (found == INVALID_HANDLE_VALUE) return kChanged;
  const FileHandle found_file{reinterpret_cast<std::intptr_t>(found)};
  if (IdentityOf(found_file) != target.identity) return kChanged;
  // The file found steps aside by its handle, the replacement takes the
  // name that is then free, and the file found goes; should anything else
  // take the name in that instant, the file found comes back if it can.
  const std::wstring aside = SystemPathOf(AsideName(target.leaf));
  if (aside.empty() || RenameByHandle(found, aside) != 0) return kChanged;
  if (const DWORD error = RenameByHandle(ours, leaf); error != 0) {
    (void)RenameByHandle(found, leaf);
    return IsTaken(error) ? kChanged : FailureOfSystemError(static_cast<int>(error));
  }
  target.temporary.clear();
  (void)RemoveByHandle(found);
  return std::nullopt;
}

}  // namespace velmor::os
