// The portable part of the file layer; the system calls live in
// platform/posix_file_io.cpp and platform/win32_file_io.cpp.
#include "common/file_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "common/platform/file_platform.h"
#include "common/utf8_path.h"

namespace sarkvane {
namespace {

// Wraps the file layer's reads, crash-safe batches of small files and the registry of temporary
// paths around system calls made in platform. DurableBatch::Flush writes each new content to a
// temporary file, which a PendingPath puts in a fixed table of slots, then flushes, renames and
// unregisters it. RemovePendingPaths walks that table without allocating, and
// RemovePendingPathsAtEnd first bars new paths and waits for those being made. The test hooks are
// process-wide atomics, null until set.
std::atomic<FileStepHook> fileStepHook{nullptr};
std::atomic<FileChangeRecorder> fileChangeRecorder{nullptr};
std::atomic<LockWaitHook> lockWaitHook{nullptr};

}  // namespace

namespace platform {

void BeforeStep(FileStep step) {
  // Loaded once into a local, so a hook cleared by another thread between the test and the call
  // cannot turn into a call through null.
  if (const FileStepHook hook = fileStepHook.load(std::memory_order_relaxed)) hook(step);
}

void BeforeLockWait() {
  if (const LockWaitHook hook = lockWaitHook.load(std::memory_order_relaxed)) hook();
}

void Recorded(const FileChange& change) {
  if (const FileChangeRecorder recorder = fileChangeRecorder.load(std::memory_order_relaxed))
    recorder(change);
}

// The generator belongs to the calling thread, so drawing a name needs no lock.
std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded from the random device and the address of a fresh object, so that
  // two processes started together draw different names.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    const int local = 0;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local));
  }()};
  std::string suffix(6, ' ');
  // The array's size counts the closing NUL: 37 - 1 leaves indexes 0 to 35.
  for (char& c : suffix) c = kChars[generator() % (sizeof kChars - 1)];
  return suffix;
}

}  // namespace platform

namespace {

// A copy of the file's bytes in memory of its own.
class CopiedImage final : public FileImage {
 public:
  // The base is built before bytes_, so get() still sees the pointer here. Moving the pointer
  // leaves the bytes where they are, so the span stays valid.
  CopiedImage(std::unique_ptr<std::byte[]> bytes, std::size_t size)
      : FileImage(ByteSpan(bytes.get(), size)), bytes_(std::move(bytes)) {}

 private:
  std::unique_ptr<std::byte[]> bytes_;
};

}  // namespace

std::unique_ptr<const FileImage> RandomAccessFile::Image(std::uint64_t length) {
  // Where size_t has 32 bits, a longer length would be cut by the cast below and only part of the
  // file read.
  if (length > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const auto size = static_cast<std::size_t>(length);
  // Not zero-filled: every byte is one just read.
  std::unique_ptr<std::byte[]> bytes(new std::byte[size]);
  if (ReadAt(0, MutableByteSpan(bytes.get(), size)) != size) {
    throw FileError("The file ended before byte " + std::to_string(length) + " while it was read");
  }
  return std::make_unique<CopiedImage>(std::move(bytes), size);
}

std::size_t ReadAtZeroFilled(RandomAccessFile& file, std::uint64_t offset, MutableByteSpan out) {
  const std::size_t got = file.ReadAt(offset, out);
  // With 512 bytes asked at offset 1000 of a file of 1100, got is 100 and bytes 100 to 511 are
  // cleared.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::byte{0});
  return got;
}

Bytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize) {
  auto file = OpenFile(path, OpenMode::kRead);
  const std::uint64_t size = file->Size();
  // Checked before the buffer is made, so an oversized file costs no memory.
  if (size > maxSize) {
    throw FileError("The file " + Utf8Of(path) + " is too large (" + std::to_string(size) +
                    " bytes, at most " + std::to_string(maxSize) + ")");
  }
  Bytes bytes(static_cast<std::size_t>(size));
  // The file may have shrunk since Size(); the result is then cut to what was read. Bytes added
  // meanwhile are left out.
  bytes.resize(file->ReadAt(0, bytes));
  return bytes;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  // A bare name has an empty parent path, which names no folder, so "." stands in for it.
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

bool RegularFileExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

void OutputFile::WriteZeros(std::uint64_t count) {
  static constexpr std::size_t kBlock = std::size_t{64} * 1024;
  if (count >= kBlock) {
    // Shorter runs skip this and are simply written.
    if (ExtendWithHole(count)) return;
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(FolderOf(target_), error);
    // Failing here spares filling the disk before the write fails. When the free space cannot be
    // found out, the write is tried anyway.
    if (!error && space.available < count) {
      throw FileError("Cannot write " + Utf8Of(target_) + ": its last " + std::to_string(count) +
                      " bytes are zeros, and its disk has " + std::to_string(space.available) +
                      " bytes free");
    }
  }
  static const Bytes zeros(kBlock);
  while (count > 0) {
    // A count of 150000 goes out as 65536, 65536 and 18928. The minimum is taken in 64 bits,
    // before the cast.
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlock));
    Write(ByteSpan(zeros).first(step));
    count -= step;
  }
}

// fileSystem_ is opened from the member, as the parameter is already moved from; this needs
// folder_ to stay declared before fileSystem_.
DurableBatch::DurableBatch(std::filesystem::path folder)
    : folder_(std::move(folder)), fileSystem_(platform::OpenFileSystemOf(folder_)) {}

DurableBatch::~DurableBatch() { platform::CloseFileSystem(fileSystem_); }

void DurableBatch::Add(const std::filesystem::path& written) { written_.push_back(written); }

void DurableBatch::Replace(const std::filesystem::path& target, Bytes content) {
  // The size before the append is the index the new entry will get. Targets A, B, A give indexes 0
  // and 1, and the third call only swaps the content at 0.
  const auto [at, added] = replacementOf_.emplace(target, replacements_.size());
  if (!added) {
    replacements_[at->second].second = std::move(content);
    return;
  }
  replacements_.emplace_back(target, std::move(content));
}

void DurableBatch::Flush() {
  // The batch is emptied before any work, so after a failure it holds nothing and the caller must
  // give its files again.
  std::vector<std::filesystem::path> files = std::move(written_);
  const auto replacements = std::move(replacements_);
  written_.clear();
  replacements_.clear();
  replacementOf_.clear();
  // An interrupt waits until every temporary file is renamed or removed
  // (those an interrupt on a thread of its own may meet are registered).
  const platform::HeldInterrupts held;
  // The temporary files not renamed yet, removed should anything fail.
  std::vector<std::filesystem::path> temporaries;
  // Declared after held and so destroyed before it: interrupts stay held off until the last
  // registration is gone.
  std::vector<std::unique_ptr<PendingPath>> pending;
  try {
    for (const auto& replacement : replacements) {
      // The name is listed before the file is made, so the cleanup below also finds one whose
      // writing failed halfway. Lying beside its target, it can be renamed within one folder.
      temporaries.push_back(
          FolderOf(replacement.first) /
          (std::string(OutputFile::kTemporaryPrefix) + platform::RandomSuffix() + ".tmp"));
      // The constructor runs the lambda at once, so capturing the loop's variables by reference
      // holds.
      pending.push_back(std::make_unique<PendingPath>(PendingPath::Kind::kFile, [&] {
        platform::WriteNewFileUnflushed(temporaries.back(), replacement.second);
        return temporaries.back();
      }));
      files.push_back(temporaries.back());
    }
    if (!files.empty()) platform::FlushFilesTogether(fileSystem_, folder_, files);
    // Each new content is whole on the disk before its name takes it.
    for (std::size_t i = 0; i < replacements.size(); ++i) {
      platform::RenameOver(temporaries[i], replacements[i].first);
      // An empty entry tells the cleanup that this file now bears its target's name.
      temporaries[i].clear();
      pending[i].reset();
    }
    std::vector<std::filesystem::path> folders;
    for (const std::filesystem::path& file : files) {
      // A temporary file shares its target's folder, so its old name still leads to the folder
      // whose entries the rename changed. Each folder is listed once.
      const std::filesystem::path folder = FolderOf(file);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
      }
    }
    // Until this, a crash could still undo the renames.
    for (const std::filesystem::path& folder : folders) FlushFolder(folder);
  } catch (...) {
    for (const std::filesystem::path& temporary : temporaries) {
      if (temporary.empty()) continue;
      // A failed removal must neither hide the first error nor keep the other temporaries from
      // being removed. Targets renamed before the failure keep their new content.
      try {
        RemoveFile(temporary);
      } catch (const FileError&) {
      }
    }
    throw;
  }
}

namespace {

// Fixed room, filled and read without allocating, so that a signal handler can
// walk it.
constexpr int kPendingSlots = kPendingPathCapacity;
constexpr std::size_t kPendingPathRoom = 4096;
// A slot goes from kFree to kFilling, which claims it for one thread, then to kRegistered, and
// back to kFree when its PendingPath goes.
enum SlotState : int { kFree, kFilling, kRegistered };
struct PendingSlot {
  std::atomic<int> state{kFree};
  PendingPath::Kind kind = PendingPath::Kind::kFile;
  std::filesystem::path::value_type path[kPendingPathRoom] = {};
};
PendingSlot pendingSlots[kPendingSlots];

// Paths between being made and being registered, and whether the process has
// begun to end (after which none is made).
std::atomic<int> pathsBeingMade{0};
std::atomic<bool> pathsEnded{false};

// A thread making a path holds interrupts off, so the end never waits for its
// own thread; the bound is for a thread stuck in the system meanwhile.
constexpr long kMostWaitsForPaths = 1'000'000;

}  // namespace

PendingPath::PendingPath(Kind kind, const std::function<std::filesystem::path()>& make) {
  const platform::HeldInterrupts held;
  // Counted before pathsEnded is read, while the ending side sets pathsEnded before it reads the
  // count. So either this thread sees the end and makes nothing, or the end sees the count and
  // waits.
  pathsBeingMade.fetch_add(1);
  // Counted down before the interrupts are let through again.
  struct Made {
    ~Made() { pathsBeingMade.fetch_sub(1); }
  } made;
  if (pathsEnded.load()) throw FileError("Cannot make a file: the program is ending");
  Register(make(), kind);
}

void PendingPath::Register(const std::filesystem::path& path, Kind kind) {
  const std::filesystem::path::string_type& text = path.native();
  // A path of 4095 characters still fits with its NUL. A longer one, or one that finds no free
  // slot, goes unregistered and slot_ stays -1.
  if (text.size() >= kPendingPathRoom) return;
  for (int i = 0; i < kPendingSlots; ++i) {
    // Reset for each slot, because a failed exchange overwrites it with the state found.
    int expected = kFree;
    if (!pendingSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    pendingSlots[i].kind = kind;
    std::copy_n(text.c_str(), text.size() + 1, pendingSlots[i].path);
    // Stored last, so whoever sees kRegistered finds the kind and path complete.
    pendingSlots[i].state.store(kRegistered);
    slot_ = i;
    return;
  }
}

PendingPath::~PendingPath() {
  if (slot_ >= 0) pendingSlots[slot_].state.store(kFree);
}

OutputFile::OutputFile(const std::filesystem::path& target, Durability durability,
                       std::string_view temporaryPrefix)
    : OutputFile(target, durability, temporaryPrefix, nullptr) {}

std::vector<std::filesystem::path> OutputFile::LeftoverTemporaries(
    const std::filesystem::path& folder, std::string_view temporaryPrefix) {
  std::vector<std::filesystem::path> leftovers;
  std::error_code error;
  // The prefix, then the six characters of the random suffix and ".tmp".
  constexpr std::size_t kSuffixLength = 6 + 4;
  // A folder that cannot be read gives an empty list, and an error midway ends the walk with what
  // was found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Utf8Of(it->path().filename());
    // For the default prefix of 10 characters, ".sarkvane-a1b2c3.tmp" matches with 20.
    if (name.size() == temporaryPrefix.size() + kSuffixLength &&
        name.starts_with(temporaryPrefix) && name.ends_with(".tmp")) {
      leftovers.push_back(it->path());
    }
  }
  return leftovers;
}

OutputFile::OutputFile(const std::filesystem::path& target, Durability durability,
                       const OutputFolder* batch)
    : OutputFile(target, durability, kTemporaryPrefix, batch) {}

InterruptsHeldOff::InterruptsHeldOff() : held_(std::make_unique<platform::HeldInterrupts>()) {}

// Defined here because the header only declares HeldInterrupts, and deleting it needs the whole
// type.
InterruptsHeldOff::~InterruptsHeldOff() = default;

void RemovePendingPaths() noexcept {
  for (const PendingPath::Kind kind : {PendingPath::Kind::kFile, PendingPath::Kind::kFolder}) {
    for (PendingSlot& slot : pendingSlots) {
      // The state is tested first, since the kind and path of a slot still being filled may be
      // incomplete.
      if (slot.state.load() != kRegistered || slot.kind != kind) continue;
      platform::RemovePendingPathNow(slot.path, kind);
    }
  }
}

void RemovePendingPathsAtEnd() noexcept {
  pathsEnded.store(true);
  // The limit counts yields, not time. Once it is reached, the paths registered so far are removed
  // all the same.
  for (long wait = 0; pathsBeingMade.load() != 0 && wait < kMostWaitsForPaths; ++wait) {
    std::this_thread::yield();
  }
  RemovePendingPaths();
}

// A step that has already loaded the old hook still calls it after this returns.
void SetFileStepHook(FileStepHook hook) { fileStepHook.store(hook); }

void SetFileChangeRecorder(FileChangeRecorder recorder) { fileChangeRecorder.store(recorder); }

void SetLockWaitHook(LockWaitHook hook) { lockWaitHook.store(hook); }

}  // namespace sarkvane
