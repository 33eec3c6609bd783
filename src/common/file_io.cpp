#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace sarkvane {
namespace {

[[noreturn]] void ThrowErrno(std::string_view what, const std::filesystem::path& path) {
  const int error = errno;
  throw FileError(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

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
      const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("Cannot read", path_);
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, ByteSpan data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t put = ::pwrite(fd_, data.data() + done, data.size() - done,
                                   static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("Cannot write", path_);
      }
      done += static_cast<std::size_t>(put);
    }
  }

  void Flush() override {
    if (::fsync(fd_) != 0 && errno != EINVAL) ThrowErrno("Cannot flush", path_);
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<RandomAccessFile> OpenFile(const std::filesystem::path& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno("Cannot open", path);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw FileError("Cannot open " + path.string() + ": it is a folder");
  }
  return std::make_unique<PosixFile>(fd, path);
}

std::size_t ReadAtZeroFilled(RandomAccessFile& file, std::uint64_t offset, MutableByteSpan out) {
  const std::size_t got = file.ReadAt(offset, out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::byte{0});
  return got;
}

Bytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize) {
  auto file = OpenFile(path, OpenMode::kRead);
  const std::uint64_t size = file->Size();
  if (size > maxSize) {
    throw FileError("The file " + path.string() + " is too large (" + std::to_string(size) +
                    " bytes, at most " + std::to_string(maxSize) + ")");
  }
  Bytes bytes(static_cast<std::size_t>(size));
  bytes.resize(file->ReadAt(0, bytes));
  return bytes;
}

bool RegularFileExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path CreatePrivateTempFolder(const std::filesystem::path& parent,
                                              std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) ThrowErrno("Cannot create a private folder in", parent);
  return pattern;  // mkdtemp makes it with mode 0700
}

void CreateNewFileExclusive(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno("Cannot create", path);
  if (::close(fd) != 0) ThrowErrno("Cannot finish creating", path);
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) ThrowErrno("Cannot create", path);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

void OutputFile::Write(ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(fd_, data.data() + done, data.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("Cannot write", path_);
    }
    done += static_cast<std::size_t>(put);
  }
}

void OutputFile::WriteZeros(std::uint64_t count) {
  static constexpr std::size_t kBlock = 64 * 1024;
  static const Bytes zeros(kBlock);
  while (count > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlock));
    Write(ByteSpan(zeros).first(step));
    count -= step;
  }
}

void OutputFile::Commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) ThrowErrno("Cannot finish writing", path_);
  committed_ = true;
}

}  // namespace sarkvane
