// The file layer on Windows. Files are opened sharing read, write and delete
// with everyone, as POSIX does: an open file never keeps another program (or
// another object of ours) from reading it, writing it or renaming over it.
#include "common/file_io.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>
#include <winioctl.h>

#include <csignal>

#include <algorithm>
#include <thread>

#include "common/platform/file_platform.h"
#include "common/platform/win32_text.h"
#include "common/utf8_path.h"

namespace sarkvane {
namespace {

using platform::BeforeStep;
using platform::RandomSuffix;
using platform::Recorded;
using Change = FileChange::Kind;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The reasons users meet most often read as they do on POSIX systems, so that
// a message means the same on every system; any other in Windows' words.
std::string ReasonOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    case ERROR_DIRECTORY: return "Not a directory";
    default: return platform::SystemMessage(error);
  }
}

[[noreturn]] void ThrowLastError(std::string_view what, const std::filesystem::path& path) {
  const DWORD error = ::GetLastError();
  throw FileError(std::string(what) + " " + Utf8Of(path) + ": " + ReasonOf(error));
}

HANDLE AsHandle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile AsNative(HANDLE handle) { return reinterpret_cast<NativeFile>(handle); }

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens what path leads to (links followed) without asking for any access,
// which works for folders too; INVALID_HANDLE_VALUE when nothing is there.
HANDLE OpenForInformation(const std::filesystem::path& path) {
  return ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

enum class Kind { kRegular, kFolder, kOther };

Kind KindOf(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return Kind::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return Kind::kOther;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kRegular;
}

// Refuses what is not a regular file: a folder, a device (NUL, CON, COM1) or a
// pipe could block for ever or never end.
void RequireRegularFile(HANDLE handle, const std::filesystem::path& path) {
  const Kind kind = KindOf(handle);
  if (kind == Kind::kRegular) return;
  ::CloseHandle(handle);
  throw FileError("Cannot open " + Utf8Of(path) +
                  (kind == Kind::kFolder ? ": it is a folder" : ": it is not a regular file"));
}

// The byte locked by FileLock: far past any data, because a Windows lock keeps
// everyone else from reading and writing the bytes it covers.
constexpr std::uint64_t kLockOffset = 0x7FFFFFFF'FFFFFFF0ull;

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

constexpr std::size_t kMaxTransfer = 1u << 30;  // one ReadFile/WriteFile call at most

void WriteAll(HANDLE handle, std::uint64_t offset, ByteSpan data,
              const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED at = At(offset + done);
    const DWORD chunk = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
    DWORD put = 0;
    if (!::WriteFile(handle, data.data() + done, chunk, &put, &at))
      ThrowLastError("Cannot write", path);
    if (put == 0) throw FileError("Cannot write " + Utf8Of(path) + ": nothing was written");
    done += put;
  }
}

class Win32File final : public RandomAccessFile {
 public:
  Win32File(HANDLE handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  ~Win32File() override { ::CloseHandle(handle_); }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) ThrowLastError("Cannot read the size of", path_);
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      OVERLAPPED at = At(offset + done);
      const DWORD chunk = static_cast<DWORD>(std::min(out.size() - done, kMaxTransfer));
      DWORD got = 0;
      if (!::ReadFile(handle_, out.data() + done, chunk, &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        ThrowLastError("Cannot read", path_);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, ByteSpan data) override {
    BeforeStep(FileStep::kWrite);
    WriteAll(handle_, offset, data, path_);
    Recorded(Change::kWrite, path_, offset, data);
  }

  void Flush() override {
    BeforeStep(FileStep::kFlush);
    if (!::FlushFileBuffers(handle_)) ThrowLastError("Cannot flush", path_);
    Recorded(Change::kFlush, path_);
  }

 private:
  HANDLE handle_;
  std::filesystem::path path_;
};

// The attributes of the name itself (a link is not followed); none when
// nothing is there.
std::optional<DWORD> AttributesOf(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

bool IsPlainRegularFile(const std::filesystem::path& path) {
  const std::optional<DWORD> attributes = AttributesOf(path);
  return attributes && !(*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                        FILE_ATTRIBUTE_DEVICE));
}

}  // namespace

std::unique_ptr<RandomAccessFile> OpenFile(const std::filesystem::path& path, OpenMode mode) {
  DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kRead: break;
    case OpenMode::kReadWrite: access |= GENERIC_WRITE; break;
    case OpenMode::kReadWriteCreate:
      access |= GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  // A folder opens only with backup semantics; opened so, it is refused below
  // with the reason instead of a bare "access denied".
  const HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot open", path);
  // OPEN_ALWAYS says ERROR_ALREADY_EXISTS when the file was there.
  const bool created =
      mode == OpenMode::kReadWriteCreate && ::GetLastError() != ERROR_ALREADY_EXISTS;
  RequireRegularFile(handle, path);
  if (created) Recorded(Change::kCreate, path);
  return std::make_unique<Win32File>(handle, path);
}

bool IsSymbolicLink(const std::filesystem::path& path) {
  const std::optional<DWORD> attributes = AttributesOf(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  const HANDLE handle = OpenForInformation(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::filesystem::path CreatePrivateTempFolder(const std::filesystem::path& parent,
                                              std::string_view prefix) {
  // Owner only, nothing inherited from the parent: the folder's mode 0700.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr)) {
    ThrowLastError("Cannot create a private folder in", parent);
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path folder = parent / (std::string(prefix) + RandomSuffix());
    if (::CreateDirectoryW(folder.c_str(), &security)) {
      ::LocalFree(descriptor);
      Recorded(Change::kCreateFolder, folder);
      return folder;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) {
      const DWORD error = ::GetLastError();
      ::LocalFree(descriptor);
      ::SetLastError(error);
      ThrowLastError("Cannot create a private folder in", parent);
    }
  }
}

void CreateNewFileExclusive(const std::filesystem::path& path) {
  // CREATE_NEW fails when any name is there; the reparse flag makes a link
  // count as something there instead of being followed.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot create", path);
  Recorded(Change::kCreate, path);
  if (!::CloseHandle(handle)) ThrowLastError("Cannot finish creating", path);
}

void WriteScratchFile(const std::filesystem::path& path, std::span<const ByteSpan> pieces) {
  BeforeStep(FileStep::kWrite);
  if (AttributesOf(path) && !IsPlainRegularFile(path)) {
    throw FileError("Cannot write " + Utf8Of(path) + ": it is not a regular file");
  }
  // CREATE_ALWAYS cuts an existing file; the reparse flag keeps a link made
  // since the check above from being followed.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot create", path);
  Recorded(Change::kCreate, path);
  std::uint64_t offset = 0;
  try {
    for (const ByteSpan piece : pieces) {
      WriteAll(handle, offset, piece, path);
      Recorded(Change::kWrite, path, offset, piece);
      offset += piece.size();
    }
  } catch (const FileError&) {
    ::CloseHandle(handle);
    throw;
  }
  if (!::CloseHandle(handle)) ThrowLastError("Cannot write", path);
}

bool RemoveFile(const std::filesystem::path& path) {
  BeforeStep(FileStep::kRemove);
  if (::DeleteFileW(path.c_str())) {
    Recorded(Change::kRemove, path);
    return true;
  }
  if (IsMissing(::GetLastError())) return false;
  ThrowLastError("Cannot remove", path);
}

bool CreateFolder(const std::filesystem::path& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) {
    Recorded(Change::kCreateFolder, path);
    return true;
  }
  if (::GetLastError() != ERROR_ALREADY_EXISTS) ThrowLastError("Cannot create", path);
  const std::optional<DWORD> attributes = AttributesOf(path);
  if (attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  throw FileError("Cannot create " + Utf8Of(path) + ": it is not a folder");
}

void FlushFolder(const std::filesystem::path& folder) {
  BeforeStep(FileStep::kFlush);
  // Windows keeps a folder's names in the file system's own journal and offers
  // no flush of a folder to programs: the renames are made durable by
  // MOVEFILE_WRITE_THROUGH. What is left to check is that the folder is there.
  const HANDLE handle = OpenForInformation(folder);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot open the folder", folder);
  const Kind kind = KindOf(handle);
  ::CloseHandle(handle);
  if (kind != Kind::kFolder)
    throw FileError("Cannot flush the folder " + Utf8Of(folder) + ": it is no folder");
  Recorded(Change::kFlushFolder, folder);
}

namespace platform {

void WriteNewFileUnflushed(const std::filesystem::path& path, ByteSpan data) {
  BeforeStep(FileStep::kWrite);
  // CREATE_NEW fails on anything at the name, a link included.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot create", path);
  Recorded(Change::kCreate, path);
  try {
    WriteAll(handle, 0, data, path);
  } catch (const FileError&) {
    ::CloseHandle(handle);
    throw;
  }
  Recorded(Change::kWrite, path, 0, data);
  if (!::CloseHandle(handle)) ThrowLastError("Cannot write", path);
}

NativeFile OpenFileSystemOf(const std::filesystem::path&) noexcept { return kNoNativeFile; }

void CloseFileSystem(NativeFile) noexcept {}

void FlushFilesTogether(NativeFile, const std::filesystem::path&,
                        const std::vector<std::filesystem::path>& files) {
  BeforeStep(FileStep::kFlush);
  // Windows flushes a whole volume only for an administrator: one file at a time.
  for (const std::filesystem::path& file : files) {
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot open", file);
    const bool flushed = ::FlushFileBuffers(handle);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::SetLastError(error);
    if (!flushed) ThrowLastError("Cannot flush", file);
    Recorded(Change::kFlush, file);
  }
}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  BeforeStep(FileStep::kRename);
  // A link at the target's name is replaced itself, as a POSIX rename does.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ThrowLastError("Cannot write", to);
  Recorded(Change::kRename, from, 0, {}, &to);
}

}  // namespace platform

// NTFS keeps a folder's names in a tree: a file made beside its target costs
// no more there, so no scratch folder is made, and Windows makes no file
// without a name.
OutputFolder::OutputFolder(const std::filesystem::path& folder)
    : folder_(folder.has_filename() ? folder : folder.parent_path()) {}

OutputFolder::~OutputFolder() = default;

OutputFile::OutputFile(const std::filesystem::path& target, Durability durability,
                       std::string_view temporaryPrefix, const OutputFolder*)
    : target_(target), durability_(durability) {
  const std::optional<DWORD> attributes = AttributesOf(target);
  targetSeen_ = attributes.has_value();
  if (attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw FileError("Cannot write " + Utf8Of(target) + ": it is a folder");
  }
  // A device or pipe (or a link to a folder) is no file to replace. A device
  // name (NUL, CON) has no attributes of a file but opens.
  const HANDLE reached = OpenForInformation(target);
  if (reached != INVALID_HANDLE_VALUE) {
    const Kind kind = KindOf(reached);
    ::CloseHandle(reached);
    if (kind != Kind::kRegular) {
      throw FileError(
          "Cannot write " + Utf8Of(target) +
          (kind == Kind::kFolder ? ": it is a link to a folder" : ": it is not a regular file"));
    }
  }
  // A name of our own in the target's folder, so that the rename stays on one
  // volume; created exclusively, so nothing planted there is followed.
  const std::filesystem::path folder = FolderOf(target);
  pending_ = std::make_unique<PendingPath>(PendingPath::Kind::kFile, [&] {
    for (int attempt = 0; file_ == kNoNativeFile; ++attempt) {
      temporary_ = folder / (std::string(temporaryPrefix) + RandomSuffix() + ".tmp");
      const HANDLE handle =
          ::CreateFileW(temporary_.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        file_ = AsNative(handle);
        Recorded(Change::kCreate, temporary_);
      } else if (const DWORD error = ::GetLastError();
                 (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
        ThrowLastError("Cannot create a file in", folder);
      }
    }
    return temporary_;
  });
}

OutputFile::~OutputFile() {
  if (file_ != kNoNativeFile) ::CloseHandle(AsHandle(file_));
  if (!committed_) ::DeleteFileW(temporary_.c_str());
}

void OutputFile::Write(ByteSpan data) {
  BeforeStep(FileStep::kWrite);
  LARGE_INTEGER end{};
  ::SetFilePointerEx(AsHandle(file_), LARGE_INTEGER{}, &end, FILE_END);
  unflushed_ = true;
  WriteAll(AsHandle(file_), static_cast<std::uint64_t>(end.QuadPart), data, target_);
  Recorded(Change::kWrite, temporary_, static_cast<std::uint64_t>(end.QuadPart), data);
  size_ = static_cast<std::uint64_t>(end.QuadPart) + data.size();
}

bool OutputFile::ExtendWithHole(std::uint64_t count) {
  const HANDLE handle = AsHandle(file_);
  DWORD returned = 0;
  // NTFS keeps holes only in a file marked sparse; FAT keeps none.
  if (!::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr)) {
    return false;
  }
  BeforeStep(FileStep::kWrite);
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_END)) {
    ThrowLastError("Cannot write", target_);
  }
  const std::uint64_t size = static_cast<std::uint64_t>(end.QuadPart) + count;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
    ThrowLastError("Cannot write", target_);
  }
  unflushed_ = true;
  Recorded(Change::kResize, temporary_, size);
  size_ = size;
  return true;
}

void OutputFile::Flush() {
  BeforeStep(FileStep::kFlush);
  if (!::FlushFileBuffers(AsHandle(file_))) ThrowLastError("Cannot flush", target_);
  Recorded(Change::kFlush, temporary_);
  unflushed_ = false;
}

bool OutputFile::CommitIfNew() {
  if (committed_) return true;
  // Windows moves a file without replacing only once it is closed, after
  // which it could no longer be flushed to replace: the target's name is
  // looked at instead.
  if (targetSeen_ || AttributesOf(target_)) {
    targetSeen_ = true;
    return false;
  }
  CommitReplacing();
  return true;
}

void OutputFile::Commit() {
  if (!CommitIfNew()) CommitReplacing();
}

void OutputFile::CommitReplacing() {
  const bool replacing = IsPlainRegularFile(target_);
  if ((durability_ == Durability::kAlways || replacing) && unflushed_) Flush();
  // Windows renames no file that is open without sharing deletion: ours is
  // closed first.
  const HANDLE handle = AsHandle(file_);
  file_ = kNoNativeFile;
  if (!::CloseHandle(handle)) ThrowLastError("Cannot finish writing", target_);
  BeforeStep(FileStep::kRename);
  // A link at the target's name is replaced itself, as a POSIX rename does.
  if (!::MoveFileExW(temporary_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ThrowLastError("Cannot write", target_);
  }
  Recorded(Change::kRename, temporary_, 0, {}, &target_);
  committed_ = true;
  pending_.reset();
  if (durability_ == Durability::kAlways) FlushFolder(FolderOf(target_));
}

std::unique_ptr<FileLock> FileLock::Acquire(const std::filesystem::path& path,
                                            std::chrono::milliseconds patience, Kind kind) {
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot open", path);
  RequireRegularFile(handle, path);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    OVERLAPPED at = At(kLockOffset);
    const DWORD flags =
        (kind == Kind::kShared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY;
    if (::LockFileEx(handle, flags, 0, 1, 0, &at)) break;
    if (const DWORD error = ::GetLastError();
        error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      ::CloseHandle(handle);
      ::SetLastError(error);
      ThrowLastError("Cannot lock", path);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::CloseHandle(handle);
      return nullptr;
    }
    platform::BeforeLockWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::unique_ptr<FileLock>(new FileLock(AsNative(handle)));
}

FileLock::~FileLock() { ::CloseHandle(AsHandle(file_)); }  // closing releases the lock

namespace platform {

HeldInterrupts::HeldInterrupts() noexcept = default;
HeldInterrupts::~HeldInterrupts() = default;

void RemovePendingPathNow(const wchar_t* path, PendingPath::Kind kind) noexcept {
  if (kind == PendingPath::Kind::kFile) {
    ::DeleteFileW(path);
  } else {
    ::RemoveDirectoryW(path);
  }
}

}  // namespace platform

namespace {

// Runs on a thread of its own when the console asks the process to end;
// returning FALSE lets the next handler, the system's, end it as it would have.
BOOL WINAPI RemovePendingPathsOnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: RemovePendingPathsAtEnd(); break;
    default: break;
  }
  return FALSE;
}

extern "C" void RemovePendingPathsAndEnd(int signalNumber) {
  RemovePendingPathsAtEnd();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

bool SignalIsIgnored(int signalNumber) {
  // The C library of Windows has no way to look without setting.
  const auto previous = std::signal(signalNumber, SIG_IGN);
  if (previous == SIG_ERR) return false;
  std::signal(signalNumber, previous);
  return previous == SIG_IGN;
}

void RemovePendingPathsOnSignals() {
  // A Ctrl+C that the process was started ignoring never reaches the handler.
  ::SetConsoleCtrlHandler(RemovePendingPathsOnConsoleEvent, TRUE);
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    if (!SignalIsIgnored(signalNumber)) std::signal(signalNumber, RemovePendingPathsAndEnd);
  }
}

}  // namespace sarkvane
