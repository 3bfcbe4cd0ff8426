// What a file name leads to and which file a handle holds, through the
// Win32 API, behind platform/os_files.h.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which they need.
#include <winioctl.h>
#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os_files.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

HANDLE Native(std::intptr_t descriptor) {
  return reinterpret_cast<HANDLE>(descriptor);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The identity every handle on the console has, by whatever name it was
// opened: no volume has this serial number.
constexpr FileIdentity kConsoleIdentity{~std::uint64_t{0}, ~std::uint64_t{0}};

// The serial number of the volume that holds the current folder, as the
// folder itself tells it (asking the volume needs rights a user may lack).
DWORD CurrentVolumeSerial() {
  const HANDLE folder =
      CreateFileW(L".", 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD serial =
      GetFileInformationByHandle(folder, &info) != 0 ? info.dwVolumeSerialNumber : 0;
  CloseHandle(folder);
  return serial;
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
  if (windows::IsConsoleDevice(handle)) return kConsoleIdentity;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) != 0) {
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
  // A handle without a name (Wine's standard streams when a POSIX program
  // started it) still tells its file index, but no volume: it is taken to be
  // on the current folder's volume, where such a stream's file is named from.
  FILE_ID_INFO id_info{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_info, sizeof id_info) == 0) {
    return std::nullopt;
  }
  std::uint64_t index = 0;
  std::memcpy(&index, id_info.FileId.Identifier, sizeof index);
  const std::uint64_t volume =
      id_info.VolumeSerialNumber != 0 ? id_info.VolumeSerialNumber : CurrentVolumeSerial();
  return FileIdentity{volume, index};
}

// What a name leads to; `flags` chooses whether a last link is followed.
FileKind KindOfName(const std::wstring& path, DWORD flags) {
  const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  // A name that cannot be looked at is treated as missing: opening it tells why.
  if (handle == INVALID_HANDLE_VALUE) return FileKind::kMissing;
  FileKind kind = FileKind::kOther;
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      kind = FileKind::kCharacterDevice;
      break;
    case FILE_TYPE_PIPE:
      kind = FileKind::kFifo;
      break;
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (GetFileInformationByHandle(handle, &info) == 0) break;
      const DWORD attributes = info.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && flags != 0) {
        kind = FileKind::kSymbolicLink;
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = FileKind::kDirectory;
      } else {
        kind = FileKind::kRegular;
      }
      break;
    }
    default:
      break;
  }
  CloseHandle(handle);
  return kind;
}

}  // namespace

namespace windows {

bool IsConsoleDevice(void* handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) != FILE_TYPE_CHAR) return false;
  // The device answers for a handle opened with any access; the console's
  // own calls need read access, which an output opened by name lacks.
  IO_STATUS_BLOCK status{};
  FILE_FS_DEVICE_INFORMATION device{};
  if (NtQueryVolumeInformationFile(handle, &status, &device, sizeof device,
                                   FileFsDeviceInformation) >= 0) {
    return device.DeviceType == FILE_DEVICE_CONSOLE;
  }
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace windows

FileKind KindOfPath(const std::string& path) {
  return KindOfName(windows::WideName(path), FILE_FLAG_OPEN_REPARSE_POINT);
}

FileKind KindOfTarget(const std::string& path) {
  return KindOfName(windows::WideName(path), 0);
}

std::optional<std::string> ResolvedPath(const std::string& path) {
  const std::wstring wide = windows::WideName(path);
  const HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                           static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length);
    length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                       static_cast<DWORD>(final_path.size()), 0);
  }
  CloseHandle(handle);
  if (length == 0 || length >= final_path.size()) return std::nullopt;
  final_path.resize(length);
  // The system's long-path prefix is left off, so the name reads as the user's own.
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
  if (final_path.starts_with(kUncPrefix)) {
    final_path.replace(0, kUncPrefix.size(), L"\\\\");
  } else if (final_path.starts_with(kLongPrefix)) {
    final_path.erase(0, kLongPrefix.size());
  }
  // Given back as UTF-8, which WideName reads back to the same name.
  const int length_utf8 =
      WideCharToMultiByte(CP_UTF8, 0, final_path.data(), static_cast<int>(final_path.size()),
                          nullptr, 0, nullptr, nullptr);
  if (length_utf8 <= 0) return std::nullopt;
  std::string resolved(static_cast<std::size_t>(length_utf8), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, final_path.data(), static_cast<int>(final_path.size()),
                            resolved.data(), length_utf8, nullptr, nullptr);
  return resolved;
}

std::vector<FileIdentity> HeldFileIdentities() {
  // The standard streams and every file the program opened; pipes and the
  // null device have no file index and are left out by themselves. The
  // console is held by every name that reaches it (CON, CONIN$, CONOUT$),
  // whether or not a standard stream is on it.
  std::vector<FileIdentity> held{kConsoleIdentity};
  const auto add = [&held](HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (GetFileType(handle) != FILE_TYPE_DISK) return;
    if (const auto identity = IdentityOfHandle(handle)) held.push_back(*identity);
  };
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    add(GetStdHandle(which));
  }
  for (const HANDLE handle : windows::OwnHandles()) add(handle);
  return held;
}

std::optional<FileIdentity> IdentityOf(const FileHandle& file) {
  return IdentityOfHandle(Native(file.Descriptor()));
}

bool IsTerminal(const FileHandle& file) {
  return file.IsOpen() && windows::IsConsoleDevice(Native(file.Descriptor()));
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  // No access asked for, so that nothing the file is opened for can refuse.
  const std::wstring wide = windows::WideName(path);
  const HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

namespace windows {

bool IsConsoleName(std::wstring_view name) {
  if (name.starts_with(L"\\\\.\\") || name.starts_with(L"\\\\?\\")) name.remove_prefix(4);
  std::wstring upper(name);
  for (wchar_t& character : upper) {
    if (character >= L'a' && character <= L'z') character = static_cast<wchar_t>(character - 32);
  }
  return upper == L"CON" || upper == L"CONIN$" || upper == L"CONOUT$";
}

}  // namespace windows

bool NamesTheTerminal(const std::string& name) {
  // By its names even when the process has no console to reach; by any
  // other name that leads there too.
  if (windows::IsConsoleName(windows::WideName(name))) return true;
  const auto identity = IdentityOfPath(name);
  return identity && *identity == kConsoleIdentity;
}

std::string_view TerminalWord() {
  return "the console";
}

}  // namespace velmor::os
