// Files through the Win32 API, behind platform/os_files.h.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

HANDLE Native(std::intptr_t descriptor) {
  return reinterpret_cast<HANDLE>(descriptor);
}

std::intptr_t Opaque(HANDLE handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE
             ? -1
             : reinterpret_cast<std::intptr_t>(handle);
}

// The handles the program has opened through this layer and not yet closed:
// Windows cannot list a process's own handles, so they are kept here.
struct OwnHandles {
  std::vector<HANDLE> open;
};
OwnHandles own_handles;

std::intptr_t Kept(HANDLE handle) {
  const std::intptr_t opaque = Opaque(handle);
  if (opaque >= 0) own_handles.open.push_back(handle);
  return opaque;
}

BOOL CloseKept(HANDLE handle) {
  auto& open = own_handles.open;
  open.erase(std::remove(open.begin(), open.end(), handle), open.end());
  return CloseHandle(handle);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether a part of the path is longer than any file system allows.
bool HasOverlongPart(std::wstring_view path) {
  constexpr std::size_t kLongestPart = 255;
  std::size_t part = 0;
  for (const wchar_t character : path) {
    part = character == L'/' || character == L'\\' ? 0 : part + 1;
    if (part > kLongestPart) return true;
  }
  return false;
}

// Windows refuses to open a folder as a file with "access denied"; the user
// is told what POSIX systems say, that the name is a folder. An overlong
// name is a bad name, whatever the file system answers.
Failure OpenFailure(const std::wstring& path, DWORD error_code) {
  // A process without a console has no device behind the console's names.
  if (windows::IsConsoleName(path)) return Failure::kDeviceUnavailable;
  if (error_code == ERROR_ACCESS_DENIED && IsFolder(path)) return Failure::kPathFileAccessError;
  if (HasOverlongPart(path)) return Failure::kBadFileName;
  return FailureOfSystemError(static_cast<int>(error_code));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A security descriptor that lets only the current user at a file, for the
// files POSIX systems create readable by their owner alone.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return;
    std::array<unsigned char, 256> user{};
    DWORD size = 0;
    wchar_t* sid_text = nullptr;
    if (GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()),
                            &size) != 0 &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text) !=
            0) {
      const std::wstring sddl = std::wstring(L"D:P(A;;FRFW;;;") + sid_text + L")";
      (void)ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor_, nullptr);
      LocalFree(sid_text);
    }
    CloseHandle(token);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  ~OwnerOnlySecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  /// The attributes to create a file with; null when none could be made.
  SECURITY_ATTRIBUTES* Attributes() {
    if (descriptor_ == nullptr) return nullptr;
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

OpenResult OpenWith(const std::string& path, DWORD access, DWORD disposition,
                    DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                    SECURITY_ATTRIBUTES* security = nullptr) {
  const std::wstring wide = windows::WideName(path);
  const HANDLE handle =
      CreateFileW(wide.c_str(), access, kShareAll, security, disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {FileHandle{}, OpenFailure(wide, GetLastError())};
  }
  return {FileHandle{Kept(handle)}, std::nullopt};
}

}  // namespace

namespace windows {

Failure WriteFailureOf(unsigned long error_code) {
  // A write that stops for no reason the system names reads to the user as a full disk.
  const Failure failure = FailureOfSystemError(static_cast<int>(error_code));
  return failure == Failure::kUnprintable ? Failure::kDiskFull : failure;
}

const std::vector<void*>& OwnHandles() {
  return own_handles.open;
}

}  // namespace windows

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) CloseKept(Native(descriptor_));
    descriptor_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (descriptor_ >= 0) CloseKept(Native(descriptor_));
}

std::intptr_t FileHandle::Release() {
  const std::intptr_t descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

OpenResult OpenForReading(const std::string& path) {
  return OpenWith(path, GENERIC_READ, OPEN_EXISTING);
}

OpenResult OpenForWriting(const std::string& path) {
  // Reading the attributes too, so that the file's identity can be asked.
  OpenResult opened = OpenWith(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  // A read-only file is refused as Windows itself refuses it, also where a
  // layer beneath (Wine run by root) would let the write through.
  BY_HANDLE_FILE_INFORMATION information{};
  if (opened.file.IsOpen() &&
      GetFileInformationByHandle(Native(opened.file.Descriptor()), &information) != 0 &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {FileHandle{}, Failure::kPermissionDenied};
  }
  return opened;
}

OpenResult CreateNewFile(const std::string& path, unsigned mode) {
  const DWORD attributes = (mode & 0200u) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  if ((mode & 077u) != 0) {
    return OpenWith(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, attributes);
  }
  OwnerOnlySecurity owner_only;
  return OpenWith(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, attributes,
                  owner_only.Attributes());
}

OpenResult CreateTemporaryBeside(const std::string& near_path, std::string& name) {
  const auto separator = near_path.find_last_of("/\\:");
  const std::string folder =
      separator == std::string::npos ? std::string{} : near_path.substr(0, separator + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (!SecureRandomBytes(random)) return {FileHandle{}, Failure::kDeviceFault};
    std::string candidate = folder + ".velmor-";
    for (const unsigned char byte : random) {
      candidate += "0123456789abcdef"[byte >> 4];
      candidate += "0123456789abcdef"[byte & 0xF];
    }
    // Private while it is written, allowed to take its final access list,
    // and moved or removed through its handle, whatever name it has by then.
    OwnerOnlySecurity owner_only;
    OpenResult result = OpenWith(
        candidate, GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | DELETE,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, owner_only.Attributes());
    if (result.file.IsOpen()) {
      name = candidate;
      return result;
    }
    if (result.failure != Failure::kPathFileAccessError) return result;
  }
  return {FileHandle{}, Failure::kPathFileAccessError};
}

std::optional<Failure> RenameFile(const std::string& from, const std::string& to) {
  const std::wstring wide_from = windows::WideName(from);
  const std::wstring wide_to = windows::WideName(to);
  // Written through, so the replaced file is never lost to a crash half way.
  if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return FailureOfSystemError(static_cast<int>(GetLastError()));
  }
  return std::nullopt;
}

std::optional<Failure> GivePermissionsOf(const FileHandle& file, const std::string& path) {
  // The file the output replaces hands on its access list; without one, the
  // new file takes what its folder passes on, as any new file there does.
  const std::wstring wide = windows::WideName(path);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL access_list = nullptr;
  SECURITY_INFORMATION which = DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (KindOfPath(path) == FileKind::kRegular &&
      GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &access_list, nullptr, &descriptor) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision) != 0 &&
        (control & SE_DACL_PROTECTED) != 0) {
      which = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    }
  }
  // An empty list that is not protected leaves the folder's entries alone.
  std::array<unsigned char, sizeof(ACL)> empty{};
  if (descriptor == nullptr) {
    access_list = reinterpret_cast<PACL>(empty.data());
    (void)InitializeAcl(access_list, static_cast<DWORD>(empty.size()), ACL_REVISION);
  }
  const DWORD error_code = SetSecurityInfo(Native(file.Descriptor()), SE_FILE_OBJECT, which,
                                           nullptr, nullptr, access_list, nullptr);
  if (descriptor != nullptr) LocalFree(descriptor);
  if (error_code != ERROR_SUCCESS) return FailureOfSystemError(static_cast<int>(error_code));
  return std::nullopt;
}

void RemoveFile(const std::string& path) {
  (void)DeleteFileW(windows::WideName(path).c_str());
}

ClosedStandardStreams ClaimStandardStreams() {
  ClosedStandardStreams closed;
  const std::array<std::pair<DWORD, bool*>, 3> streams = {{
      {STD_INPUT_HANDLE, &closed.input},
      {STD_OUTPUT_HANDLE, &closed.output},
      {STD_ERROR_HANDLE, &closed.error},
  }};
  for (const auto& [which, flag] : streams) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)) {
      continue;
    }
    *flag = true;
    // The null device stays open for the whole run, as the stream would.
    const HANDLE null =
        CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE, kShareAll,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
  }
  return closed;
}

FileHandle DuplicateStandardStream(int stream) {
  const DWORD which = stream == 0   ? STD_INPUT_HANDLE
                      : stream == 1 ? STD_OUTPUT_HANDLE
                                    : STD_ERROR_HANDLE;
  const HANDLE standard = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE ||
      DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return FileHandle{};
  }
  return FileHandle{Kept(copy)};
}

std::optional<Failure> TruncateIfRegular(const FileHandle& file) {
  const HANDLE handle = Native(file.Descriptor());
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER start{};
  if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0) {
    return FailureOfSystemError(static_cast<int>(GetLastError()));
  }
  // An empty file is left alone, as on POSIX; one whose size cannot be read
  // is emptied all the same.
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) != 0 && size.QuadPart == 0) return std::nullopt;
  if (SetEndOfFile(handle) == 0) return FailureOfSystemError(static_cast<int>(GetLastError()));
  return std::nullopt;
}

void CutBackTo(const FileHandle& file, std::uint64_t length) {
  const HANDLE handle = Native(file.Descriptor());
  if (GetFileType(handle) != FILE_TYPE_DISK) return;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  if (SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != 0) (void)SetEndOfFile(handle);
}

std::optional<std::uint64_t> SizeOfRegularFile(const FileHandle& file) {
  const HANDLE handle = Native(file.Descriptor());
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<Failure> Close(FileHandle& file) {
  const std::intptr_t descriptor = file.Release();
  if (descriptor < 0) return std::nullopt;
  if (CloseKept(Native(descriptor)) == 0) return windows::WriteFailureOf(GetLastError());
  return std::nullopt;
}

std::string_view TextLineEnd() {
  return "\r\n";
}

}  // namespace velmor::os
