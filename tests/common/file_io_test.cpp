#include "common/file_io.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "support/faults.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::FileNames;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// Byte i holds i modulo 256, so the values start again at 0 from offset 256.
Bytes Numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i);
  return bytes;
}

TEST(FileLayer, OpeningTellsWhichFileAndWhy) {
  TempFolder folder;
  try {
    OpenFile(folder.path() / "missing", OpenMode::kRead);
    FAIL() << "a missing file was opened";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find((folder.path() / "missing").string()),
              std::string::npos);
  }
  // kReadWrite does not create a missing file; the next test uses kReadWriteCreate for that.
  EXPECT_THROW(OpenFile(folder.path() / "missing", OpenMode::kReadWrite), FileError);
  EXPECT_THROW(OpenFile(folder.path(), OpenMode::kRead), FileError);
  EXPECT_FALSE(RegularFileExists(folder.path()));
  EXPECT_FALSE(RegularFileExists(folder.path() / "missing"));
}

TEST(FileLayer, WritesInPlaceWithoutTruncatingAndReadsZerosPastTheEnd) {
  TempFolder folder;
  const auto path = folder.path() / "file";
  WriteFileBytes(path, Numbered(100));
  {
    auto file = OpenFile(path, OpenMode::kReadWrite);
    file->WriteAt(10, Bytes(3, std::byte{0xFF}));
    EXPECT_EQ(file->Size(), 100u);
    // The 0x55 filling differs from zero, so the last four bytes can only match below if
    // ReadAtZeroFilled cleared them: 100 - 96 = 4 bytes are read, and the other four lie past the
    // end.
    Bytes tail(8, std::byte{0x55});
    EXPECT_EQ(file->ReadAt(96, tail), 4u);  // fewer only where the file ends
    EXPECT_EQ(ReadAtZeroFilled(*file, 96, tail), 4u);
    EXPECT_EQ(tail, (Bytes{std::byte{96}, std::byte{97}, std::byte{98}, std::byte{99}, std::byte{0},
                           std::byte{0}, std::byte{0}, std::byte{0}}));
  }
  // The block above has ended, so the handle is gone before the file is read back.
  Bytes expected = Numbered(100);
  std::fill_n(expected.begin() + 10, 3, std::byte{0xFF});
  EXPECT_EQ(ReadFileBytes(path), expected);

  // A new file written past its start holds zeros before what was written.
  const auto created = folder.path() / "created";
  OpenFile(created, OpenMode::kReadWriteCreate)->WriteAt(6, Bytes(2, std::byte{1}));
  EXPECT_EQ(ReadFileBytes(created), (Bytes{{}, {}, {}, {}, {}, {}, std::byte{1}, std::byte{1}}));
}

TEST(FileLayer, ReadsAWholeFileOnlyWithinItsLimit) {
  TempFolder folder;
  const auto path = folder.path() / "file";
  WriteFileBytes(path, Numbered(300));
  // The limit is inclusive: 300 bytes pass a limit of 300, and a limit of 299 throws instead of
  // returning a shortened result.
  EXPECT_EQ(ReadWholeFile(path, 300), Numbered(300));
  EXPECT_THROW(ReadWholeFile(path, 299), FileError);
}

// The platform's file maps the bytes (a large mapping is faulted in by a helper
// thread, which an image dropped at once must stop); a layer that only reads
// (the test part) gets the copy. Both give exactly the first bytes, or refuse.
TEST(FileImage, HoldsTheFirstBytesOrIsRefusedWhenTheFileIsShorter) {
  TempFolder folder;
  const auto path = folder.path() / "file";
  constexpr std::size_t kSize = (std::size_t{5} << 20) + 3;
  // No period of 256: an image shifted by a page would not match.
  Bytes bytes(kSize);
  for (std::size_t i = 0; i < kSize; ++i)
    bytes[i] = static_cast<std::byte>((i * 2654435761u) >> 24);
  WriteFileBytes(path, bytes);
  const auto platformFile = OpenFile(path, OpenMode::kRead);
  testing::MemoryPart memoryFile(bytes);
  for (RandomAccessFile* file : {platformFile.get(), static_cast<RandomAccessFile*>(&memoryFile)}) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{37}, kSize}) {
      const auto image = file->Image(length);
      EXPECT_TRUE(std::equal(image->bytes().begin(), image->bytes().end(), bytes.begin(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(length)))
          << length;
    }
    { const auto dropped = file->Image(kSize); }  // before anything is read
    EXPECT_THROW(file->Image(kSize + 1), FileError);
  }
}

// A load closes the cache before it parses the image, and a save renames a new
// file over the old one: the image keeps the bytes it was made of.
TEST(FileImage, OutlivesItsFileAndAFileRenamedOverIt) {
  TempFolder folder;
  const auto path = folder.path() / "file";
  WriteFileBytes(path, Numbered(5000));
  const auto image = OpenFile(path, OpenMode::kRead)->Image(5000);
  OutputFile replacement(path);
  replacement.Write(Bytes(10, std::byte{0xEE}));
  replacement.Commit();
  const Bytes expected = Numbered(5000);
  EXPECT_TRUE(
      std::equal(image->bytes().begin(), image->bytes().end(), expected.begin(), expected.end()));
  EXPECT_EQ(ReadFileBytes(path), Bytes(10, std::byte{0xEE}));
}

TEST(FileLayer, AnOutputFileReplacesItsTargetOnlyWhenCommitted) {
  TempFolder folder;
  const auto path = folder.path() / "out";
  WriteFileBytes(path, Numbered(50));
  {
    // Leaves its block without Commit: the destructor must drop the three bytes and its temporary
    // file, and the old 50 bytes must stay.
    OutputFile out(path);
    out.Write(Numbered(3));
    EXPECT_EQ(ReadFileBytes(path), Numbered(50)) << "the target changed before the commit";
  }
  EXPECT_EQ(ReadFileBytes(path), Numbered(50)) << "an unfinished write touched the old file";
  EXPECT_EQ(FileNames(folder.path()), std::set<std::string>{"out"}) << "a temporary file stayed";
  {
    OutputFile out(path);
    out.Write(Numbered(3));
    out.WriteZeros(70000);
    out.Commit();
  }
  Bytes expected = Numbered(3);
  // resize adds zero bytes, which gives the 3 numbered bytes and 70000 zeros written above.
  expected.resize(70003);
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_EQ(FileNames(folder.path()), std::set<std::string>{"out"});
}

int flushes = 0;
void CountFlushes(FileStep step) {
  if (step == FileStep::kFlush) ++flushes;
}

// A file that replaces another is flushed once before the rename, whether the
// commit or an earlier Flush did it; what is written after a Flush is flushed
// again, and a new file is not flushed unless it must always be durable.
TEST(FileLayer, AnOutputFileIsFlushedWhereItMustBeAndOnlyOnce) {
  struct Case {
    const char* what;
    bool targetExists;
    OutputFile::Durability durability;
    bool flushEarly;
    bool writeAfterFlush;
    int flushes;
  };
  using enum OutputFile::Durability;
  const Case cases[] = {
      {"a new file", false, kWhenReplacing, false, false, 0},
      {"a replacement", true, kWhenReplacing, false, false, 1},
      {"a replacement flushed early", true, kWhenReplacing, true, false, 1},
      {"a replacement written after its flush", true, kWhenReplacing, true, true, 2},
      {"a new file that must be durable", false, kAlways, false, false, 2},  // and its folder
      {"a durable file flushed early", false, kAlways, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto path = folder.path() / "out";
    if (c.targetExists) WriteFileBytes(path, Numbered(50));
    flushes = 0;
    SetFileStepHook(CountFlushes);
    {
      OutputFile out(path, c.durability);
      out.Write(Numbered(3));
      if (c.flushEarly) out.Flush();
      if (c.writeAfterFlush) out.Write(Numbered(4));
      out.Commit();
    }
    SetFileStepHook(nullptr);
    EXPECT_EQ(flushes, c.flushes);
    EXPECT_EQ(ReadFileBytes(path).size(), c.writeAfterFlush ? 7u : 3u);
  }
}

// However many files a batch holds, it costs the same flushes where the
// system flushes a whole file system at once; each target ends up holding the
// last content given for it, a link at a target's name is replaced, not
// followed, and no temporary file stays.
TEST(FileLayer, ADurableBatchPutsItsFilesInPlaceWithTheSameFlushesForAnyCount) {
  std::vector<int> flushesOfCount;
  for (const int count : {1, 20}) {
    SCOPED_TRACE(count);
    TempFolder folder;
    const auto victim = folder.path() / "victim";
    const auto link = folder.path() / "link";
    WriteFileBytes(victim, Numbered(40));
    if (kCanMakeSymbolicLinks) std::filesystem::create_symlink(victim, link);
    WriteFileBytes(folder.path() / "old", Numbered(50));
    WriteFileBytes(folder.path() / "added", Numbered(9));
    DurableBatch batch(folder.path());
    for (int i = 0; i < count; ++i) {
      batch.Replace(folder.path() / ("new" + std::to_string(i)), Numbered(i + 1));
    }
    batch.Replace(folder.path() / "old", Numbered(2));
    batch.Replace(folder.path() / "old", Numbered(3));
    batch.Replace(link, Numbered(7));
    batch.Add(folder.path() / "added");
    flushes = 0;
    SetFileStepHook(CountFlushes);
    batch.Flush();
    SetFileStepHook(nullptr);
    flushesOfCount.push_back(flushes);
    EXPECT_TRUE(batch.empty());
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(ReadFileBytes(folder.path() / ("new" + std::to_string(i))), Numbered(i + 1));
    }
    EXPECT_EQ(ReadFileBytes(folder.path() / "old"), Numbered(3));
    EXPECT_EQ(ReadFileBytes(victim), Numbered(40));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(link), Numbered(7));
    for (const std::string& name : FileNames(folder.path())) {
      EXPECT_FALSE(name.starts_with(".")) << name << " was left behind";
    }
  }
#if defined(__linux__)
  EXPECT_EQ(flushesOfCount[0], flushesOfCount[1]);
#endif
}

// A target that cannot be replaced fails the flush; the targets renamed
// before it hold their whole new content, the others their old one, and no
// temporary file stays.
TEST(FileLayer, ADurableBatchThatFailsLeavesEachTargetWholeAndNoTemporaryFile) {
  TempFolder folder;
  const auto blocked = folder.path() / "blocked";
  std::filesystem::create_directory(blocked);
  WriteFileBytes(blocked / "inside", Numbered(1));  // a folder with files is never renamed over
  WriteFileBytes(folder.path() / "later", Numbered(5));
  DurableBatch batch(folder.path());
  batch.Replace(folder.path() / "first", Numbered(4));
  batch.Replace(blocked, Numbered(6));
  batch.Replace(folder.path() / "later", Numbered(8));
  EXPECT_THROW(batch.Flush(), FileError);
  EXPECT_EQ(ReadFileBytes(folder.path() / "first"), Numbered(4));
  EXPECT_EQ(ReadFileBytes(folder.path() / "later"), Numbered(5));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(FileNames(folder.path()), (std::set<std::string>{"blocked", "first", "later"}));
}

TEST(FileLayer, AScratchFileIsItsPiecesWhole) {
  TempFolder folder;
  const auto path = folder.path() / "scratch";
  WriteFileBytes(path, Numbered(100000));  // longer than what replaces it
  const Bytes small = Numbered(3), large = Numbered(70000);
  Bytes expected = small;
  expected.insert(expected.end(), large.begin(), large.end());
  const ByteSpan pieces[] = {small, ByteSpan(), large};
  WriteScratchFile(path, pieces);
  EXPECT_EQ(ReadFileBytes(path), expected);
  WriteScratchFile(path, {});
  EXPECT_EQ(ReadFileBytes(path), Bytes());
}

// A symbolic or hard link planted at the target's name is replaced by the new
// file; what it pointed to stays as it was.
TEST(FileLayer, AnOutputFileReplacesALinkInsteadOfFollowingIt) {
  TempFolder folder;
  const auto victim = folder.path() / "victim";
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    if (!hard && !kCanMakeSymbolicLinks) continue;
    WriteFileBytes(victim, Numbered(40));
    const auto link = folder.path() / "link";
    // The symbolic pass leaves a regular file at this name, and create_hard_link fails if the name
    // is taken. Removing a missing name is no error.
    std::filesystem::remove(link);
    if (hard) {
      std::filesystem::create_hard_link(victim, link);
    } else {
      std::filesystem::create_symlink(victim, link);
    }
    OutputFile out(link);
    out.Write(Numbered(5));
    out.Commit();
    // This is the check that counts for the hard link, for which is_symlink is false in either
    // case: a write through the link would have left five bytes here.
    EXPECT_EQ(ReadFileBytes(victim), Numbered(40));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(link), Numbered(5));
  }
  if (!kCanMakeSymbolicLinks) return;
  // A dangling link does not make its target appear.
  const auto dangling = folder.path() / "dangling";
  std::filesystem::create_symlink(folder.path() / "nowhere", dangling);
  // Committed without a write, so an empty file takes the link's place.
  OutputFile out(dangling);
  out.Commit();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));
  // is_regular_file follows links, so with nothing at nowhere it is true only if dangling has
  // itself become a file.
  EXPECT_TRUE(std::filesystem::is_regular_file(dangling));
}

#ifndef _WIN32  // FIFOs, /dev/null and symbolic links made without a privilege
// A folder, a FIFO or a device at the target's name (or a link to one) is no
// file the user keeps: it is refused, not replaced.
TEST(FileLayer, AnOutputFileOverWhatIsNoRegularFileFailsAtOnce) {
  TempFolder folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", folder.path() / "device");
  std::filesystem::create_symlink(folder.path(), folder.path() / "folder");
  for (const auto& target :
       {folder.path(), fifo, folder.path() / "device", folder.path() / "folder"}) {
    SCOPED_TRACE(target.string());
    // The braces matter: OutputFile(target); as a statement would declare a variable named target.
    // The constructor itself has to throw, before any write or commit.
    EXPECT_THROW(OutputFile{target}, FileError);
  }
  // The same three names as before, so no refused attempt left a temporary file or removed its
  // target.
  EXPECT_EQ(FileNames(folder.path()), (std::set<std::string>{"device", "fifo", "folder"}));
}

// Reading a FIFO would block for ever: it is refused at opening, as is every
// other file that is not a regular one.
TEST(FileLayer, OpeningRefusesAFifoWithoutBlocking) {
  TempFolder folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
    try {
      OpenFile(fifo, mode);
      ADD_FAILURE() << "the FIFO was opened";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos);
    }
  }
  EXPECT_THROW(ReadWholeFile(fifo, 100), FileError);
  EXPECT_THROW(FileLock::Acquire(fifo, std::chrono::milliseconds(0)), FileError);
}

// A scratch file is written in a private folder, but even there nothing at its
// name other than a regular file is written through or waited for.
TEST(FileLayer, AScratchFileNeverGoesThroughALinkOrAFifo) {
  TempFolder folder;
  const auto victim = folder.path() / "victim";
  WriteFileBytes(victim, Numbered(40));
  const auto link = folder.path() / "link";
  std::filesystem::create_symlink(victim, link);
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes data = Numbered(5);
  const ByteSpan pieces[] = {data};
  for (const auto& path : {link, fifo, folder.path()}) {
    SCOPED_TRACE(path.string());
    EXPECT_THROW(WriteScratchFile(path, pieces), FileError);
  }
  EXPECT_EQ(ReadFileBytes(victim), Numbered(40));
}
#endif

TEST(FileLayer, ALockIsExclusiveUntilReleased) {
  TempFolder folder;
  const auto path = folder.path() / "locked";
  WriteFileBytes(path, Numbered(4));
  auto first = FileLock::Acquire(path, std::chrono::milliseconds(0));
  ASSERT_NE(first, nullptr);
  // A lock already held gives null, while the missing file below throws, so callers can tell a
  // busy file from a failure. Both attempts come from this process, so the lock has to exclude
  // within one process too.
  EXPECT_EQ(FileLock::Acquire(path, std::chrono::milliseconds(0)), nullptr);
  EXPECT_EQ(ReadWholeFile(path, 4), Numbered(4)) << "a lock must not keep readers out";
  // Destroying the lock object is what releases it.
  first.reset();
  EXPECT_NE(FileLock::Acquire(path, std::chrono::milliseconds(0)), nullptr);
  EXPECT_THROW(FileLock::Acquire(folder.path() / "missing", std::chrono::milliseconds(0)),
               FileError);
}

// Readers share the lock with each other and with no writer.
TEST(FileLayer, ASharedLockKeepsOutOnlyTheExclusiveOne) {
  TempFolder folder;
  const auto path = folder.path() / "locked";
  WriteFileBytes(path, Numbered(4));
  using Kind = FileLock::Kind;
  const auto take = [&](Kind kind) {
    return FileLock::Acquire(path, std::chrono::milliseconds(0), kind);
  };
  struct Case {
    Kind held, wanted;
    bool granted;
  };
  for (const Case c :
       {Case{Kind::kShared, Kind::kShared, true}, Case{Kind::kShared, Kind::kExclusive, false},
        Case{Kind::kExclusive, Kind::kShared, false},
        Case{Kind::kExclusive, Kind::kExclusive, false}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.held)) + " then " +
                 std::to_string(static_cast<int>(c.wanted)));
    const auto held = take(c.held);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(take(c.wanted) != nullptr, c.granted);
  }
  // Two readers at once, and a writer once both are gone.
  auto first = take(Kind::kShared), second = take(Kind::kShared);
  ASSERT_TRUE(first && second);
  first.reset();
  EXPECT_EQ(take(Kind::kExclusive), nullptr);
  second.reset();
  EXPECT_NE(take(Kind::kExclusive), nullptr);
}

// A locker that finds the lock held waits, and gets it once the holder lets
// go; here the holder goes at the first wait.
std::unique_ptr<FileLock> heldLock;
int lockWaits = 0;
void LetTheHolderGo() {
  ++lockWaits;
  heldLock.reset();
}

TEST(FileLayer, ALockerWaitsForTheHolderToLetGo) {
  TempFolder folder;
  const auto path = folder.path() / "locked";
  WriteFileBytes(path, Numbered(4));
  for (const FileLock::Kind kind : {FileLock::Kind::kShared, FileLock::Kind::kExclusive}) {
    heldLock = FileLock::Acquire(path, std::chrono::milliseconds(0));
    lockWaits = 0;
    SetLockWaitHook(LetTheHolderGo);
    const auto waited = FileLock::Acquire(path, std::chrono::hours(1), kind);
    SetLockWaitHook(nullptr);
    EXPECT_NE(waited, nullptr);
    EXPECT_EQ(lockWaits, 1);
  }
}

TEST(FileLayer, IdentityTellsTheSameFileUnderAnyName) {
  TempFolder folder;
  const auto path = folder.path() / "file";
  WriteFileBytes(path, Numbered(4));
  // The same bytes as in file, so an identity drawn from the contents would fail below.
  WriteFileBytes(folder.path() / "other", Numbered(4));
  std::filesystem::create_hard_link(path, folder.path() / "hard");
  EXPECT_EQ(IdentityOf(folder.path() / "hard"), IdentityOf(path));
  EXPECT_NE(IdentityOf(folder.path() / "other"), IdentityOf(path));
  EXPECT_FALSE(IdentityOf(folder.path() / "missing").has_value());
  EXPECT_FALSE(IsSymbolicLink(path));
  if (!kCanMakeSymbolicLinks) return;
  std::filesystem::create_symlink(path, folder.path() / "soft");
  // IdentityOf looks through a symbolic link to its target, whereas IsSymbolicLink looks at the
  // name itself.
  EXPECT_EQ(IdentityOf(folder.path() / "soft"), IdentityOf(path));
  EXPECT_TRUE(IsSymbolicLink(folder.path() / "soft"));
}

// What a signal handler removes: the registered files and folders, and nothing
// once they are unregistered.
TEST(FileLayer, PendingPathsAreRemovedOnlyWhileRegistered) {
  TempFolder folder;
  const auto inner = folder.Subfolder("inner");
  const auto file = inner / "partial";
  const auto kept = folder.path() / "kept";
  const auto made = [](const std::filesystem::path& path) {
    return [&path] {
      WriteFileBytes(path, Numbered(4));
      return path;
    };
  };
  { const PendingPath unregistered(PendingPath::Kind::kFile, made(kept)); }
  const PendingPath pendingFolder(PendingPath::Kind::kFolder,
                                  [&] { return std::filesystem::path(inner); });
  const PendingPath pendingFile(PendingPath::Kind::kFile, made(file));
  RemovePendingPaths();
  EXPECT_FALSE(std::filesystem::exists(inner));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

#ifndef _WIN32  // fork and SIGHUP
// Under nohup SIGHUP is ignored; taking the signals must not make it deadly.
TEST(FileLayer, AnIgnoredSignalStaysIgnored) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    RemovePendingPathsOnSignals();
    ::raise(SIGHUP);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The child's end: its exit code, or 100 + the signal that ended it.
int EndOf(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status);
}

// An interrupt that comes right after a file is made, before it is registered,
// is held off until the registration, and then removes it.
TEST(FileLayer, AnInterruptBetweenMakingAndRegisteringStillRemovesThePath) {
  TempFolder folder;
  const auto file = folder.path() / "partial";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RemovePendingPathsOnSignals();
    const PendingPath pending(PendingPath::Kind::kFile, [&] {
      WriteFileBytes(file, Numbered(4));
      ::raise(SIGTERM);
      return std::filesystem::path(file);
    });
    ::_exit(0);  // only when the interrupt was lost
  }
  EXPECT_EQ(EndOf(child), 100 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A batch holds interrupts off across several files: one that comes meanwhile
// waits for the holder to go, and then removes what was being written.
TEST(FileLayer, AnInterruptHeldOffActsWhenTheHolderGoes) {
  TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RemovePendingPathsOnSignals();
    {
      const InterruptsHeldOff held;
      OutputFile out(folder.path() / "partial");
      out.Write(Numbered(4));
      ::raise(SIGTERM);
      WriteFileBytes(folder.path() / "after", Numbered(1));  // still running
    }
    ::_exit(0);  // only when the interrupt was lost
  }
  EXPECT_EQ(EndOf(child), 100 + SIGTERM);
  EXPECT_EQ(FileNames(folder.path()), std::set<std::string>{"after"});
}

// What comes at the target's name while the file is written (a link planted
// there, a file another program wrote) is replaced as a whole, never written
// through, and a file keeps who may read it.
std::filesystem::path plantedTarget, plantedVictim;
void PlantLink(FileStep step) {
  if (step != FileStep::kRename || std::filesystem::exists(plantedTarget)) return;
  std::filesystem::create_symlink(plantedVictim, plantedTarget);
}
void PlantFile(FileStep step) {
  if (step != FileStep::kRename || std::filesystem::exists(plantedTarget)) return;
  WriteFileBytes(plantedTarget, Numbered(9));
  ::chmod(plantedTarget.c_str(), 0640);
}

TEST(FileLayer, WhatComesAtTheTargetMeanwhileIsReplacedNotFollowed) {
  for (const bool inBatch : {false, true}) {
    for (const FileStepHook plant : {&PlantLink, &PlantFile}) {
      SCOPED_TRACE(inBatch ? "in a batch folder" : "alone");
      TempFolder folder;
      plantedTarget = folder.path() / "out";
      plantedVictim = folder.path() / "victim";
      WriteFileBytes(plantedVictim, Numbered(40));
      {
        std::optional<OutputFolder> batch;
        if (inBatch) batch.emplace(folder.path());
        OutputFile out(plantedTarget, OutputFile::Durability::kWhenReplacing,
                       batch ? &*batch : nullptr);
        EXPECT_FALSE(out.replaces());
        out.Write(Numbered(3));
        SetFileStepHook(plant);
        out.Commit();
        SetFileStepHook(nullptr);
      }
      ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(plantedTarget)));
      EXPECT_EQ(ReadFileBytes(plantedTarget), Numbered(3));
      EXPECT_EQ(ReadFileBytes(plantedVictim), Numbered(40));
      EXPECT_EQ(FileNames(folder.path()), (std::set<std::string>{"out", "victim"}));
      if (plant == &PlantFile) {
        struct stat info {};
        ASSERT_EQ(::stat(plantedTarget.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
      }
    }
  }
}

// A batch's files have no name in its folder until they are whole, new ones
// and replacing ones alike (the latter flushed first, under a temporary name
// for the rename); a file for another folder is made beside its target, and
// nothing but the files put in place is left.
TEST(FileLayer, AnOutputFolderKeepsItsFilesUnnamedUntilTheyAreCommitted) {
  TempFolder folder;
  const auto other = folder.Subfolder("other");
  WriteFileBytes(folder.path() / "old", Numbered(9));
  ::chmod((folder.path() / "old").c_str(), 0640);
  const OutputFolder batch(folder.path() / "");
  if (!batch.writesUnnamed()) GTEST_SKIP() << "the file system makes no unnamed files";
  OutputFile inside(folder.path() / "a", OutputFile::Durability::kWhenReplacing, &batch);
  OutputFile beside(other / "b", OutputFile::Durability::kWhenReplacing, &batch);
  OutputFile replacing(folder.path() / "old", OutputFile::Durability::kWhenReplacing, &batch);
  inside.Write(Numbered(3));
  beside.Write(Numbered(4));
  replacing.Write(Numbered(5));
  EXPECT_EQ(FileNames(folder.path()), (std::set<std::string>{"old", "other"}));
  EXPECT_EQ(FileNames(other).size(), 1u);  // its temporary file, beside its target
  EXPECT_TRUE(inside.CommitIfNew());
  EXPECT_TRUE(beside.CommitIfNew());
  EXPECT_FALSE(replacing.CommitIfNew());
  EXPECT_TRUE(replacing.replaces());
  EXPECT_EQ(ReadFileBytes(folder.path() / "old"), Numbered(9));
  replacing.Commit();
  EXPECT_EQ(FileNames(folder.path()), (std::set<std::string>{"a", "old", "other"}));
  EXPECT_EQ(FileNames(other), std::set<std::string>{"b"});
  EXPECT_EQ(ReadFileBytes(folder.path() / "a"), Numbered(3));
  EXPECT_EQ(ReadFileBytes(other / "b"), Numbered(4));
  EXPECT_EQ(ReadFileBytes(folder.path() / "old"), Numbered(5));
  struct stat info {};
  ASSERT_EQ(::stat((folder.path() / "old").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// The folder is opened once: a link put at its name later leads no file
// elsewhere. A new file still goes into the folder opened; one that would
// replace a file there is refused, since what is at its name can no longer be
// looked at by its path.
TEST(FileLayer, AnOutputFolderSwappedForALinkIsNotFollowed) {
  TempFolder folder;
  const auto out = folder.Subfolder("out");
  const auto elsewhere = folder.Subfolder("elsewhere");
  const auto moved = folder.path() / "moved";
  WriteFileBytes(out / "old", Numbered(9));
  WriteFileBytes(elsewhere / "old", Numbered(8));
  const OutputFolder batch(out);
  if (!batch.writesUnnamed()) GTEST_SKIP() << "the file system makes no unnamed files";
  OutputFile fresh(out / "a", OutputFile::Durability::kWhenReplacing, &batch);
  OutputFile replacing(out / "old", OutputFile::Durability::kWhenReplacing, &batch);
  fresh.Write(Numbered(3));
  replacing.Write(Numbered(4));
  std::filesystem::rename(out, moved);
  std::filesystem::create_directory_symlink(elsewhere, out);
  fresh.Commit();
  EXPECT_THROW(replacing.Commit(), FileError);
  EXPECT_EQ(FileNames(elsewhere), std::set<std::string>{"old"});
  EXPECT_EQ(ReadFileBytes(elsewhere / "old"), Numbered(8));
  EXPECT_EQ(FileNames(moved), (std::set<std::string>{"a", "old"}));
  EXPECT_EQ(ReadFileBytes(moved / "a"), Numbered(3));
  EXPECT_EQ(ReadFileBytes(moved / "old"), Numbered(9));
}

// A process ended while a batch's file is written, by an interrupt or a kill
// that no handler sees, leaves nothing in the folder: no file under its name
// nor under any other.
TEST(FileLayer, AnEndedBatchLeavesNothingBehind) {
  for (const int signalNumber : {SIGTERM, SIGKILL}) {
    TempFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemovePendingPathsOnSignals();
      const OutputFolder batch(folder.path());
      // Without unnamed files only an interrupt cleans up after itself.
      if (signalNumber == SIGKILL && !batch.writesUnnamed()) ::_exit(3);
      OutputFile out(folder.path() / "a", OutputFile::Durability::kWhenReplacing, &batch);
      out.Write(Numbered(4));
      ::raise(signalNumber);
      ::_exit(0);  // only when the signal was lost
    }
    const int end = EndOf(child);
    if (end == 3) continue;
    EXPECT_EQ(end, 100 + signalNumber);
    EXPECT_EQ(FileNames(folder.path()), std::set<std::string>{});
  }
}

// Once the end has begun, threads still at work make no new files that
// would outlive the process.
TEST(FileLayer, NoFileIsMadeOnceTheEndHasBegun) {
  TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile first(folder.path() / "first");
    first.Write(Numbered(4));
    RemovePendingPathsAtEnd();
    try {
      OutputFile second(folder.path() / "second");
      ::_exit(1);
    } catch (const FileError&) {
    }
    ::_exit(0);
  }
  EXPECT_EQ(EndOf(child), 0);
  EXPECT_EQ(FileNames(folder.path()), std::set<std::string>{});
}
#endif

}  // namespace
}  // namespace sarkvane
