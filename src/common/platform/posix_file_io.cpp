// The file layer on POSIX systems.
#include "common/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/file.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "common/platform/file_platform.h"
#include "common/utf8_path.h"

namespace sarkvane {
namespace {

// strerror's text without its buffer shared between threads. strerror_r comes
// in two kinds: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* text, const char* /*buffer*/) { return text; }

}  // namespace

std::string platform::ErrnoText(int error) {
  char buffer[256] = {};
  return ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
}

namespace {

using platform::BeforeStep;
using platform::ErrnoText;
using platform::RandomSuffix;
using platform::Recorded;
using Change = FileChange::Kind;

[[noreturn]] void ThrowErrno(std::string_view what, const std::filesystem::path& path) {
  const int error = errno;
  throw FileError(std::string(what) + " " + Utf8Of(path) + ": " + ErrnoText(error));
}

// A signal can interrupt open before it yields a descriptor; the call is then simply repeated. The
// mode matters only when the flags create a file.
int OpenRetryingInterrupts(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Refuses what is not a regular file: reading a FIFO or a device could block
// for ever or never end.
void RequireRegularFile(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    ThrowErrno("Cannot open", path);
  }
  if (S_ISREG(info.st_mode)) return;
  ::close(fd);
  throw FileError("Cannot open " + Utf8Of(path) +
                  (S_ISDIR(info.st_mode) ? ": it is a folder" : ": it is not a regular file"));
}

void WriteAll(int fd, ByteSpan data, const std::filesystem::path& path) {
  // One write may take fewer bytes than asked, so the loop goes on from what is done: of 100 bytes
  // with 60 taken, the next call offers the last 40.
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("Cannot write", path);
    }
    done += static_cast<std::size_t>(put);
  }
}

void FlushDescriptor(int fd, const std::filesystem::path& path) {
  // EINVAL: the file system keeps nothing to flush (a pipe, some special files).
  if (::fsync(fd) != 0 && errno != EINVAL) ThrowErrno("Cannot flush", path);
}

// A read-only mapping of a file's first bytes. The program's own writers never
// shorten a file in place (a whole file is renamed over the old one), so the
// mapped pages stay the file's while they are read.
class MappedImage final : public FileImage {
 public:
  MappedImage(void* mapping, std::size_t size)
      : FileImage(ByteSpan(static_cast<const std::byte*>(mapping), size)), mapping_(mapping) {}
  ~MappedImage() override { ::munmap(mapping_, bytes().size()); }
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;

 private:
  void* mapping_;
};

class PosixFile final : public RandomAccessFile {
 public:
  PosixFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }

  std::uint64_t Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) ThrowErrno("Cannot read the size of", path_);
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got =
          ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("Cannot read", path_);
      }
      // Zero means the end of the file; the short count tells the caller, and ReadAtZeroFilled
      // relies on it.
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  // Mapped rather than copied. The pages are left to fault in as they are
  // read: each fault maps its neighbours too, which costs less than having
  // every page mapped up front.
  std::unique_ptr<const FileImage> Image(std::uint64_t length) override {
    if (length == 0 || length > Size() || length > std::numeric_limits<std::size_t>::max()) {
      return RandomAccessFile::Image(length);
    }
    const auto size = static_cast<std::size_t>(length);
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (mapping == MAP_FAILED) return RandomAccessFile::Image(length);  // copied after all
    return std::make_unique<MappedImage>(mapping, size);
  }

  void WriteAt(std::uint64_t offset, ByteSpan data) override {
    BeforeStep(FileStep::kWrite);
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t put =
          ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("Cannot write", path_);
      }
      done += static_cast<std::size_t>(put);
    }
    Recorded(Change::kWrite, path_, offset, data);
  }

  void Flush() override {
    BeforeStep(FileStep::kFlush);
    FlushDescriptor(fd_, path_);
    Recorded(Change::kFlush, path_);
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<RandomAccessFile> OpenFile(const std::filesystem::path& path, OpenMode mode) {
  // Non-blocking only while it opens: a FIFO would otherwise wait for a writer.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
  }
  struct stat before {};
  const bool created = mode == OpenMode::kReadWriteCreate && ::lstat(path.c_str(), &before) != 0;
  const int fd = OpenRetryingInterrupts(path.c_str(), flags, 0666);
  if (fd < 0) ThrowErrno("Cannot open", path);
  RequireRegularFile(fd, path);
  if (created) Recorded(Change::kCreate, path);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<PosixFile>(fd, path);
}

bool IsSymbolicLink(const std::filesystem::path& path) {
  struct stat info {};
  // lstat examines the link itself, not what it leads to, so a dangling link still counts.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links. Any failure gives no identity, not only a missing file.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::filesystem::path CreatePrivateTempFolder(const std::filesystem::path& parent,
                                              std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) ThrowErrno("Cannot create a private folder in", parent);
  std::filesystem::path made = pattern;  // mkdtemp makes it with mode 0700
  Recorded(Change::kCreateFolder, made);
  return made;
}

void CreateNewFileExclusive(const std::filesystem::path& path) {
  const int fd = OpenRetryingInterrupts(path.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno("Cannot create", path);
  Recorded(Change::kCreate, path);
  if (::close(fd) != 0) ThrowErrno("Cannot finish creating", path);
}

void WriteScratchFile(const std::filesystem::path& path, std::span<const ByteSpan> pieces) {
  BeforeStep(FileStep::kWrite);
  // Non-blocking only while it opens: a FIFO there fails instead of waiting.
  const int fd = OpenRetryingInterrupts(
      path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno("Cannot create", path);
  RequireRegularFile(fd, path);
  Recorded(Change::kCreate, path);
  std::uint64_t offset = 0;
  for (const ByteSpan piece : pieces) {
    Recorded(Change::kWrite, path, offset, piece);
    offset += piece.size();
  }
  std::vector<iovec> left;
  for (const ByteSpan piece : pieces) {
    if (!piece.empty()) left.push_back({const_cast<std::byte*>(piece.data()), piece.size()});
  }
  for (std::size_t first = 0; first < left.size();) {
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    ssize_t put = ::writev(fd, left.data() + first, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      ThrowErrno("Cannot write", path);
    }
    // Drops what went out; a short write leaves part of a piece to go.
    for (; first < left.size() && static_cast<std::size_t>(put) >= left[first].iov_len; ++first) {
      put -= static_cast<ssize_t>(left[first].iov_len);
    }
    if (first < left.size()) {
      left[first].iov_base = static_cast<std::byte*>(left[first].iov_base) + put;
      left[first].iov_len -= static_cast<std::size_t>(put);
    }
  }
  if (::close(fd) != 0) ThrowErrno("Cannot write", path);
}

bool RemoveFile(const std::filesystem::path& path) {
  BeforeStep(FileStep::kRemove);
  if (::unlink(path.c_str()) == 0) {
    Recorded(Change::kRemove, path);
    return true;
  }
  if (errno == ENOENT) return false;
  ThrowErrno("Cannot remove", path);
}

void FlushFolder(const std::filesystem::path& folder) {
  BeforeStep(FileStep::kFlush);
  const int fd = OpenRetryingInterrupts(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("Cannot open the folder", folder);
  const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  errno = error;
  if (!flushed) ThrowErrno("Cannot flush the folder", folder);
  Recorded(Change::kFlushFolder, folder);
}

namespace platform {

void WriteNewFileUnflushed(const std::filesystem::path& path, ByteSpan data) {
  BeforeStep(FileStep::kWrite);
  const int fd = OpenRetryingInterrupts(path.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno("Cannot create", path);
  Recorded(Change::kCreate, path);
  try {
    WriteAll(fd, data, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  Recorded(Change::kWrite, path, 0, data);
  if (::close(fd) != 0) ThrowErrno("Cannot write", path);
}

NativeFile OpenFileSystemOf(const std::filesystem::path& folder) noexcept {
#if defined(__linux__)
  const int fd = OpenRetryingInterrupts(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? kNoNativeFile : fd;
#else
  (void)folder;
  return kNoNativeFile;
#endif
}

void CloseFileSystem(NativeFile fileSystem) noexcept {
  if (fileSystem != kNoNativeFile) ::close(static_cast<int>(fileSystem));
}

void FlushFilesTogether(NativeFile fileSystem, const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& files) {
  BeforeStep(FileStep::kFlush);
#if defined(__linux__)
  // One flush of the whole file system: what else is pending on it is
  // written out too, which costs less than a flush per file once the files
  // are more than a few.
  (void)files;
  const int fd = fileSystem != kNoNativeFile
                     ? static_cast<int>(fileSystem)
                     : OpenRetryingInterrupts(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("Cannot open the folder", folder);
  const bool flushed = ::syncfs(fd) == 0;
  const int error = errno;
  if (fileSystem == kNoNativeFile) ::close(fd);
  errno = error;
  if (!flushed) ThrowErrno("Cannot flush the files in", folder);
  Recorded(Change::kFlushFileSystem, folder);
#else
  (void)fileSystem;
  (void)folder;
  for (const std::filesystem::path& file : files) {
    const int fd = OpenRetryingInterrupts(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) ThrowErrno("Cannot open", file);
    try {
      FlushDescriptor(fd, file);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    Recorded(Change::kFlush, file);
  }
#endif
}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  BeforeStep(FileStep::kRename);
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno("Cannot write", to);
  Recorded(Change::kRename, from, 0, {}, &to);
}

}  // namespace platform

bool CreateFolder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) {
    Recorded(Change::kCreateFolder, path);
    return true;
  }
  if (errno != EEXIST) ThrowErrno("Cannot create", path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
  throw FileError("Cannot create " + Utf8Of(path) + ": it is not a folder");
}

namespace {

// The name under which a file of ours without one can be linked into a
// folder: its descriptor's entry in /proc.
struct DescriptorName {
  explicit DescriptorName(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

int OpenUnnamedIn(int folder) {
  int fd;
  do {
    fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the folder opened holds no entry but "." and "..".
bool HoldsNothing(int folder) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return false;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return false;
  }
  bool empty = true;
  // readdir is safe on a stream no other thread reads.
  while (const dirent* entry = ::readdir(entries)) {  // NOLINT(concurrency-mt-unsafe)
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(entries);
  return empty;
}

// Links the unnamed file fd into folder as name (true), or fails as linkat
// does. By the descriptor itself where the process may (it takes no path
// walk), else by its name in /proc; the first refusal is remembered in
// byDescriptor for the batch.
bool LinkUnnamed(int fd, int folder, const char* name, std::atomic<bool>& byDescriptor) {
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
    // ENOENT: the process may not link by descriptor (nor, perhaps, is the
    // folder there); the name in /proc tells which.
    if (errno != ENOENT) return false;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  return ::linkat(AT_FDCWD, DescriptorName(fd).text, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

// Whether files can be made unnamed in folder and linked in by name: the file
// system makes them and /proc names them.
bool MakesUnnamedFiles(int folder) {
  const int probe = OpenUnnamedIn(folder);
  if (probe < 0) return false;
  struct stat opened {};
  struct stat named {};
  const bool linkable = ::fstat(probe, &opened) == 0 &&
                        ::stat(DescriptorName(probe).text, &named) == 0 &&
                        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
  ::close(probe);
  return linkable;
}

}  // namespace

OutputFolder::OutputFolder(const std::filesystem::path& folder)
    : folder_(folder.has_filename() ? folder : folder.parent_path()) {
  const int fd = OpenRetryingInterrupts(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && MakesUnnamedFiles(fd)) {
    folderHandle_ = fd;
    unnamed_ = true;
    startedEmpty_ = HoldsNothing(fd);
    return;
  }
  if (fd >= 0) ::close(fd);
  try {
    pending_ = std::make_unique<PendingPath>(PendingPath::Kind::kFolder, [&] {
      scratchPath_ = CreatePrivateTempFolder(folder, OutputFile::kTemporaryPrefix);
      return scratchPath_;
    });
  } catch (const FileError&) {
    return;  // the output files go beside their targets
  }
  // Opened once, so that every file is made in this very folder, whatever
  // comes at its name meanwhile.
  const int scratch =
      OpenRetryingInterrupts(scratchPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (scratch >= 0) {
    scratchHandle_ = scratch;
    return;
  }
  ::rmdir(scratchPath_.c_str());
  pending_.reset();
  scratchPath_.clear();
}

OutputFolder::~OutputFolder() {
  if (folderHandle_ != kNoNativeFile) ::close(static_cast<int>(folderHandle_));
  if (scratchHandle_ == kNoNativeFile) return;
  ::close(static_cast<int>(scratchHandle_));
  if (::rmdir(scratchPath_.c_str()) == 0) Recorded(Change::kRemove, scratchPath_);
}

OutputFile::OutputFile(const std::filesystem::path& target, Durability durability,
                       std::string_view temporaryPrefix, const OutputFolder* batch)
    : target_(target), durability_(durability) {
  const std::filesystem::path folder = FolderOf(target);
  if (batch != nullptr && batch->unnamed_ && batch->folder() == folder) {
    // Nothing at the target's name is looked at before the commit, which
    // finds it when it fails to link the file there.
    const int fd = OpenUnnamedIn(static_cast<int>(batch->folderHandle_));
    if (fd < 0) ThrowErrno("Cannot create a file in", folder);
    file_ = fd;
    unnamedIn_ = batch->folderHandle_;
    linksByDescriptor_ = &batch->linksByDescriptor_;
    temporaryName_ = target.filename();
    temporary_ = folder / (std::string(temporaryPrefix) + "unnamed-" + std::to_string(fd));
    Recorded(Change::kCreate, temporary_);
    return;
  }
  struct stat existing {};
  const bool targetExists = ::lstat(target.c_str(), &existing) == 0;
  targetSeen_ = targetExists;
  if (targetExists && S_ISDIR(existing.st_mode)) {
    throw FileError("Cannot write " + Utf8Of(target) + ": it is a folder");
  }
  // A device, FIFO or socket (or a link to one) is no file to replace.
  struct stat reached {};
  if (targetExists && ::stat(target.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode)) {
    throw FileError(
        "Cannot write " + Utf8Of(target) +
        (S_ISDIR(reached.st_mode) ? ": it is a link to a folder" : ": it is not a regular file"));
  }
  // A name of our own in the target's folder, so that the rename stays on one
  // file system; created exclusively, so nothing planted there is followed.
  // A file that replaces another is flushed anyway, which costs far more than
  // the folder's entries: it is made beside its target, as it always was.
  const bool inScratch = !targetExists && batch != nullptr &&
                         batch->scratchHandle_ != kNoNativeFile && batch->folder() == folder;
  if (inScratch) temporaryFolder_ = batch->scratchHandle_;
  pending_ = std::make_unique<PendingPath>(PendingPath::Kind::kFile, [&] {
    for (int attempt = 0; file_ == kNoNativeFile; ++attempt) {
      temporaryName_ = std::string(temporaryPrefix) + RandomSuffix() + ".tmp";
      temporary_ = (inScratch ? batch->scratchPath_ : folder) / temporaryName_;
      int fd;
      do {
        fd = ::openat(inScratch ? static_cast<int>(temporaryFolder_) : AT_FDCWD,
                      inScratch ? temporaryName_.c_str() : temporary_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && (errno != EEXIST || attempt == 100))
        ThrowErrno("Cannot create a file in", folder);
      if (fd >= 0) file_ = fd;
    }
    Recorded(Change::kCreate, temporary_);
    return temporary_;
  });
  // A replaced file keeps who may read and write it.
  if (targetExists && S_ISREG(existing.st_mode)) {
    ::fchmod(static_cast<int>(file_), existing.st_mode & 07777);
    modeKept_ = true;
  }
}

namespace {

// The temporary file's folder and name for the *at calls.
struct AtPath {
  int folder;
  const char* name;
};
AtPath TemporaryAt(NativeFile folder, const std::filesystem::path& name,
                   const std::filesystem::path& path) {
  if (folder == kNoNativeFile) return {AT_FDCWD, path.c_str()};
  return {static_cast<int>(folder), name.c_str()};
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ != kNoNativeFile) ::close(static_cast<int>(file_));
  // An unnamed file goes with its descriptor.
  if (committed_ || temporary_.empty() || (unnamedIn_ != kNoNativeFile && !pending_)) return;
  const AtPath temporary = TemporaryAt(temporaryFolder_, temporaryName_, temporary_);
  ::unlinkat(temporary.folder, temporary.name, 0);
}

void OutputFile::Write(ByteSpan data) {
  BeforeStep(FileStep::kWrite);
  unflushed_ = true;
  WriteAll(static_cast<int>(file_), data, target_);
  Recorded(Change::kWrite, temporary_, size_, data);
  size_ += data.size();
}

bool OutputFile::ExtendWithHole(std::uint64_t count) {
  BeforeStep(FileStep::kWrite);
  const int fd = static_cast<int>(file_);
  // A file made longer by its size alone reads as zeros there, and the file
  // systems that keep holes keep no blocks for them.
  const std::uint64_t size = size_ + count;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) {
    ThrowErrno("Cannot write", target_);
  }
  unflushed_ = true;
  Recorded(Change::kResize, temporary_, size);
  size_ = size;
  return true;
}

void OutputFile::Flush() {
  BeforeStep(FileStep::kFlush);
  FlushDescriptor(static_cast<int>(file_), target_);
  Recorded(Change::kFlush, temporary_);
  unflushed_ = false;
}

bool OutputFile::CommitIfNew() {
  if (committed_) return true;
  if (targetSeen_) return false;
  if (durability_ == Durability::kAlways && unflushed_) Flush();
  const int fd = static_cast<int>(file_);
  BeforeStep(FileStep::kRename);
  int folder = AT_FDCWD;
  const char* name = target_.c_str();
  bool linked;
  if (unnamedIn_ != kNoNativeFile) {
    // A link never replaces what is at its name, nor follows a link there.
    folder = static_cast<int>(unnamedIn_);
    name = temporaryName_.c_str();
    linked = LinkUnnamed(fd, folder, name, *linksByDescriptor_);
  } else {
    // Nothing was at the target's name when the file was made, and the rename
    // replaces nothing, so no second look is needed: only a file come since
    // makes it fail.
    const AtPath temporary = TemporaryAt(temporaryFolder_, temporaryName_, temporary_);
    linked = ::renameat2(temporary.folder, temporary.name, AT_FDCWD, name, RENAME_NOREPLACE) == 0;
    // EINVAL or ENOSYS: a file system or kernel that cannot refuse to replace;
    // the replacing commit looks at the target's name instead.
    if (!linked && (errno == EINVAL || errno == ENOSYS)) {
      struct stat existing {};
      if (::lstat(name, &existing) != 0) {
        CommitReplacing();
        return true;
      }
      errno = EEXIST;
    }
  }
  if (!linked) {
    if (errno != EEXIST) ThrowErrno("Cannot write", target_);
    targetSeen_ = true;
    return false;
  }
  Recorded(Change::kRename, temporary_, 0, {}, &target_);
  // The file is closed once it has its name, which needs it open no longer.
  file_ = kNoNativeFile;
  committed_ = true;
  pending_.reset();
  if (::close(fd) != 0) {
    // The data may not have reached the file: the name was nobody's but
    // ours, so it goes again.
    const int error = errno;
    if (::unlinkat(folder, name, 0) == 0) Recorded(Change::kRemove, target_);
    errno = error;
    ThrowErrno("Cannot finish writing", target_);
  }
  if (durability_ == Durability::kAlways) FlushFolder(FolderOf(target_));
  return true;
}

void OutputFile::Commit() {
  if (!CommitIfNew()) CommitReplacing();
}

void OutputFile::CommitReplacing() {
  const int fd = static_cast<int>(file_);
  int folder = AT_FDCWD;
  const std::filesystem::path targetName = target_.filename();
  const char* name = target_.c_str();
  if (unnamedIn_ != kNoNativeFile) {
    folder = static_cast<int>(unnamedIn_);
    name = targetName.c_str();
    // The checks below go by the target's path, the rename by the folder
    // opened: they must be the same folder.
    struct stat opened {};
    struct stat named {};
    if (::fstat(folder, &opened) != 0 || ::stat(FolderOf(target_).c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      throw FileError("Cannot write " + Utf8Of(target_) +
                      ": its folder was moved or replaced while it was written");
    }
    struct stat existing {};
    if (::fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode))
      throw FileError("Cannot write " + Utf8Of(target_) + ": it is a folder");
    struct stat reached {};
    if (::fstatat(folder, name, &reached, 0) == 0 && !S_ISREG(reached.st_mode)) {
      throw FileError(
          "Cannot write " + Utf8Of(target_) +
          (S_ISDIR(reached.st_mode) ? ": it is a link to a folder" : ": it is not a regular file"));
    }
    // The file takes a temporary name beside its target, to be renamed over it.
    pending_ = std::make_unique<PendingPath>(PendingPath::Kind::kFile, [&] {
      for (int attempt = 0;; ++attempt) {
        const std::filesystem::path unnamed = temporary_;
        temporaryName_ = std::string(kTemporaryPrefix) + RandomSuffix() + ".tmp";
        temporary_ = FolderOf(target_) / temporaryName_;
        if (LinkUnnamed(fd, folder, temporaryName_.c_str(), *linksByDescriptor_)) {
          Recorded(Change::kRename, unnamed, 0, {}, &temporary_);
          return temporary_;
        }
        if (errno != EEXIST || attempt == 100)
          ThrowErrno("Cannot create a file in", FolderOf(target_));
      }
    });
    temporaryFolder_ = unnamedIn_;
  }
  const AtPath temporary = TemporaryAt(temporaryFolder_, temporaryName_, temporary_);
  struct stat existing {};
  const bool replacing =
      ::fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
  // A file that came after this one was begun keeps who may read and write it too.
  if (replacing && !modeKept_) ::fchmod(fd, existing.st_mode & 07777);
  if (replacing && unflushed_) Flush();
  file_ = kNoNativeFile;
  if (::close(fd) != 0) ThrowErrno("Cannot finish writing", target_);
  BeforeStep(FileStep::kRename);
  if (::renameat(temporary.folder, temporary.name, folder, name) != 0)
    ThrowErrno("Cannot write", target_);
  Recorded(Change::kRename, temporary_, 0, {}, &target_);
  committed_ = true;
  pending_.reset();
  if (durability_ == Durability::kAlways) FlushFolder(FolderOf(target_));
}

std::unique_ptr<FileLock> FileLock::Acquire(const std::filesystem::path& path,
                                            std::chrono::milliseconds patience, Kind kind) {
  const int fd = OpenRetryingInterrupts(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowErrno("Cannot open", path);
  RequireRegularFile(fd, path);
  const int operation = (kind == Kind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      const int error = errno;
      ::close(fd);
      errno = error;
      ThrowErrno("Cannot lock", path);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return nullptr;
    }
    platform::BeforeLockWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(static_cast<int>(file_)); }  // closing releases the lock

namespace platform {

namespace {
thread_local int interruptHolders = 0;  // on this thread, outermost first
}  // namespace

HeldInterrupts::HeldInterrupts() noexcept : outermost_(interruptHolders++ == 0) {
  if (!outermost_) return;
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signalNumber);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &saved_);
}

HeldInterrupts::~HeldInterrupts() {
  --interruptHolders;
  if (outermost_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

// Results are ignored, as a signal handler has nobody to report to. unlink and rmdir are both
// async-signal-safe; rmdir leaves a folder that still holds something.
void RemovePendingPathNow(const char* path, PendingPath::Kind kind) noexcept {
  if (kind == PendingPath::Kind::kFile) {
    ::unlink(path);
  } else {
    ::rmdir(path);
  }
}

}  // namespace platform

namespace {

extern "C" void RemovePendingPathsAndEnd(int signalNumber) {
  RemovePendingPathsAtEnd();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

bool SignalIsIgnored(int signalNumber) {
  struct sigaction current {};
  // With a null new action, sigaction only reports the current one and changes nothing.
  return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void RemovePendingPathsOnSignals() {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    if (SignalIsIgnored(signalNumber)) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingPathsAndEnd;
    // No further signals are blocked during the handler; the one being handled is blocked anyway,
    // as SA_NODEFER is not set.
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace sarkvane
