// The one small file layer: positional reads and writes on open files, whole-file
// reads with a size limit, output files that replace their target only once they
// are complete, advisory locks, and the few folder operations the program needs.
// Everything platform-specific about files lives behind this header.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace sarkvane {

class PendingPath;
namespace platform {
class HeldInterrupts;
}

// An open file of the platform: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoNativeFile = -1;

// Every failure of the file layer: the message names the file and the reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first bytes of a file held read only, for a reader that parses them where
// they lie: a mapping of the file where the system has one, a copy elsewhere.
// It stays valid after the file it came from is closed.
class FileImage {
 public:
  virtual ~FileImage() = default;
  ByteSpan bytes() const { return bytes_; }

 protected:
  explicit FileImage(ByteSpan bytes) : bytes_(bytes) {}

 private:
  ByteSpan bytes_;
};

// Positional I/O on one open file. Virtual so that tests can put a failing
// layer between an operation and the disk.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to out.size() bytes at offset; fewer only where the file ends.
  virtual std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) = 0;
  // Bytes 0 to length of the file (or throws, also when it holds fewer). This
  // one reads them into memory that is not zero-filled first; a layer that can
  // map the file maps them instead of copying them.
  virtual std::unique_ptr<const FileImage> Image(std::uint64_t length);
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

// Opens a regular file. Anything else (a folder, a FIFO, a device) is refused
// with a FileError without blocking on it.
std::unique_ptr<RandomAccessFile> OpenFile(const std::filesystem::path& path, OpenMode mode);

// Opens one part of an archive set for reading (or throws FileError): where an
// operation takes one, tests put failing files between it and the disk.
using PartOpener =
    std::function<std::unique_ptr<RandomAccessFile>(const std::filesystem::path& partPath)>;

// Fills out from offset; the bytes that lie past the end of the file read as zero.
// Returns how many bytes came from the file.
std::size_t ReadAtZeroFilled(RandomAccessFile& file, std::uint64_t offset, MutableByteSpan out);

// The whole file, refused with a FileError when it is larger than maxSize.
Bytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize);

// The folder that path's file lies in: "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& path);

// True when a regular file (or a link to one) exists at path.
bool RegularFileExists(const std::filesystem::path& path);

// True when path itself is a symbolic link, dangling or not.
bool IsSymbolicLink(const std::filesystem::path& path);

// Which file a path leads to (links followed): equal identities are the same
// file, however it is named. None when nothing is there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// A new folder inside parent, named prefix followed by six random characters,
// that only its owner may enter (mode 0700). Throws FileError.
std::filesystem::path CreatePrivateTempFolder(const std::filesystem::path& parent,
                                              std::string_view prefix);

// Creates a new empty file (mode 0600) at path. Fails with FileError when
// anything is there already, a link included: no link is ever followed.
void CreateNewFileExclusive(const std::filesystem::path& path);

// Writes pieces one after the other as the whole of the file at path, in one
// gathered write: created (mode 0600) when missing, cut to nothing otherwise,
// and never through a link. Nothing is flushed: this is for a scratch file in a
// private folder, read and removed again at once. Throws FileError.
void WriteScratchFile(const std::filesystem::path& path, std::span<const ByteSpan> pieces);

// Creates the folder at path; false when a folder is there already (a link to
// one is not a folder). Throws FileError for anything else there.
bool CreateFolder(const std::filesystem::path& path);

// Removes the file (or the link itself) at path; true when one was there.
// Throws FileError when it cannot be removed.
bool RemoveFile(const std::filesystem::path& path);

// Makes the names in a folder durable: a file created, renamed or removed in it
// survives a crash once this returns. Throws FileError.
void FlushFolder(const std::filesystem::path& folder);

// Small files of one change to the disk made durable together, at one
// moment, instead of each with a flush of its own (and one of its folder):
// however many they are, Flush costs a flush of their file system and one of
// each folder they lie in where the system offers the first (Linux), and one
// flush per file elsewhere (Windows). Every file lies on the file system of
// the folder the batch is made for, which exists when the batch is made: the
// batch holds it open from then, so that its flush reports a failure of any
// write that reached the disk meanwhile.
class DurableBatch {
 public:
  explicit DurableBatch(std::filesystem::path folder);
  ~DurableBatch();
  DurableBatch(const DurableBatch&) = delete;
  DurableBatch& operator=(const DurableBatch&) = delete;

  // A file the caller created at its own name and wrote, unflushed: one that a
  // crash before Flush may leave torn, which its reader must tell.
  void Add(const std::filesystem::path& written);
  // The whole new content of the file at target, kept in memory until Flush
  // writes it beside the target and renames it over the target once it is
  // durable (never through a link): a crash leaves the old file or the whole
  // new one. The last content given for a target is the one written.
  void Replace(const std::filesystem::path& target, Bytes content);
  bool empty() const { return written_.empty() && replacements_.empty(); }

  // Makes all of it durable, and forgets it. Throws FileError; a target to
  // be replaced then holds its old file or its whole new one, and no
  // temporary file stays.
  void Flush();

 private:
  std::filesystem::path folder_;
  NativeFile fileSystem_ = kNoNativeFile;  // the folder held open, where the system flushes it
  std::vector<std::filesystem::path> written_;
  std::vector<std::pair<std::filesystem::path, Bytes>> replacements_;
  std::map<std::filesystem::path, std::size_t> replacementOf_;  // its place in replacements_
};

// The folder that a batch of output files is written into, opened once, so
// that every file of the batch is made in this very folder whatever comes at
// its name meanwhile (a link swapped in for it included). Where the system
// makes files without a name (Linux), each file is written unnamed there and
// gets its target's name only once it is whole: nothing of it is ever seen
// under another name, an interrupt or a kill leaves nothing behind, and the
// folder's entries change once per file. Elsewhere a private folder (only its
// owner may enter it) is made inside it to hold the temporary files, so that
// the entries of a folder of many files also change once for each file, by
// its rename into place; it is registered as a pending path, so an interrupt
// removes it with what is in it, and it goes with the object. Where neither
// can be had, or where the system gains nothing from them (Windows), output
// files are written beside their targets as always. No output file made in
// it may outlive the object.
class OutputFolder {
 public:
  // A batch folder for the output files whose targets lie in folder.
  explicit OutputFolder(const std::filesystem::path& folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Whether its files are written without a name until they are committed.
  bool writesUnnamed() const { return unnamed_; }
  // Whether the folder held nothing when it was opened: a file of the batch
  // then replaces another only when one came meanwhile, so the threads that
  // write them need not look (the commit still flushes one that does).
  bool startedEmpty() const { return startedEmpty_; }

 private:
  friend class OutputFile;
  std::filesystem::path folder_;
  NativeFile folderHandle_ = kNoNativeFile;  // folder itself, when its files are unnamed
  bool unnamed_ = false;
  bool startedEmpty_ = false;
  // Whether the process may link a file by its descriptor alone.
  mutable std::atomic<bool> linksByDescriptor_{true};
  std::filesystem::path scratchPath_;  // empty when no scratch folder was made
  NativeFile scratchHandle_ = kNoNativeFile;
  std::unique_ptr<PendingPath> pending_;
};

// A file written whole and then put in place of its target. It is written under
// a temporary name in the target's folder (or unnamed, or in a scratch folder:
// OutputFolder), created exclusively (never through a link); Commit() renames
// it over the target, which until then is untouched. A link at the target's
// name is replaced, never followed. Unless Commit()
// succeeds, the destructor removes the temporary file, so a failed write leaves
// the old file as it was and nothing half-written behind.
class OutputFile {
 public:
  enum class Durability {
    // The data is flushed before the rename when it replaces an existing file,
    // whose old content would otherwise be at stake in a crash.
    kWhenReplacing,
    // The data and the folder are always flushed: the file is durable once
    // Commit() returns.
    kAlways,
  };

  // The temporary file is named temporaryPrefix, six random characters and
  // ".tmp"; a writer that must find its own leftovers again gives a prefix of its own.
  explicit OutputFile(const std::filesystem::path& target,
                      Durability durability = Durability::kWhenReplacing,
                      std::string_view temporaryPrefix = kTemporaryPrefix);
  static constexpr std::string_view kTemporaryPrefix = ".sarkvane-";
  // The temporaries of this prefix that killed writers left in folder.
  static std::vector<std::filesystem::path> LeftoverTemporaries(
      const std::filesystem::path& folder, std::string_view temporaryPrefix = kTemporaryPrefix);
  // The same made in batch when batch serves the target's folder: unnamed
  // there, or in its scratch folder when nothing is at the target's name yet
  // (and beside the target otherwise, or without batch).
  OutputFile(const std::filesystem::path& target, Durability durability, const OutputFolder* batch);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(ByteSpan data);
  // Appends count zero bytes. A long run of them is left as a hole where the
  // file system keeps one (a sparse file): the same bytes, taking no room on
  // the disk. Where it cannot, the zeros are written, once the disk is found
  // to have room for them.
  void WriteZeros(std::uint64_t count);
  // Makes what was written so far durable now, so that a thread of its own can
  // pay for the flush that Commit would make; Commit flushes again only what
  // was written after it.
  void Flush();
  // Flushes as the durability asks and renames the file over the target; throws
  // when the data did not reach it (the target is then as it was).
  void Commit();
  // The same only while nothing is at the target's name: false when something
  // is (a file, a link, a folder), which is then untouched and the file kept,
  // to be committed over it or dropped. The one way to publish a file that
  // must not replace what may have come meanwhile.
  bool CommitIfNew();

  const std::filesystem::path& path() const { return target_; }
  // Whether something was found at the target's name: when the file was made
  // (a file made unnamed does not look) or by CommitIfNew. Only then can
  // Commit replace a file (or a link), unless one appears meanwhile.
  bool replaces() const { return targetSeen_; }

 private:
  OutputFile(const std::filesystem::path& target, Durability durability,
             std::string_view temporaryPrefix, const OutputFolder* batch);

  // Commit once something is at the target's name: the file replaces it.
  void CommitReplacing();

  // Makes the file count bytes longer with a hole; false where the file
  // system keeps no holes.
  bool ExtendWithHole(std::uint64_t count);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  // The folder opened that the temporary file was made in, and its name
  // there; kNoNativeFile when the temporary file lies beside the target.
  NativeFile temporaryFolder_ = kNoNativeFile;
  std::filesystem::path temporaryName_;
  // The target's folder opened, when the file is made there unnamed: it is
  // given its name, or a temporary one, only at the commit. Its temporary_
  // is then only what the change recorder knows it by until then.
  NativeFile unnamedIn_ = kNoNativeFile;
  std::atomic<bool>* linksByDescriptor_ = nullptr;
  Durability durability_;
  bool targetSeen_ = false;
  bool modeKept_ = false;  // given the mode of the file it replaces already
  NativeFile file_ = kNoNativeFile;
  bool committed_ = false;
  bool unflushed_ = true;   // created or written since the last flush
  std::uint64_t size_ = 0;  // bytes written so far
  std::unique_ptr<PendingPath> pending_;
};

// An advisory lock on an existing file, held until the object goes: exclusive
// for one writer, or shared by any number of readers while no writer holds it.
// Only other lockers wait for it: reading and writing the file stay possible.
class FileLock {
 public:
  enum class Kind { kExclusive, kShared };
  // Waits up to `patience` for the lock; null when a holder that excludes it
  // keeps it that long. Throws FileError when the file cannot be opened.
  static std::unique_ptr<FileLock> Acquire(const std::filesystem::path& path,
                                           std::chrono::milliseconds patience,
                                           Kind kind = Kind::kExclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(NativeFile file) : file_(file) {}
  NativeFile file_;
};

// Called each time a lock is found held and the locker is about to wait for
// it, so that a test can let the holder go at that moment; null for none.
using LockWaitHook = void (*)();
void SetLockWaitHook(LockWaitHook hook);

// Paths that must not outlive an interrupted process: the temporary files being
// written and the preview's private folder. While registered, a path is removed
// by RemovePendingPaths, which a signal handler may call (it is
// async-signal-safe). Registration is best effort: at most
// kPendingPathCapacity paths at once.
inline constexpr int kPendingPathCapacity = 64;
class PendingPath {
 public:
  enum class Kind { kFile, kFolder };
  // Makes the path with make, which returns it (or throws), and registers it.
  // The thread holds interrupts off in between, and an interrupt on another
  // thread waits for the registration, so no interrupt finds the path made
  // but unknown. Once RemovePendingPathsAtEnd has begun, nothing more is made:
  // FileError.
  PendingPath(Kind kind, const std::function<std::filesystem::path()>& make);
  ~PendingPath();  // unregisters; removes nothing
  PendingPath(const PendingPath&) = delete;
  PendingPath& operator=(const PendingPath&) = delete;

 private:
  void Register(const std::filesystem::path& path, Kind kind);
  int slot_ = -1;
};
// Holds this thread's interrupts off while it lives, as making a path does,
// so that the temporary files made meanwhile change no signal mask each: a
// batch of short files holds them across a few files at a time. An interrupt
// meanwhile waits until the holder goes, then acts as it would have. Holders
// nest; only the outermost changes the mask.
class InterruptsHeldOff {
 public:
  InterruptsHeldOff();
  ~InterruptsHeldOff();
  InterruptsHeldOff(const InterruptsHeldOff&) = delete;
  InterruptsHeldOff& operator=(const InterruptsHeldOff&) = delete;

 private:
  std::unique_ptr<platform::HeldInterrupts> held_;
};
// Removes every registered path: files first, then folders.
void RemovePendingPaths() noexcept;
// The same for a process about to end, from its signal or console handler:
// no path is made from now on, and those being made are waited for (a
// moment at most) so that they are removed too.
void RemovePendingPathsAtEnd() noexcept;
// From now on an interrupt or termination signal (SIGINT, SIGTERM, SIGHUP;
// on Windows Ctrl+C, Ctrl+Break and the console being closed) removes the
// registered paths before it ends the process as it would have. A signal the
// process ignores stays ignored.
void RemovePendingPathsOnSignals();
// True when the signal is ignored now (SIGHUP under nohup, SIGINT in a
// background job): whoever started the process asked for that.
bool SignalIsIgnored(int signalNumber);

// The steps that change what is on disk, for tests that stop the process at
// each of them in turn to see what a crash at that moment leaves behind.
enum class FileStep { kWrite, kFlush, kRename, kRemove };
using FileStepHook = void (*)(FileStep step);
// Called before every such step of the file layer; null (the default) for none.
void SetFileStepHook(FileStepHook hook);

// What one step of the file layer did to the disk, told once it is done, for
// tests that model a power cut: from these a test rebuilds every state that a
// file system may leave when the power goes, by what was and was not flushed.
struct FileChange {
  enum class Kind {
    kCreate,        // a new empty file at path (a cut one, for a scratch file)
    kCreateFolder,  // a new folder at path
    kWrite,         // data written at offset of the file at path
    kResize,        // the file at path made offset bytes long; new bytes read as zeros
    kFlush,         // the file at path made durable
    kFlushFolder,   // the names in the folder at path made durable
    // every file's and folder's pending changes on the file system that holds
    // path made durable
    kFlushFileSystem,
    kRename,  // the file at path now named to
    kRemove,  // the name path removed
  };
  Kind kind;
  const std::filesystem::path& path;
  const std::filesystem::path* to = nullptr;
  std::uint64_t offset = 0;
  ByteSpan data;
};
using FileChangeRecorder = void (*)(const FileChange& change);
// Called after every change of the file layer; null (the default) for none.
void SetFileChangeRecorder(FileChangeRecorder recorder);

}  // namespace sarkvane
