// Small archive sets built by hand for the export tests: parts with resources
// where a test wants them, and the index records a scan would make of them, so
// the tests need neither the scanner nor the cache code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common/bytes.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "index/texture_record.h"
#include "support/test_files.h"

namespace sarkvane::testing {

struct ResourceSpec {
  FormatBytes format = FourCc("DXT1");
  std::int16_t width = 64;
  std::int16_t height = 64;
  std::uint8_t mipByte = 0;
  std::int32_t length = 2048;      // the header's (and the record's) pixel-data length
  std::int64_t storedLength = -1;  // pixel bytes actually in the part; fewer run past its end
};

// Builds the parts of an archive set in memory; Write() puts them in the folder.
class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(std::filesystem::path folder) : folder_(std::move(folder)) {
    index.reset();
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_); }
  const std::filesystem::path& folder() const { return folder_; }

  // Appends the resource to part `part` after `gap` filler bytes and adds the
  // record a scan would make of it. Returns the record number.
  std::int32_t Add(const ResourceSpec& spec, std::int32_t part = 0, std::size_t gap = 16) {
    Bytes& bytes = parts_[part];
    bytes.resize(bytes.size() + gap, std::byte{0xEE});
    const std::size_t magicOffset = bytes.size();

    ResourceHeader header;
    for (std::size_t i = 0; i < 4; ++i) header.bytes[i] = static_cast<std::byte>(spec.format[i]);
    PutI32(header.bytes, header_offset::kLength, spec.length);
    PutU32(header.bytes, header_offset::kUninterpreted, 0xA5A5A5A5);
    PutI16(header.bytes, header_offset::kWidth, spec.width);
    PutI16(header.bytes, header_offset::kHeight, spec.height);
    PutU8(header.bytes, header_offset::kUnk1, 0x11);
    PutU8(header.bytes, header_offset::kMipByte, spec.mipByte);

    const ByteSpan magic = AsBytes(std::string_view(kResourceMagic.data(), kResourceMagic.size()));
    bytes.insert(bytes.end(), magic.begin(), magic.end());
    bytes.insert(bytes.end(), header.bytes.begin(), header.bytes.end());
    const std::int32_t recordNumber = index.append();
    const std::int64_t stored =
        spec.storedLength >= 0 ? spec.storedLength : std::max(spec.length, 0);
    Bytes& pixels = pixels_[recordNumber];
    for (std::int64_t i = 0; i < stored; ++i) {
      pixels.push_back(static_cast<std::byte>((recordNumber * 37 + i * 11 + (i >> 8)) & 0xFF));
    }
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());

    TextureRecord& record = index.record(recordNumber);
    ApplyHeaderToRecord(header, record);
    record.headerPos = static_cast<std::int32_t>(magicOffset + 5);
    record.capacity = record.length;
    record.part = part;
    record.name = MakeListName(recordNumber, spec.format, header.format());
    headers_[recordNumber] = header;
    return recordNumber;
  }

  void Write() const {
    std::filesystem::create_directories(folder_);
    for (const auto& [part, bytes] : parts_) WriteFileBytes(partPath(archivePath(), part), bytes);
  }

  // The pixel bytes stored in the part for a record (fewer than length when it runs past the end).
  const Bytes& storedPixels(std::int32_t recordNumber) const { return pixels_.at(recordNumber); }
  const ResourceHeader& header(std::int32_t recordNumber) const {
    return headers_.at(recordNumber);
  }
  const Bytes& partBytes(std::int32_t part) const { return parts_.at(part); }

  TextureIndex index;

 private:
  std::filesystem::path folder_;
  std::map<std::int32_t, Bytes> parts_;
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
  WriteFileBytes(cachePath(archivePath), file);
}

// Every regular file in folder with its bytes, to show that nothing in it
// changed; links, FIFOs and folders are not read.
inline std::map<std::string, Bytes> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, Bytes> contents;
  for (const std::string& name : FileNames(folder)) {
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name))) {
      contents[name] = ReadFileBytes(folder / name);
    }
  }
  return contents;
}

}  // namespace sarkvane::testing
