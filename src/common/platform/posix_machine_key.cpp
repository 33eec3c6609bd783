// The machine key's system calls on POSIX. The key is no file of an archive
// set, so its writes are not told to the file layer's hooks.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_io.h"
#include "common/platform/key_platform.h"
#include "common/utf8_path.h"

namespace sarkvane::platform {
namespace {

// Reads errno before anything else, since building the message may change it; call it straight
// after the failed call. what is a bare verb: "read" gives "cannot read <path>: <reason>".
[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
  const int error = errno;
  throw FileError("cannot " + what + " " + Utf8Of(path) + ": " + std::strerror(error));
}

// Closes a descriptor when it goes.
struct Descriptor {
  // Negative means nothing to close, so the result of a failed open can be stored here unchecked.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

void MakeOwnerOnlyFolder(const std::filesystem::path& folder) {
  // EEXIST comes for whatever holds the name, a file or a link included, so the checks below
  // decide whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("create", folder);
  struct stat info {};
  // lstat looks at the name itself; stat would follow a link, and the next check could never see
  // one.
  if (::lstat(folder.c_str(), &info) != 0) ThrowErrno("read", folder);
  if (S_ISLNK(info.st_mode)) {
    throw FileError(Utf8Of(folder) + " is a link, not a folder of its own");
  }
  if (!S_ISDIR(info.st_mode)) throw FileError(Utf8Of(folder) + " is no folder");
  if (info.st_uid != ::geteuid()) {
    throw FileError(Utf8Of(folder) + " belongs to another user");
  }
  // Only the bits of group and others count: 0755 & 077 is 055, so the mode becomes 0700, while
  // 0700 gives 0 and is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    ThrowErrno("make private", folder);
  }
}

}  // namespace

std::filesystem::path UserConfigFolder() {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    throw FileError("there is no home folder to keep it in (HOME is not set)");
  }
  return std::filesystem::path(home) / ".config";
}

// getrandom may be interrupted or give fewer bytes than asked, so each turn asks for the rest. On
// a throw, out may be partly filled.
void FillRandom(MutableByteSpan out) {
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(std::string("the system gave no random bytes: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
}

// mkdir makes one level only: if the parent's own parent is missing, this throws.
void MakePrivateFolder(const std::filesystem::path& folder) {
  // The parent (~/.config) may be a link of the user's own; it is made when missing.
  if (::mkdir(folder.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
    ThrowErrno("create", folder.parent_path());
  }
  MakeOwnerOnlyFolder(folder);
}

// Returns false only when nothing is found at path; a file that fails a check throws instead. The
// checks use the open descriptor, so they hold for the very file that is read, even if its name is
// changed meanwhile.
bool ReadPrivateFile(const std::filesystem::path& path, MutableByteSpan out) {
  // O_NONBLOCK keeps a FIFO from holding up the open, so the check for a regular file gets to
  // refuse it.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) {
      throw FileError("it is a link, and a key is never read through one");
    }
    ThrowErrno("read", path);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) ThrowErrno("read", path);
  if (!S_ISREG(info.st_mode)) {
    throw FileError("it is not a regular file");
  }
  if (info.st_uid != ::geteuid()) {
    throw FileError("it belongs to another user");
  }
  // The length must match exactly: for an out of 32 bytes, files of 31 and 33 both throw.
  if (static_cast<std::uint64_t>(info.st_size) != out.size()) {
    throw FileError("it is " + std::to_string(info.st_size) + " bytes long, not " +
                    std::to_string(out.size()));
  }
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got =
        ::pread(file.fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowErrno("read", path);
    // The file may shrink after its size was checked; without this the loop would never end.
    if (got == 0) throw FileError("it ended while it was read");
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Writes and flushes the bytes under temporary, then links them to target, so target never shows a
// half-written file. Returns true if these bytes were published, false if target's name was
// already taken, which leaves what is there untouched. Both paths must be on one file system, as
// link requires.
bool PublishPrivateFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        ByteSpan bytes) {
  {
    Descriptor file{
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    // Thrown outside the try, so a file already at temporary, which O_EXCL refuses, is not
    // removed.
    if (file.fd < 0) ThrowErrno("create", temporary);
    try {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) ThrowErrno("write", temporary);
        done += static_cast<std::size_t>(put);
      }
      // Flushed before the link, so that the name does not reach the disk ahead of its contents.
      if (::fsync(file.fd) != 0) ThrowErrno("flush", temporary);
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
  }
  // link() never replaces what is at its target: of two processes that make a
  // key at once, one publishes its own and the other reads it.
  const bool published = ::link(temporary.c_str(), target.c_str()) == 0;
  // Kept because the unlink below may overwrite errno, which ThrowErrno reads.
  const int error = errno;
  ::unlink(temporary.c_str());
  if (!published && error != EEXIST) {
    errno = error;
    ThrowErrno("create", target);
  }
  if (published) {
    // The new name is an entry of the folder, which needs its own flush. A failure here does not
    // change the result.
    Descriptor folder{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) ::fsync(folder.fd);
  }
  return published;
}

}  // namespace sarkvane::platform
