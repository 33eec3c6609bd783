// REPLACE from an arbitrary source file into a small archive set with a cache.
// The first byte picks the entry (DXT1, format 21, raw 22 or SHP 24) and the
// answer to the "smaller" question; the rest is the source. Whatever the
// bytes, the replacement must not crash; a refusal, a declined question or a
// failure leaves the part and the cache byte for byte as they were; a
// replacement changes nothing outside the entry's room, and the cache then
// holds the index, whose record is what a scan of the part reads. No journal
// stays either way.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "../bench/silent_services.h"
#include "common/bytes.h"
#include "common/file_io.h"
#include "common/machine_key.h"
#include "import/replace_texture.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/resource_header.h"
#include "index/rollback_journal.h"
#include "index/window_services.h"

namespace {

using namespace sarkvane;

constexpr std::int32_t kRoom = 256;
constexpr std::size_t kFiller = 29;

void Check(bool condition) {
  if (!condition) std::abort();
}

// One part with an entry of each kind, kRoom bytes of pixels each, filler
// between, the index a scan makes of it and its cache; in a folder removed at exit.
struct Set {
  Set()
      : folder(std::filesystem::temp_directory_path() /
               ("sarkvane-replace-fuzz-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(folder);
    // The run signs with a key of its own, never the user's.
    UseMachineKeyFolder(folder / "machine-key");
    archivePath = ArchivePathOf(folder);
    const std::array<std::int32_t, 4> formats = {0x31545844 /* "DXT1" */, kFormatBgra32, 22,
                                                 kFormatShp};
    index.reset();
    for (const std::int32_t format : formats) {
      part.insert(part.end(), kFiller, std::byte{0xEE});
      for (const char c : kResourceMagic) part.push_back(static_cast<std::byte>(c));
      ResourceHeader header;
      PutI32(header.bytes, header_offset::kFormat, format);
      PutI32(header.bytes, header_offset::kLength, kRoom);
      PutI16(header.bytes, header_offset::kWidth, 16);
      PutI16(header.bytes, header_offset::kHeight, 4);
      TextureRecord& record = index.record(index.append());
      record.headerPos = static_cast<std::int32_t>(part.size() + 1);
      ApplyHeaderToRecord(header, record);
      record.capacity = kRoom;
      record.name = MakeListName(index.count(), header.formatBytes(), format);
      part.insert(part.end(), header.bytes.begin(), header.bytes.end());
      for (std::int32_t i = 0; i < kRoom; ++i) part.push_back(static_cast<std::byte>(i * 7));
    }
    part.insert(part.end(), kFiller, std::byte{0xEE});
  }
  ~Set() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static void Write(const std::filesystem::path& path, ByteSpan bytes) {
    OutputFile out(path);
    out.Write(bytes);
    out.Commit();
  }
  static Bytes Read(const std::filesystem::path& path) {
    return ReadWholeFile(path, std::uint64_t{1} << 20);
  }

  std::filesystem::path folder, archivePath;
  Bytes part;
  TextureIndex index;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const Set set;
  const std::int32_t recordNumber = 1 + (data[0] & 3);
  bench::SilentServices services((data[0] & 4) != 0 ? Answer::kYes : Answer::kNo);

  Set::Write(ArchiveSetPaths(set.archivePath).part(0), set.part);
  WriteIndexCacheFile(set.archivePath, set.index);
  const Bytes cacheBefore = Set::Read(ArchiveSetPaths(set.archivePath).cache());
  const std::filesystem::path source = set.folder / "source";
  Set::Write(source, ByteSpan(reinterpret_cast<const std::byte*>(data) + 1, size - 1));

  TextureIndex index = set.index;
  const ReplaceOutcome outcome =
      ReplaceTexture(index, set.archivePath, recordNumber, source, services).outcome;
  const Bytes part = Set::Read(ArchiveSetPaths(set.archivePath).part(0));
  const Bytes cache = Set::Read(ArchiveSetPaths(set.archivePath).cache());
  Check(!std::filesystem::exists(ArchiveSetPaths(set.archivePath).journal()));

  if (outcome != ReplaceOutcome::kDone) {
    Check(part == set.part);
    Check(cache == cacheBefore);
    Check(index == set.index);
    return 0;
  }
  const TextureRecord& record = index.record(recordNumber);
  const std::size_t roomBegin = static_cast<std::size_t>(record.headerPos - 1);
  const std::size_t roomEnd = roomBegin + kResourceHeaderSize + kRoom;
  Check(part.size() == set.part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    Check(part[i] == set.part[i] || (i >= roomBegin && i < roomEnd));
  }
  ResourceHeader header;
  std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(roomBegin), kResourceHeaderSize,
              header.bytes.begin());
  TextureRecord rescanned = set.index.record(recordNumber);
  ApplyHeaderToRecord(header, rescanned);
  Check(record == rescanned);
  Check(ParseIndexCache(cache) == index);
  return 0;
}
