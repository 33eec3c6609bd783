// Archive sets built byte by byte for the tests, from the file layouts
// themselves so that every expected byte is known: parts with "PCD9" and a
// resource header wherever a test wants them, the records a scan would make of
// them, bigfile.cache written from records, and a folder of its own per test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "index/texture_record.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::testing {

// A temporary folder for an archive set, with the paths of its parts and cache.
class ArchiveFolder : public TempFolder {
 public:
  std::filesystem::path archivePath() const { return ArchivePathOf(path()); }
  std::filesystem::path part(std::int32_t n) const {
    return ArchiveSetPaths(archivePath()).part(n);
  }
  std::filesystem::path cache() const { return ArchiveSetPaths(archivePath()).cache(); }
};

// size bytes that differ from seed to seed and from position to position.
// Every byte value occurs, so a search for the magic meets near misses.
inline Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::byte>(state >> 24);
  }
  return bytes;
}

inline void PutFormat(MutableByteSpan bytes, std::size_t offset, const FormatBytes& format) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::byte>(format[i]);
}

// Every field of the 20 header bytes.
struct HeaderFields {
  FormatBytes format = FourCc("DXT1");
  std::int32_t length = 512;
  std::int16_t width = 16;
  std::int16_t height = 16;
  std::array<std::uint8_t, 4> unk = {0x11, 0x22, 0x33, 0};  // bytes 16-19; the last is the mip byte
  std::uint32_t uninterpreted = 0x0A0B0C0D;                 // bytes 8-11, kept by every replacement
};

inline ResourceHeader MakeHeader(const HeaderFields& fields) {
  ResourceHeader header;
  PutFormat(header.bytes, header_offset::kFormat, fields.format);
  PutI32(header.bytes, header_offset::kLength, fields.length);
  PutU32(header.bytes, header_offset::kUninterpreted, fields.uninterpreted);
  PutI16(header.bytes, header_offset::kWidth, fields.width);
  PutI16(header.bytes, header_offset::kHeight, fields.height);
  for (std::size_t i = 0; i < 4; ++i) PutU8(header.bytes, header_offset::kUnk1 + i, fields.unk[i]);
  return header;
}

inline ResourceHeader MakeHeader(const FormatBytes& format, std::int32_t length, std::int16_t width,
                                 std::int16_t height, std::uint8_t mipByte,
                                 std::uint32_t uninterpreted = 0x0A0B0C0D) {
  return MakeHeader({format, length, width, height, {0x11, 0x22, 0x33, mipByte}, uninterpreted});
}

// The record that a scan makes of the resource whose header is at headerPos.
inline TextureRecord RecordOf(const ResourceHeader& header, std::int32_t partNumber,
                              std::int32_t headerPos, std::int32_t recordNumber) {
  TextureRecord record;
  record.headerPos = headerPos;
  record.part = partNumber;
  ApplyHeaderToRecord(header, record);
  record.capacity = record.length;
  record.name = MakeListName(recordNumber, header.formatBytes(), header.format());
  return record;
}

// The same, with the header read from the part file as the scan reads it.
inline TextureRecord ScannedRecord(const std::filesystem::path& partFile, std::int32_t partNumber,
                                   std::int32_t headerPos, std::int32_t recordNumber) {
  auto file = OpenFile(partFile, OpenMode::kRead);
  return RecordOf(ReadResourceHeader(*file, headerPos), partNumber, headerPos, recordNumber);
}

// The index a scan makes of a set of one part, partFile, whose resources'
// headers are at headerPositions: record r for the r-th of them.
inline TextureIndex ScannedIndexOf(const std::filesystem::path& partFile,
                                   const std::vector<std::int32_t>& headerPositions) {
  TextureIndex index;
  index.reset();
  for (const std::int32_t headerPos : headerPositions) {
    const std::int32_t r = index.append();
    index.record(r) = ScannedRecord(partFile, 0, headerPos, r);
  }
  return index;
}

// One part of an archive set, built resource by resource. Whatever lies between
// the resources is filler of the chosen kind.
class PartBuilder {
 public:
  enum class Filler {
    kPattern,  // Pattern bytes: a shifted or stray write shows
    kNoMagic,  // 0xEE: holds no part of the magic, so only planted resources are found
    kZeros,
  };

  explicit PartBuilder(Filler filler = Filler::kPattern) : filler_(filler) {}
  // Starts from bytes that are there already (random bytes, a part read back).
  PartBuilder(Bytes bytes, Filler filler) : bytes_(std::move(bytes)), filler_(filler) {}

  // Appends fillerBefore filler bytes, "PCD9", the header and the pixels;
  // returns the headerPos (the header's 1-based offset).
  std::int32_t Add(const ResourceHeader& header, ByteSpan pixels, std::size_t fillerBefore = 37) {
    Fill(fillerBefore);
    return Put(bytes_.size(), header, pixels);
  }

  // Writes "PCD9", the header and the pixels at the 0-based magicOffset, over
  // what is there, growing the part with filler where it is too short.
  std::int32_t Put(std::uint64_t magicOffset, const ResourceHeader& header, ByteSpan pixels = {}) {
    const auto at = static_cast<std::size_t>(magicOffset);
    const std::size_t end = at + kResourceMagic.size() + kResourceHeaderSize + pixels.size();
    if (bytes_.size() < end) Resize(end);
    auto out = bytes_.begin() + static_cast<std::ptrdiff_t>(at);
    for (char c : kResourceMagic) *out++ = static_cast<std::byte>(c);
    out = std::copy(header.bytes.begin(), header.bytes.end(), out);
    std::copy(pixels.begin(), pixels.end(), out);
    return static_cast<std::int32_t>(at + kResourceMagic.size() + 1);
  }

  void Fill(std::size_t count) { Resize(bytes_.size() + count); }

  // Cuts the part at size, or grows it with filler up to size.
  void Resize(std::size_t size) {
    const std::size_t old = bytes_.size();
    if (size <= old) {
      bytes_.resize(size);
      return;
    }
    switch (filler_) {
      case Filler::kPattern: {
        const Bytes filler = Pattern(size - old, static_cast<std::uint32_t>(old));
        bytes_.insert(bytes_.end(), filler.begin(), filler.end());
        break;
      }
      case Filler::kNoMagic: bytes_.resize(size, std::byte{0xEE}); break;
      case Filler::kZeros: bytes_.resize(size, std::byte{0}); break;
    }
  }

  const Bytes& bytes() const { return bytes_; }
  Bytes Take() && { return std::move(bytes_); }
  void Write(const std::filesystem::path& path) const { WriteFileBytes(path, bytes_); }

 private:
  Bytes bytes_;
  Filler filler_;
};

// A resource header planted at a chosen offset of a part, without pixels:
// enough for the scanner, the cache and the info panel.
struct Planted {
  std::uint64_t offset;  // 0-based offset of "PCD9"
  FormatBytes format = FourCc("DXT1");
  std::int32_t length = 512;
  std::int16_t width = 16;
  std::int16_t height = 16;
  std::array<std::uint8_t, 4> unk = {1, 2, 3, 4};
};

inline ResourceHeader HeaderOf(const Planted& resource) {
  return MakeHeader({resource.format, resource.length, resource.width, resource.height,
                     resource.unk, 0x77777777});
}

// Writes the magic and header of each resource into part, cut where it ends.
inline void Plant(Bytes& part, const std::vector<Planted>& resources) {
  const std::size_t size = part.size();
  PartBuilder builder(std::move(part), PartBuilder::Filler::kNoMagic);
  for (const Planted& resource : resources) {
    if (resource.offset < size) builder.Put(resource.offset, HeaderOf(resource));
  }
  builder.Resize(size);
  part = std::move(builder).Take();
}

// Part bytes of the given size: filler that holds no magic, with the resources planted.
inline Bytes PartBytes(std::uint64_t size, const std::vector<Planted>& resources = {}) {
  Bytes part(size, std::byte{0xEE});
  Plant(part, resources);
  return part;
}

inline void WritePart(const std::filesystem::path& path, std::uint64_t size,
                      const std::vector<Planted>& resources = {}) {
  WriteFileBytes(path, PartBytes(size, resources));
}

// What a resource appended by ArchiveBuilder looks like.
struct ResourceShape {
  FormatBytes format = FourCc("DXT1");
  std::int16_t width = 64;
  std::int16_t height = 64;
  std::uint8_t mipByte = 0;
  std::int32_t length = 2048;      // the header's (and the record's) pixel-data length
  std::int64_t storedLength = -1;  // pixel bytes actually in the part; fewer run past its end
};

// The parts of an archive set in memory together with the index a scan would
// make of them, so that a test needs neither the scanner nor the cache code;
// Write() puts the parts in the folder.
class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(std::filesystem::path folder) : folder_(std::move(folder)) {
    index.reset();
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_); }
  const std::filesystem::path& folder() const { return folder_; }

  // Appends the resource to part `part` after `gap` filler bytes and adds the
  // record a scan would make of it. Returns the record number.
  std::int32_t Add(const ResourceShape& shape, std::int32_t part = 0, std::size_t gap = 16) {
    const ResourceHeader header =
        MakeHeader(shape.format, shape.length, shape.width, shape.height, shape.mipByte);
    const std::int32_t recordNumber = index.append();
    const std::int64_t stored =
        shape.storedLength >= 0 ? shape.storedLength : std::max(shape.length, 0);
    pixels_[recordNumber] =
        Pattern(static_cast<std::size_t>(stored), static_cast<std::uint32_t>(recordNumber));
    PartBuilder& builder = parts_.try_emplace(part, PartBuilder::Filler::kNoMagic).first->second;
    const std::int32_t headerPos = builder.Add(header, pixels_[recordNumber], gap);
    index.record(recordNumber) = RecordOf(header, part, headerPos, recordNumber);
    headers_[recordNumber] = header;
    return recordNumber;
  }

  void Write() const {
    std::filesystem::create_directories(folder_);
    for (const auto& [part, builder] : parts_)
      builder.Write(ArchiveSetPaths(archivePath()).part(part));
  }

  // The pixel bytes stored in the part for a record (fewer than length when it runs past the end).
  const Bytes& storedPixels(std::int32_t recordNumber) const { return pixels_.at(recordNumber); }
  const ResourceHeader& header(std::int32_t recordNumber) const {
    return headers_.at(recordNumber);
  }
  const Bytes& partBytes(std::int32_t part) const { return parts_.at(part).bytes(); }

  TextureIndex index;

 private:
  std::filesystem::path folder_;
  std::map<std::int32_t, PartBuilder> parts_;
  std::map<std::int32_t, Bytes> pixels_;
  std::map<std::int32_t, ResourceHeader> headers_;
};

// bigfile.cache written byte by byte: the count, then 50 bytes per record from
// record 1 on (record 0's slot is zeros).
inline void WriteCacheFile(const std::filesystem::path& archivePath, const TextureIndex& index) {
  constexpr std::size_t kRecordSize = 50;
  Bytes file(4 + kRecordSize * (static_cast<std::size_t>(index.count()) + 1));
  PutI32(file, 0, index.count());
  for (std::int32_t k = 1; k <= index.count(); ++k) {
    const TextureRecord& r = index.record(k);
    const MutableByteSpan out = MutableByteSpan(file).subspan(4 + kRecordSize * k, kRecordSize);
    PutI32(out, 0, r.headerPos);
    PutI32(out, 4, r.length);
    std::copy_n(reinterpret_cast<const std::byte*>(r.name.data()), 10, out.begin() + 8);
    std::copy_n(reinterpret_cast<const std::byte*>(r.type.data()), 4, out.begin() + 18);
    PutI32(out, 22, r.format);
    PutI16(out, 26, r.width);
    PutI16(out, 28, r.height);
    PutU8(out, 30, r.unk1);
    PutU8(out, 31, r.unk2);
    PutU8(out, 32, r.unk3);
    PutU8(out, 33, r.unk4);
    PutI16(out, 34, r.unk5);
    PutI16(out, 36, r.unk6);
    PutI32(out, 38, r.unk7);
    PutI32(out, 42, r.part);
    PutI32(out, 46, r.capacity);
  }
  WriteFileBytes(ArchiveSetPaths(archivePath).cache(), file);
}

}  // namespace sarkvane::testing
