// The one small file layer: positional reads and writes on open files, whole-file
// reads with a size limit, and output files that vanish when they are not finished.
// Everything platform-specific about files lives behind this header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace sarkvane {

// Every failure of the file layer: the message names the file and the reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Positional I/O on one open file. Virtual so that tests can put a failing
// layer between an operation and the disk.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to out.size() bytes at offset; fewer only where the file ends.
  virtual std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) = 0;
  // Writes all of data at offset or throws.
  virtual void WriteAt(std::uint64_t offset, ByteSpan data) = 0;
  // Makes the written bytes durable (or throws).
  virtual void Flush() = 0;
};

enum class OpenMode {
  kRead,             // existing file, read only
  kReadWrite,        // existing file, content kept
  kReadWriteCreate,  // created when missing, content kept
};

std::unique_ptr<RandomAccessFile> OpenFile(const std::filesystem::path& path, OpenMode mode);

// Fills out from offset; the bytes that lie past the end of the file read as zero.
// Returns how many bytes came from the file.
std::size_t ReadAtZeroFilled(RandomAccessFile& file, std::uint64_t offset, MutableByteSpan out);

// The whole file, refused with a FileError when it is larger than maxSize.
Bytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize);

// True when a regular file (or a link to one) exists at path.
bool RegularFileExists(const std::filesystem::path& path);

// A new folder inside parent, named prefix followed by six random characters,
// that only its owner may enter (mode 0700). Throws FileError.
std::filesystem::path CreatePrivateTempFolder(const std::filesystem::path& parent,
                                              std::string_view prefix);

// Creates a new empty file (mode 0600) at path. Fails with FileError when
// anything is there already, a link included: no link is ever followed.
void CreateNewFileExclusive(const std::filesystem::path& path);

// A file created anew (an existing one is replaced whole) and written front to
// back. Unless Commit() succeeds, the destructor removes it again, so a failed
// write never leaves a half-written file behind.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(ByteSpan data);
  // Appends count zero bytes.
  void WriteZeros(std::uint64_t count);
  // Closes the file; throws when the data did not reach it.
  void Commit();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace sarkvane
