// Archive sets laid out byte by byte for the index tests: part files with the
// magic and a header at chosen offsets, in-memory parts that can be told to
// fail, and a folder of its own for each test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::index_testing {

// A temporary folder for an archive set, with the paths of its parts and cache.
class ArchiveFolder : public testing::TempFolder {
 public:
  std::filesystem::path archivePath() const { return ArchivePathOf(path()); }
  std::filesystem::path part(std::int32_t n) const { return partPath(archivePath(), n); }
  std::filesystem::path cache() const { return cachePath(archivePath()); }
};

// One resource to plant: the magic at `offset`, then its 20-byte header.
struct Planted {
  std::uint64_t offset;
  FormatBytes format = testing::FourCc("DXT1");
  std::int32_t length = 512;
  std::int16_t width = 16;
  std::int16_t height = 16;
  std::array<std::uint8_t, 4> unk = {1, 2, 3, 4};
};

// Writes the magic and header of each resource into part, cut where it ends.
inline void Plant(Bytes& part, const std::vector<Planted>& resources) {
  for (const Planted& resource : resources) {
    Bytes bytes(4 + kResourceHeaderSize);
    std::copy(kResourceMagic.begin(), kResourceMagic.end(),
              reinterpret_cast<char*>(bytes.data()));
    const MutableByteSpan header = MutableByteSpan(bytes).subspan(4);
    std::copy(resource.format.begin(), resource.format.end(),
              reinterpret_cast<char*>(header.data()));
    PutI32(header, header_offset::kLength, resource.length);
    PutI32(header, header_offset::kUninterpreted, 0x77777777);
    PutI16(header, header_offset::kWidth, resource.width);
    PutI16(header, header_offset::kHeight, resource.height);
    for (std::size_t i = 0; i < 4; ++i) PutU8(header, header_offset::kUnk1 + i, resource.unk[i]);
    for (std::size_t i = 0; i < bytes.size() && resource.offset + i < part.size(); ++i) {
      part[resource.offset + i] = bytes[i];
    }
  }
}

// Part bytes of the given size: a filler that holds no magic, with the resources planted.
inline Bytes PartBytes(std::uint64_t size, const std::vector<Planted>& resources = {}) {
  Bytes part(size, std::byte{0xEE});
  Plant(part, resources);
  return part;
}

// Random part bytes: every byte value occurs, so the search meets near misses.
inline Bytes RandomBytes(std::uint64_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::byte>(random());
  return bytes;
}

inline void WritePart(const std::filesystem::path& path, std::uint64_t size,
                      const std::vector<Planted>& resources = {}) {
  testing::WriteFileBytes(path, PartBytes(size, resources));
}

// A part held in memory: `bytes` from offset `base` on, zeros elsewhere up to
// `size`. Reads that reach failFrom throw, as a bad disk would.
class MemoryPart final : public RandomAccessFile {
 public:
  explicit MemoryPart(Bytes bytes, std::uint64_t failFrom = UINT64_MAX)
      : MemoryPart(std::move(bytes), 0, 0, failFrom) {}
  MemoryPart(Bytes bytes, std::uint64_t base, std::uint64_t size, std::uint64_t failFrom)
      : bytes_(std::move(bytes)),
        base_(base),
        size_(size ? size : base + bytes_.size()),
        failFrom_(failFrom) {}

  std::uint64_t Size() override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) override {
    if (offset + out.size() > failFrom_) throw FileError("Cannot read the test part: I/O error");
    const std::uint64_t end = std::min<std::uint64_t>(size_, offset + out.size());
    if (offset >= end) return 0;
    const auto got = static_cast<std::size_t>(end - offset);
    std::fill_n(out.begin(), got, std::byte{0});
    const std::uint64_t from = std::max(offset, base_);
    const std::uint64_t to = std::min(end, base_ + bytes_.size());
    if (from < to) {
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from - base_), to - from,
                  out.begin() + static_cast<std::ptrdiff_t>(from - offset));
    }
    return got;
  }
  void WriteAt(std::uint64_t, ByteSpan) override { throw FileError("the test part is read only"); }
  void Flush() override {}

 private:
  Bytes bytes_;
  std::uint64_t base_;
  std::uint64_t size_;
  std::uint64_t failFrom_;
};

}  // namespace sarkvane::index_testing
