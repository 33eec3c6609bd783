// The machine key's system calls on Windows. The user's profile is already
// readable by the user alone, so the folder and the file take its rights. The
// key is no file of an archive set, so its writes are not told to the file
// layer's hooks.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <ntsecapi.h>
#include <shlobj.h>

#include <string>

#include "common/file_io.h"
#include "common/platform/key_platform.h"
#include "common/platform/win32_text.h"
#include "common/utf8_path.h"

namespace sarkvane::platform {
namespace {

[[noreturn]] void ThrowLastError(const std::string& what, const std::filesystem::path& path) {
  const DWORD error = ::GetLastError();
  throw FileError("cannot " + what + " " + Utf8Of(path) + ": " + SystemMessage(error));
}

struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

void RefuseReparsePoint(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw FileError("it is a link, and a key is never read through one");
  }
}

void MakeFolder(const std::filesystem::path& folder) {
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    ThrowLastError("create", folder);
  }
}

}  // namespace

std::filesystem::path UserConfigFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) ||
      path[0] == L'\0') {
    throw FileError("there is no application-data folder of the user to keep it in");
  }
  return std::filesystem::path(path);
}

void FillRandom(MutableByteSpan out) {
  if (!::RtlGenRandom(out.data(), static_cast<ULONG>(out.size()))) {
    throw FileError("the system gave no random bytes: " + SystemMessage(::GetLastError()));
  }
}

void MakePrivateFolder(const std::filesystem::path& folder) {
  MakeFolder(folder.parent_path());
  MakeFolder(folder);
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError("read", folder);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw FileError(Utf8Of(folder) + " is a link, not a folder of its own");
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw FileError(Utf8Of(folder) + " is no folder");
  }
}

bool ReadPrivateFile(const std::filesystem::path& path, MutableByteSpan out) {
  // Opened as it is: a link is not followed, and a folder opens to be refused.
  Handle file{::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    // Some systems refuse to open a folder for reading at all: it is told by
    // its attributes then.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      RefuseReparsePoint(attributes);
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw FileError("it is not a regular file");
    }
    ::SetLastError(error);
    ThrowLastError("read", path);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.handle, &info)) ThrowLastError("read", path);
  RefuseReparsePoint(info.dwFileAttributes);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(file.handle) != FILE_TYPE_DISK) {
    throw FileError("it is not a regular file");
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size != out.size()) {
    throw FileError("it is " + std::to_string(size) + " bytes long, not " +
                    std::to_string(out.size()));
  }
  DWORD got = 0;
  if (!::ReadFile(file.handle, out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) {
    ThrowLastError("read", path);
  }
  if (got != out.size()) {
    throw FileError("it ended while it was read");
  }
  return true;
}

bool PublishPrivateFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        ByteSpan bytes) {
  {
    Handle file{::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) ThrowLastError("create", temporary);
    DWORD put = 0;
    if (!::WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put != bytes.size() || !::FlushFileBuffers(file.handle)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file.handle);
      file.handle = INVALID_HANDLE_VALUE;
      ::DeleteFileW(temporary.c_str());
      ::SetLastError(error);
      ThrowLastError("write", temporary);
    }
  }
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces what is at its
  // target: of two processes that make a key at once, one publishes its own
  // and the other reads it.
  if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = ::GetLastError();
  ::DeleteFileW(temporary.c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  ::SetLastError(error);
  ThrowLastError("create", target);
}

}  // namespace sarkvane::platform
