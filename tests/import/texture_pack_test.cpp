// Texture packs: made of one set's changed textures, applied to another set
// that holds the same textures at other numbers and in other parts, and the
// manifest read as the outside input it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/format_error.h"
#include "common/sha256.h"
#include "import/make_pack.h"
#include "import/pack_manifest.h"
#include "import/replace_all.h"
#include "import/restore_original.h"
#include "index/index_cache.h"
#include "support/archive_builder.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sixteen is a multiple of four, as the 4 x 4 blocks of DXT1 need, and gives a texture 16 x 16 =
// 256 pixels.
constexpr std::int16_t kSide = 16;
// DXT1 takes half a byte a pixel, so 256 pixels make 128 bytes.
constexpr std::int32_t kLength = kSide * kSide / 2;      // DXT1, one level
// Four bytes a pixel make 256 x 4 = 1024 bytes.
constexpr std::int32_t kBgraLength = kSide * kSide * 4;  // format 21

ResourceHeader TextureHeader() { return MakeHeader(FourCc("DXT1"), kLength, kSide, kSide, 0); }
ResourceHeader BgraHeader() { return MakeHeader(FormatCode(21), kBgraLength, kSide, kSide, 0); }

// A texture is its pixels: the same seed in two sets is the same texture.
struct Placed {
  // In set A an edit takes the original's seed plus 100, so 102 is the new picture of texture 2.
  std::uint32_t seed;
  std::int32_t part;
  std::size_t gap;    // filler before it, so that the same texture lies elsewhere in each set
  bool bgra = false;  // format 21 rather than DXT1
};

// The digest a pack gives a texture of these pixels: its header and its pixel data.
std::string DigestOf(std::uint32_t seed) {
  // The header is the DXT1 one whatever the seed, so this digest does not fit a texture placed
  // with bgra set. The header bytes go in before the pixels, since the hash depends on their
  // order.
  const ResourceHeader header = TextureHeader();
  Bytes bytes(header.bytes.begin(), header.bytes.end());
  const Bytes pixels = Pattern(kLength, seed);
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  return Sha256Hex(bytes);
}

// A set on disk with its index in memory. Part and Pixels read the file again at each call, so a
// test sees what the last write left there and not what BuildSet put in.
struct Set {
  std::filesystem::path archivePath;
  TextureIndex index;

  Bytes Part(std::int32_t n) const { return ReadFileBytes(ArchiveSetPaths(archivePath).part(n)); }
  // The pixel data of texture n as its part holds it now.
  Bytes Pixels(std::int32_t n) const {
    const TextureRecord& record = index.record(n);
    // Kept in a local because start points into it; the bytes must live until the returned copy is
    // made.
    const Bytes part = Part(record.part);
    // headerPos counts from one, hence the minus 1: a headerPos of 17 puts the header at offset 16
    // and the pixels kResourceHeaderSize bytes after that.
    const auto start = part.begin() + record.headerPos - 1 + kResourceHeaderSize;
    return Bytes(start, start + record.length);
  }
};

// Writes a set whose texture numbers follow the order of the layout, starting at 1, whatever part
// each texture is in. The expected numbers in the tests rest on this, so reordering a layout
// changes them.
Set BuildSet(const std::filesystem::path& folder, const std::vector<Placed>& layout) {
  std::filesystem::create_directories(folder);
  Set set{ArchivePathOf(folder), {}};
  set.index.reset();
  std::map<std::int32_t, PartBuilder> parts;
  for (const Placed& texture : layout) {
    // try_emplace makes a builder for the first texture of a part and hands back the same one for
    // later textures, so they gather in one file in layout order.
    PartBuilder& part =
        parts.try_emplace(texture.part, PartBuilder::Filler::kNoMagic).first->second;
    const ResourceHeader header = texture.bgra ? BgraHeader() : TextureHeader();
    const std::int32_t headerPos = part.Add(
        header, Pattern(static_cast<std::size_t>(header.length()), texture.seed), texture.gap);
    // The element must exist before it is assigned, so append comes first; the number it returns
    // also goes into the record.
    const std::int32_t n = set.index.append();
    set.index.record(n) = RecordOf(header, texture.part, headerPos, n);
  }
  // The parts are written only now, when every texture has been added to its builder.
  for (auto& [n, part] : parts) {
    part.Fill(64);
    part.Write(ArchiveSetPaths(set.archivePath).part(n));
  }
  WriteIndexCacheFile(set.archivePath, set.index);
  return set;
}

// Edits written into a set by name (12.dds for texture 12), the way a user first changes it.
void Edit(Set& set, const std::filesystem::path& folder,
          const std::map<std::int32_t, std::uint32_t>& seedOfTexture, RecordingServices& services) {
  std::filesystem::create_directories(folder);
  for (const auto& [n, seed] : seedOfTexture) {
    // The index decides the kind of file: a format 21 texture is edited through a TGA, any other
    // through a DXT1 DDS of one level. A texture of another format or size would need a branch of
    // its own.
    if (set.index.record(n).format == kFormatBgra32) {
      WriteFileBytes(folder / (std::to_string(n) + ".tga"),
                     MakeTga(kSide, kSide, Pattern(kBgraLength, seed)));
    } else {
      WriteFileBytes(folder / (std::to_string(n) + ".dds"),
                     MakeDds(FourCc("DXT1"), kSide, kSide, 1, Pattern(kLength, seed)));
    }
  }
  // The false turns the dry run off. This folder has no pack.json, so the number in the file name
  // picks the texture.
  const FolderReport report =
      ReplaceFromFolder(set.index, set.archivePath, folder, false, services);
  // A fatal assertion leaves only this helper, so the calling test runs on with the failure
  // recorded. It also needs the helper to return void.
  ASSERT_EQ(report.written, static_cast<int>(seedOfTexture.size())) << FolderReportText(report);
}

std::vector<std::string> LineTexts(const FolderReport& report) {
  std::vector<std::string> lines;
  // Joins both halves of a report line, so one comparison covers which file and texture it is
  // about and what became of it.
  for (const FolderLine& line : report.lines) lines.push_back(line.files + ": " + line.text);
  return lines;
}

// Set A holds textures of seeds 1 to 4; 1, 2 and 3 are edited (to 101, 102,
// 103) and packed. Set B holds 2 once, 3 twice and not 1, at other numbers and
// in other parts, with a texture of its own (9).
class TexturePackTest : public ::testing::Test {
 protected:
  // The edits come before any pack is made, because a pack holds only changed textures. Numbers in
  // b_ follow its layout: seed 9 is texture 1, seed 3 is textures 2 and 5, seed 4 is texture 3 and
  // seed 2 is texture 4.
  void SetUp() override {
    a_ = BuildSet(temp_.path() / "a", {{1, 0, 16}, {2, 0, 40}, {3, 1, 16}, {4, 1, 100}});
    Edit(a_, temp_.path() / "edits", {{1, 101}, {2, 102}, {3, 103}}, services_);
    b_ = BuildSet(temp_.path() / "b", {{9, 0, 300}, {3, 0, 16}, {4, 1, 7}, {2, 1, 64}, {3, 2, 16}});
  }
  // No test creates this folder beforehand; making the pack has to bring it into being.
  std::filesystem::path pack() const { return temp_.path() / "pack"; }
  PackReport MakeIt(PackLayout layout = PackLayout::kAsExtract) {
    return MakePack(a_.index, a_.archivePath, pack(), layout, services_);
  }
  // The same call that Edit makes, but here the folder holds a pack.json, so textures are matched
  // by their originals: 2.dds goes to texture 4, not to texture 2.
  FolderReport Apply(bool dryRun) {
    return ReplaceFromFolder(b_.index, b_.archivePath, pack(), dryRun, services_);
  }

  TempFolder temp_;
  // Shared by SetUp, MakeIt and Apply, so whatever it counts runs on from one to the next within a
  // test.
  RecordingServices services_;
  Set a_, b_;
};

TEST_F(TexturePackTest, TheManifestNamesEachChangedTextureByItsOriginal) {
  const PackReport report = MakeIt();
  EXPECT_TRUE(report.madeWhole()) << PackReportText(report);
  EXPECT_EQ(report.summary, "Packed 3 of 3 changed textures into " + pack().string() + ".");
  EXPECT_EQ(FileNames(pack()), (std::set<std::string>{"1.dds", "2.dds", "3.dds", "pack.json"}));
  const PackManifest manifest = ReadManifest(pack());
  ASSERT_EQ(manifest.textures.size(), 3u);
  // With i = 1 the entry is 2.dds, its original has the digest of seed 2 and its picture that of
  // seed 102. The original's digest is right only if it comes from the kept original, as set A
  // already holds the edit.
  for (std::uint32_t i = 0; i < 3; ++i) {
    const PackEntry& entry = manifest.textures[i];
    EXPECT_EQ(entry.file, std::to_string(i + 1) + ".dds");
    EXPECT_EQ(entry.number, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(entry.type, "DXT1");
    EXPECT_EQ(entry.width, kSide);
    EXPECT_EQ(entry.mipLevels, 1);
    EXPECT_EQ(entry.originalSha256, DigestOf(i + 1));
    EXPECT_EQ(entry.pictureSha256, DigestOf(101 + i));
    // Unlike the two digests above, this one covers the file as it lies in the pack, DDS header
    // included.
    EXPECT_EQ(entry.fileSha256, Sha256Hex(ReadFileBytes(pack() / entry.file)));
  }
  // The file is what extract writes: the edit that went in, after a DDS header.
  const Bytes file = ReadFileBytes(pack() / "2.dds");
  // The 128 skipped here is the DDS magic of 4 bytes plus its header of 124. It equals kLength
  // only by chance, so the two must not be merged into one constant.
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), Pattern(kLength, 102));
}

TEST_F(TexturePackTest, ASetWithNothingChangedMakesNoPack) {
  Set pristine = BuildSet(temp_.path() / "c", {{1, 0, 16}});
  const PackReport report =
      MakePack(pristine.index, pristine.archivePath, pack(), PackLayout::kAsExtract, services_);
  // An empty result does not count as a whole pack, though no texture failed.
  EXPECT_FALSE(report.madeWhole());
  EXPECT_THAT(report.summary, HasSubstr("nothing to pack"));
  EXPECT_FALSE(std::filesystem::exists(pack() / "pack.json"));
}

TEST_F(TexturePackTest, AppliedToAnotherLayoutItFindsTexturesByTheirOriginals) {
  ASSERT_TRUE(MakeIt().madeWhole());
  // These two parts hold the copies of seed 3, texture 2 in part 0 and texture 5 in part 2. Their
  // bytes are kept to compare with after the write.
  const Bytes part0 = b_.Part(0), part2 = b_.Part(2);
  // The file that found its place comes first and the unmatched ones follow, so the order is not
  // that of the manifest. The number given for 1.dds is the pack's own, since set B has no number
  // for it.
  const std::vector<std::string> expected = {
      "2.dds (texture 4): Would be written.",
      "1.dds: No texture in the set has this file's original (texture 1 of the pack). Not "
      "written.",
      "3.dds: The original of this file is in the set 2 times (textures 2 and 5). Not written."};

  const FolderReport dry = Apply(true);
  EXPECT_EQ(LineTexts(dry), expected);
  EXPECT_EQ(dry.summary,
            "1 of 3 textures would be written; nothing was written (dry run). Not written: 1.dds, "
            "3.dds.");
  // The dry run reports the match but must leave the original pixels of seed 2.
  EXPECT_EQ(b_.Pixels(4), Pattern(kLength, 2));

  const FolderReport applied = Apply(false);
  EXPECT_EQ(applied.written, 1);
  EXPECT_FALSE(applied.allWent());  // one missing, one found twice
  EXPECT_EQ(LineTexts(applied)[0], "2.dds (texture 4): Done.");
  EXPECT_EQ(b_.Pixels(4), Pattern(kLength, 102));
  // Texture 3 shares part 1 with the written texture, so this shows that the write stayed within
  // its own bounds.
  EXPECT_EQ(b_.Pixels(3), Pattern(kLength, 4));
  EXPECT_EQ(b_.Part(0), part0);  // the texture found twice is left alone in both places
  EXPECT_EQ(b_.Part(2), part2);
  std::vector<std::string> problems;
  EXPECT_THAT(ChangedTextures(b_.index, b_.archivePath, problems), ElementsAre(4));

  // Applied again, the texture is found by its kept original and holds the picture already.
  const FolderReport again = Apply(false);
  EXPECT_EQ(LineTexts(again)[0], "2.dds (texture 4): Holds the pack's picture already.");
  // A picture already in place counts under heldAlready and not as written, so a second run adds
  // no writes.
  EXPECT_EQ(again.written, 0);
  EXPECT_EQ(again.heldAlready, 1);
  EXPECT_THAT(again.summary, HasSubstr("1 texture holds its picture already."));
}

TEST_F(TexturePackTest, ATextureEditedSinceIsFoundByItsKeptOriginal) {
  ASSERT_TRUE(MakeIt().madeWhole());
  // Texture 4 now holds seed 55, whose digest is nowhere in the manifest. Only its kept original,
  // seed 2, can lead 2.dds to it, and the pack's picture then replaces the edit.
  Edit(b_, temp_.path() / "b-edits", {{4, 55}}, services_);
  const FolderReport applied = Apply(false);
  EXPECT_EQ(LineTexts(applied)[0], "2.dds (texture 4): Done.");
  EXPECT_EQ(b_.Pixels(4), Pattern(kLength, 102));
}

TEST_F(TexturePackTest, EveryLayoutOfThePackApplies) {
  for (const PackLayout layout : {PackLayout::kAsExtract, PackLayout::kDds, PackLayout::kPng}) {
    // Clears the previous layout's files, so that each round applies only what its own layout
    // made.
    std::filesystem::remove_all(pack());
    ASSERT_TRUE(MakeIt(layout).madeWhole());
    // Puts texture 4 back to seed 2. Without this the second round would find the picture already
    // there and report 0 written instead of 1.
    RestoreAllOriginals(b_.index, b_.archivePath, services_);
    const FolderReport applied = Apply(false);
    EXPECT_EQ(applied.written, 1) << FolderReportText(applied);
    std::vector<std::string> problems;
    EXPECT_THAT(ChangedTextures(b_.index, b_.archivePath, problems), ElementsAre(4));
    // A PNG goes through the encoder; the block files go in as they are.
    if (layout != PackLayout::kPng) {
      EXPECT_EQ(b_.Pixels(4), Pattern(kLength, 102));
    }
  }
}

// Hashing a large set takes a while: a stop while it hashes writes nothing.
TEST_F(TexturePackTest, AStopWhileTheSetIsHashedWritesNothing) {
  ASSERT_TRUE(MakeIt().madeWhole());
  // Drops whatever SetUp and MakeIt added to the count, so that the stop at 2 is counted from the
  // start of this Apply.
  services_.yields = 0;
  services_.stopAtYield = 2;
  const FolderReport applied = Apply(false);
  EXPECT_TRUE(applied.stopped);
  EXPECT_EQ(applied.summary, "Stopped before the first write. Nothing was written.");
  EXPECT_EQ(b_.Pixels(4), Pattern(kLength, 2));
  std::vector<std::string> problems;
  EXPECT_TRUE(ChangedTextures(b_.index, b_.archivePath, problems).empty());
}

// A 32-bit texture goes into a DDS pack as an uncompressed DDS and comes back as it was.
TEST_F(TexturePackTest, ADdsPackCarriesA32BitTexture) {
  // The format 21 texture is number 1 here and number 3 in set d, in another part and behind more
  // filler, so its number cannot be what finds it.
  Set c = BuildSet(temp_.path() / "c", {{7, 0, 16, true}, {8, 0, 16}});
  Edit(c, temp_.path() / "c-edits", {{1, 107}}, services_);
  const PackReport made = MakePack(c.index, c.archivePath, pack(), PackLayout::kDds, services_);
  ASSERT_TRUE(made.madeWhole()) << PackReportText(made);
  // The edit went in as 1.tga, yet the pack holds 1.dds: the layout sets the file type, not the
  // file the edit came from.
  EXPECT_EQ(FileNames(pack()), (std::set<std::string>{"1.dds", "pack.json"}));

  Set d = BuildSet(temp_.path() / "d", {{8, 0, 16}, {9, 1, 16}, {7, 1, 300, true}});
  const FolderReport applied = ReplaceFromFolder(d.index, d.archivePath, pack(), false, services_);
  EXPECT_EQ(LineTexts(applied), std::vector<std::string>{"1.dds (texture 3): Done."});
  EXPECT_EQ(d.Pixels(3), Pattern(kBgraLength, 107));
}

TEST_F(TexturePackTest, AFileThatIsNotThePacksIsNotWritten) {
  ASSERT_TRUE(MakeIt().madeWhole());
  const Bytes packed = ReadFileBytes(pack() / "2.dds");
  Bytes changed = packed;
  // One flipped bit in the last byte leaves the size and the DDS header as they were, so only the
  // hash of the file can tell the difference.
  changed.back() ^= std::byte{1};
  const struct {
    std::function<void()> spoil;
    std::string_view says;
  } cases[] = {
      {[&] { WriteFileBytes(pack() / "2.dds", changed); },
       "2.dds (texture 4): Refused: the file is not the one the pack was made with"},
      {[&] { std::filesystem::remove(pack() / "2.dds"); }, "2.dds (texture 4): Error: "},
  };
  for (const auto& c : cases) {
    c.spoil();
    const FolderReport applied = Apply(false);
    // 2.dds is the only file with a single match in set B, so refusing it leaves nothing to write.
    EXPECT_EQ(applied.written, 0);
    EXPECT_THAT(LineTexts(applied)[0], ::testing::StartsWith(c.says));
    EXPECT_EQ(b_.Pixels(4), Pattern(kLength, 2));
    // Puts the packed file back, so that the next case starts from an intact pack.
    WriteFileBytes(pack() / "2.dds", packed);
  }
}

TEST_F(TexturePackTest, ABrokenManifestWritesNothing) {
  ASSERT_TRUE(MakeIt().madeWhole());
  // The string_view leaves out the terminating zero, so the file breaks off right after the colon.
  WriteFileBytes(pack() / "pack.json", std::as_bytes(std::span(std::string_view("{\"format\":"))));
  const FolderReport applied = Apply(false);
  EXPECT_THAT(applied.summary, HasSubstr("pack.json: is not valid JSON"));
  EXPECT_THAT(applied.summary, HasSubstr("Nothing was written."));
  // The manifest fails as a whole, before any file is considered, so there is not even a line per
  // texture.
  EXPECT_TRUE(applied.lines.empty());
  EXPECT_EQ(b_.Pixels(4), Pattern(kLength, 2));
}

// The manifest as outside input.
std::string ValidManifest() {
  PackManifest manifest;
  manifest.version = "1.0.0";
  // Seven levels fit 64 x 32: the longer side goes 64, 32, 16, 8, 4, 2, 1. The hashes use three
  // different letters, so that a mix-up between them shows and a test can replace one alone.
  manifest.textures.push_back({"12.dds", 12, "DXT1", 64, 32, 7, std::string(64, 'a'),
                               std::string(64, 'b'), std::string(64, 'c')});
  return ManifestText(manifest);
}

// Changes the first match only. If the writer's spacing or field names change and nothing matches,
// the check fails with the text sought, and replace then throws std::out_of_range, so no case runs
// on an unchanged manifest.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(PackManifestTest, WhatIsWrittenReadsBack) {
  const PackManifest manifest = ParseManifest(ValidManifest());
  ASSERT_EQ(manifest.textures.size(), 1u);
  EXPECT_EQ(manifest.textures[0], (PackEntry{"12.dds", 12, "DXT1", 64, 32, 7, std::string(64, 'a'),
                                             std::string(64, 'b'), std::string(64, 'c')}));
  // Writing the parsed manifest again must give the same text, byte for byte.
  EXPECT_EQ(ManifestText(manifest), ValidManifest());
}

TEST(PackManifestTest, EveryFieldIsChecked) {
  const std::string valid = ValidManifest();
  const std::string a64(64, 'a');
  // Each case spoils one thing, so that the message can be tied to it. The large width does not
  // fit 32 bits and the large number is 2^64 - 1, which would turn into -1 in a signed 64-bit
  // integer. The extra brackets are also unbalanced, so the nesting limit has to be met before the
  // syntax error.
  const struct {
    std::string text;
    std::string_view says;
  } cases[] = {
      {"[]", "is not a JSON object"},
      {"{\"textures\": []}", "is not the manifest of a texture pack"},
      {Replaced(valid, "\"formatVersion\": 1", "\"formatVersion\": 2"), "is of pack format 2"},
      {Replaced(valid, "\"width\": 64,", ""), "texture 1 of the list has no \"width\""},
      {Replaced(valid, "\"width\": 64", "\"width\": 1000000000000"),
       "\"width\" is not a whole number from 0 to 32767"},
      {Replaced(valid, "\"number\": 12", "\"number\": 18446744073709551615"),
       "\"number\" is not a whole number"},
      {Replaced(valid, "\"height\": 32", "\"height\": \"32\""), "\"height\" is not a whole number"},
      {Replaced(valid, "\"mipLevels\": 7", "\"mipLevels\": 0"), "\"mipLevels\" is not a whole"},
      {Replaced(valid, a64, "xyz"), "\"originalSha256\" is not a SHA-256 hash"},
      {Replaced(valid, a64, std::string(64, 'A')), "\"originalSha256\" is not a SHA-256 hash"},
      {Replaced(valid, "\"12.dds\"", "\"../12.dds\""), "cannot be in the pack's folder"},
      {Replaced(valid, "\"12.dds\"", "\"pack.json\""), "not a picture of the pack"},
      {Replaced(valid, "\"12.dds\"", "\".hidden\""), "not a picture of the pack"},
      {Replaced(valid, "\"textures\": [", "\"textures\": [[[[]]], "), "nests deeper"},
      {Replaced(valid, "\"textures\": [", "\"textures\": [,"), "is not valid JSON"},
  };
  for (const auto& c : cases) {
    try {
      ParseManifest(c.text);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const FormatError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.says)) << c.text;
      EXPECT_THAT(error.what(), ::testing::StartsWith("pack.json: "));
    }
  }
}

TEST(PackManifestTest, TheSameFileTwiceIsRefused) {
  const std::string valid = ValidManifest();
  // The search starts at the textures key to pass over the brace that opens the whole manifest. An
  // entry has no braces inside, so the next closing one ends it.
  const std::size_t open = valid.find('{', valid.find("\"textures\""));
  const std::size_t close = valid.find('}', open);
  const std::string entry = valid.substr(open, close - open + 1);
  const std::string twice = Replaced(valid, entry, entry + ", " + entry);
  EXPECT_THROW(
      {
        try {
          ParseManifest(twice);
        } catch (const FormatError& error) {
          EXPECT_THAT(error.what(), HasSubstr("lists 12.dds twice"));
          // Thrown on so that EXPECT_THROW sees it: the inner catch checks the message, the outer
          // macro that there was an exception at all.
          throw;
        }
      },
      FormatError);
}

TEST(PackManifestTest, AHugeListIsRefusedBeforeItsEntriesAreRead) {
  std::string list =
      "{\"format\": \"sarkvane texture pack\", \"formatVersion\": 1, "
      "\"version\": \"1\", \"textures\": [";
  // The <= gives one element more than the limit, 1048577. They are bare zeros, not objects, so
  // reading them first would bring a complaint about an entry instead of the count.
  for (std::size_t i = 0; i <= kPackMaxTextures; ++i) list += i == 0 ? "0" : ",0";
  list += "]}";
  try {
    ParseManifest(list);
    ADD_FAILURE() << "read";
  } catch (const FormatError& error) {
    EXPECT_THAT(error.what(), HasSubstr("more than the 1048576 a pack may hold"));
  }
}

}  // namespace
}  // namespace sarkvane::testing
