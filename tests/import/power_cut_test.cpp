// Every write path cut by a power failure at each of its changes, in every
// state the disk may be left in (see support/power_cut.h): opened afterwards as
// the program opens a folder, the set holds each texture exactly as it was or
// exactly as the operation left it, the cache describes what the parts hold, no
// byte outside the textures' rooms has changed, and restoring every kept
// original gives back the pristine parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "import/replace_all.h"
#include "import/replace_texture.h"
#include "import/restore_original.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/rollback_journal.h"
#include "support/archive_builder.h"
#include "support/power_cut.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

constexpr std::int32_t kDxtLength = 2048;

// A textures' room: its header and the pixel data its record allows.
struct Room {
  std::filesystem::path part;
  std::size_t offset = 0;
  std::size_t length = 0;
};
Room RoomOf(const TextureRecord& record) {
  return {ArchiveSetPaths("bigfile.000").part(record.part).filename(),
          static_cast<std::size_t>(record.headerPos - 1),
          static_cast<std::size_t>(kResourceHeaderSize + record.capacity)};
}
Bytes InRoom(const FolderImage& image, const Room& room) {
  const Bytes& part = image.files.at(room.part);
  if (part.size() < room.offset + room.length) return {};
  return Bytes(part.begin() + static_cast<std::ptrdiff_t>(room.offset),
               part.begin() + static_cast<std::ptrdiff_t>(room.offset + room.length));
}

// Records 1 and 2 in part 0, 3 in part 1, each a DXT1 texture of 64 x 64 (one
// level) whose pixel data crosses 512-byte block boundaries, so that a cut can
// tear it.
class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PartBuilder part0, part1;
    const std::int32_t positions[] = {
        part0.Add(MakeHeader(FourCc("DXT1"), kDxtLength, 64, 64, 0), Pattern(kDxtLength, 1), 100),
        part0.Add(MakeHeader(FourCc("DXT1"), kDxtLength, 64, 64, 0), Pattern(kDxtLength, 2)),
        part1.Add(MakeHeader(FourCc("DXT1"), kDxtLength, 64, 64, 0), Pattern(kDxtLength, 3), 300)};
    part0.Fill(64);
    part1.Fill(64);
    WriteFileBytes(ArchiveSetPaths(archivePath()).part(0), part0.bytes());
    WriteFileBytes(ArchiveSetPaths(archivePath()).part(1), part1.bytes());
    index_.reset();
    for (std::int32_t r = 1; r <= 3; ++r) {
      index_.append();
      const std::int32_t part = r == 3 ? 1 : 0;
      index_.record(r) =
          ScannedRecord(ArchiveSetPaths(archivePath()).part(part), part, positions[r - 1], r);
    }
    WriteIndexCacheFile(archivePath(), index_);
    pristine_ = FolderImage::Of(set_.path());
    std::filesystem::create_directory(pack_.path());
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(set_.path()); }
  std::filesystem::path sourcePath() const { return pack_.path() / "source.dds"; }
  // A picture in the texture's own layout: a replacement takes no other, so
  // only the pixels change.
  static Bytes Dds(std::uint32_t seed) {
    return MakeDds(FourCc("DXT1"), 64, 64, 1, Pattern(kDxtLength, seed));
  }
  void Replace(std::int32_t r, std::uint32_t seed) {
    WriteFileBytes(sourcePath(), Dds(seed));
    RecordingServices services;
    if (ShowReplaceResult(ReplaceTexture(index_, archivePath(), r, sourcePath(), services),
                          services) != ReplaceOutcome::kDone)
      throw std::runtime_error("replace " + std::to_string(r) + " failed: " + Messages(services));
  }

  // Runs operation on the set, logging its changes, and checks every power
  // cut of it; a cut that leaves a journal is opened under a cut of its own
  // too, for the rollback of the journal. Returns how many states were checked.
  long CheckEveryPowerCut(const std::function<void()>& operation) {
    before_ = FolderImage::Of(set_.path());
    beforeIndex_ = index_;
    std::vector<LoggedChange> log;
    {
      const ChangeLog logging(set_.path());
      operation();
      log = logging.changes();
    }
    after_ = FolderImage::Of(set_.path());
    beforeCache_ = CacheOf(before_, beforeIndex_);
    afterCache_ = CacheOf(after_, index_);
    EXPECT_FALSE(log.empty());
    // Only read: nothing in the tests sets the environment.
    if (std::getenv("SARKVANE_SHOW_CHANGES")) {  // NOLINT(concurrency-mt-unsafe)
      for (const auto& change : log) std::cout << power_cut_detail::Describe(change) << "\n";
    }
    long rollbackStates = 0;
    const PowerCutCount count =
        ForEveryPowerCut(set_.path(), before_, log, [&](const std::filesystem::path& cut) {
          if (!std::filesystem::exists(ArchiveSetPaths(ArchivePathOf(cut)).journal())) {
            ExpectOldOrNew(cut, Open(cut));
            return;
          }
          // The opening rolls the journal back: cut it too, at every change.
          const FolderImage crashed = FolderImage::Of(cut);
          std::vector<LoggedChange> rollback;
          TextureIndex opened;
          {
            const ChangeLog logging(cut);
            opened = Open(cut);
            rollback = logging.changes();
          }
          ExpectOldOrNew(cut, opened);
          rollbackStates +=
              ForEveryPowerCut(
                  cut, crashed, rollback,
                  [&](const std::filesystem::path& again) { ExpectOldOrNew(again, Open(again)); },
                  16)
                  .states;
        });
    std::cout << "[ power cut ] " << log.size() << " changes, " << count.cuts << " cuts, "
              << count.states << " states (" << count.sampledCuts << " cuts sampled), and "
              << rollbackStates << " states of cut rollbacks\n";
    return count.states + rollbackStates;
  }

  // The set in folder opened as every command opens it.
  static TextureIndex Open(const std::filesystem::path& folder) {
    const std::filesystem::path archive = ArchivePathOf(folder);
    RecordingServices services;
    services.answers = {Answer::kYes};  // should the cache be gone: create it
    TextureIndex opened;
    const OpenOutcome outcome = OpenIndex(archive, opened, services).outcome;
    EXPECT_TRUE(outcome == OpenOutcome::kLoaded || outcome == OpenOutcome::kScanned)
        << Messages(services);
    EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(archive).journal())) << Messages(services);
    return opened;
  }

  // What the opened set holds.
  void ExpectOldOrNew(const std::filesystem::path& folder, TextureIndex opened) {
    if (::testing::Test::HasFailure()) return;
    const std::filesystem::path archive = ArchivePathOf(folder);
    RecordingServices services;
    const FolderImage now = FolderImage::Of(folder);

    // Each texture old or new as a whole (with a whole pack, all of them
    // together); nothing else in a part changed.
    ASSERT_EQ(opened.count(), beforeIndex_.count());
    std::optional<bool> packIsNew;
    for (std::int32_t r = 1; r <= beforeIndex_.count(); ++r) {
      SCOPED_TRACE("texture " + std::to_string(r));
      const Room room = RoomOf(beforeIndex_.record(r));
      const Bytes held = InRoom(now, room);
      const bool isNew = held != InRoom(before_, room);
      if (isNew) {
        ASSERT_EQ(held, InRoom(after_, room)) << "neither the old texture nor the new one";
      }
      if (wholePack_ && InRoom(before_, room) != InRoom(after_, room)) {
        if (packIsNew) {
          EXPECT_EQ(isNew, *packIsNew) << "one texture of the pack is new, another old";
        }
        packIsNew = isNew;
      }
      // A texture that the operation changes has the record of what its room
      // holds; any other may have the record of the old cache or the new one.
      const TextureRecord& oldRecord = beforeCache_.record(r);
      const TextureRecord& newRecord = afterCache_.record(r);
      const bool changes = InRoom(before_, room) != InRoom(after_, room);
      if (changes) {
        EXPECT_EQ(opened.record(r), isNew ? newRecord : oldRecord)
            << "the cache is out of step with the part";
      } else {
        EXPECT_TRUE(opened.record(r) == oldRecord || opened.record(r) == newRecord)
            << "the cache holds a record of neither the old cache nor the new one";
      }
    }
    for (const auto& [name, bytes] : before_.files) {
      if (!IsPart(name)) continue;
      Bytes outside = now.files.at(name), expected = bytes;
      ASSERT_EQ(outside.size(), expected.size()) << name;
      for (std::int32_t r = 1; r <= beforeIndex_.count(); ++r) {
        const Room room = RoomOf(beforeIndex_.record(r));
        if (room.part != name) continue;
        std::fill_n(outside.begin() + static_cast<std::ptrdiff_t>(room.offset), room.length,
                    std::byte{0});
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(room.offset), room.length,
                    std::byte{0});
      }
      EXPECT_EQ(outside, expected) << name << " changed outside the textures' rooms";
    }

    // The kept originals are whole where they are needed: restoring them all
    // gives the pristine parts back.
    RestoreAllOriginals(opened, archive, services);
    const FolderImage restored = FolderImage::Of(folder);
    for (const auto& [name, bytes] : pristine_.files) {
      if (IsPart(name)) {
        EXPECT_EQ(restored.files.at(name), bytes) << name << " is not pristine after restore --all";
      }
    }
  }

  // The records of the image's cache; those of index without one.
  static TextureIndex CacheOf(const FolderImage& image, const TextureIndex& index) {
    const auto cache = image.files.find("bigfile.cache");
    return cache == image.files.end() ? index : ParseIndexCache(cache->second);
  }
  static bool IsPart(const std::filesystem::path& name) {
    return name.parent_path().empty() && name.stem() == "bigfile" && name.extension() != ".cache" &&
           name.extension() != ".journal";
  }
  static std::string Messages(const RecordingServices& services) {
    std::string text;
    for (const auto& message : services.messages) text += message.text + "\n";
    return text;
  }

  TempFolder set_, pack_;
  bool wholePack_ = false;  // the operation changes its textures all at once
  TextureIndex index_;
  FolderImage pristine_, before_, after_;
  TextureIndex beforeIndex_, beforeCache_, afterCache_;
};

TEST_F(PowerCutTest, Replace) {
  EXPECT_GT(CheckEveryPowerCut([&] { Replace(2, 21); }), 0);
}

TEST_F(PowerCutTest, ReplaceOfAnAlreadyReplacedTexture) {
  Replace(2, 21);
  EXPECT_GT(CheckEveryPowerCut([&] { Replace(2, 22); }), 0);
}

// Textures in two parts, written back as one pack: all old or all new. The
// first write keeps their originals; one over it records their states anew,
// all of it made durable together before the journal.
class PackPowerCutTest : public PowerCutTest, public ::testing::WithParamInterface<bool> {
 protected:
  void WriteBack(std::uint32_t seed) {
    const TempFolder pack;
    WriteFileBytes(pack.path() / "1.dds", Dds(seed + 1));
    WriteFileBytes(pack.path() / "3.dds", Dds(seed + 3));
    RecordingServices services;
    const FolderReport report =
        ReplaceFromFolder(index_, archivePath(), pack.path(), false, services);
    if (report.written != 2) throw std::runtime_error(FolderReportText(report));
  }
};

TEST_P(PackPowerCutTest, ReplaceAll) {
  if (GetParam()) WriteBack(30);
  wholePack_ = true;
  EXPECT_GT(CheckEveryPowerCut([&] { WriteBack(40); }), 0);
}

INSTANTIATE_TEST_SUITE_P(FirstAndAgain, PackPowerCutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Again" : "First"; });

TEST_F(PowerCutTest, Restore) {
  Replace(2, 41);
  EXPECT_GT(CheckEveryPowerCut([&] {
              RecordingServices services;
              const RestoreResult result = RestoreOriginal(index_, archivePath(), 2, services);
              if (result.outcome != RestoreOutcome::kRestored)
                throw std::runtime_error(result.message);
            }),
            0);
}

TEST_F(PowerCutTest, RestoreAll) {
  Replace(1, 51);
  Replace(3, 53);
  EXPECT_GT(CheckEveryPowerCut([&] {
              RecordingServices services;
              if (RestoreAllOriginals(index_, archivePath(), services).restored != 2)
                throw std::runtime_error("restore --all did not restore both");
            }),
            0);
}

// The first save of a cache, and a save over an older one.
TEST_F(PowerCutTest, CacheSave) {
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "over an older cache" : "the first cache");
    TextureIndex older = index_;
    if (over) {
      older.record(2).capacity = kDxtLength - 8;  // a cache another save made
      WriteIndexCacheFile(archivePath(), older);
    } else {
      std::filesystem::remove(ArchiveSetPaths(archivePath()).cache());
    }
    EXPECT_GT(CheckEveryPowerCut([&] {
                RecordingServices services;
                if (!SaveIndexCache(archivePath(), index_))
                  throw std::runtime_error("the cache was not saved");
              }),
              0);
  }
}

}  // namespace
}  // namespace sarkvane::testing
