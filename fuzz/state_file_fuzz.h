// What the fuzz targets of the set's state files (the journal, the kept
// originals) share: a small archive set in a scratch folder of the process,
// put back as it was before every input, and the input turned into a file.
//
// The first byte of an input steers it: when its second bit is set and the
// file is long enough, the part identity a journal names (each of its
// entries', in a pack journal) is made that of the scratch set's part; when its third bit is set,
// the 32 bytes before the last four are made the HMAC of what comes before them under the fuzz
// run's own machine key; when its low bit is set, the last four bytes of the file are then
// replaced by the CRC-32 of the rest. So the fuzzer reaches past the identity, the seal and the
// checksum into what a whole file makes the program write. The rest of the input is the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/machine_key.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/resource_header.h"
#include "index/rollback_journal.h"
#include "index/window_services.h"

#if defined(_WIN32)
#include <process.h>
#define SARKVANE_FUZZ_PID _getpid()
#else
#include <unistd.h>
#define SARKVANE_FUZZ_PID ::getpid()
#endif

namespace sarkvane::fuzzing {

// Answers Yes, shows nothing.
class QuietServices final : public WindowServices {
 public:
  void IndexReplaced(const TextureIndex&, const std::filesystem::path&) override {}
  void RecordsAppended(const TextureIndex&, std::int32_t, std::int32_t) override {}
  void SetLabel(Label, std::string_view) override {}
  void SetInfoText(std::string_view) override {}
  void SetBusyCursor(bool) override {}
  bool Yield() override { return true; }
  Answer ShowMessage(std::string_view, Buttons buttons, Icon, std::string_view) override {
    return buttons == Buttons::kOk ? Answer::kOk : Answer::kYes;
  }
};

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const ByteSpan bytes = AsBytes(text);
  return Bytes(bytes.begin(), bytes.end());
}

inline void WriteBytes(const std::filesystem::path& path, ByteSpan bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

inline std::uint32_t Crc32Of(ByteSpan bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::byte b : bytes) {
    c ^= static_cast<std::uint8_t>(b);
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The file an input stands for (see the top of this file).
inline Bytes FileOfInput(const std::uint8_t* data, std::size_t size,
                         const std::filesystem::path& part) {
  if (size == 0) return {};
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  Bytes file(bytes + 1, bytes + size);
  if ((data[0] & 2) != 0 && file.size() >= journal_layout::kHeaderSize) {
    if (const std::optional<FileIdentity> identity = IdentityOf(part)) {
      // A pack journal's entries each name the part: every header that the
      // lengths before it lead to, as far as the file goes.
      const std::uint32_t version = GetU32(file, journal_layout::kVersionOffset);
      const bool pack =
          version == journal_layout::kVersionPack || version == journal_layout::kVersionPack3;
      std::uint64_t at = pack ? journal_layout::kPackHeaderSize : 0;
      while (at + journal_layout::kHeaderSize <= file.size()) {
        const auto header = static_cast<std::size_t>(at);
        PutU64(file, header + journal_layout::kPartDeviceOffset, identity->device);
        PutU64(file, header + journal_layout::kPartInodeOffset, identity->inode);
        if (!pack) break;
        const std::uint64_t length = GetU64(file, header + journal_layout::kRegionLengthOffset);
        const std::uint64_t sums = GetU64(file, header + journal_layout::kNewChecksumsOffset);
        if (length > file.size() || sums > file.size()) break;
        at += journal_layout::kHeaderSize + length + sums * journal_layout::kNewChecksumSize;
      }
    }
  }
  constexpr std::size_t kEnd = journal_layout::kSealSize + journal_layout::kChecksumSize;
  if ((data[0] & 4) != 0 && file.size() >= kEnd) {
    const Sha256Digest seal = MachineSeal(ByteSpan(file).first(file.size() - kEnd));
    for (std::size_t i = 0; i < seal.size(); ++i) {
      file[file.size() - kEnd + i] = static_cast<std::byte>(seal[i]);
    }
  }
  if ((data[0] & 1) != 0 && file.size() >= 4) {
    PutU32(file, file.size() - 4, Crc32Of(ByteSpan(file).first(file.size() - 4)));
  }
  return file;
}

// A set of one part of 4 KiB holding two DXT1 textures of 512 bytes (records
// 1 at byte 101, 2 at byte 1201) and its cache.
class ScratchSet {
 public:
  static constexpr std::uint64_t kPartSize = 4096;
  static constexpr std::int32_t kLength = 512;
  static constexpr std::uint64_t kSecondMagic = 1201 - 5;  // where texture 2's "PCD9" begins

  ScratchSet() {
    folder_ = std::filesystem::temp_directory_path() /
              ("sarkvane-fuzz-" + std::to_string(SARKVANE_FUZZ_PID));
    std::filesystem::create_directories(folder_);
    // The run's own key, outside the set that is put back before every input.
    keyFolder_ = std::filesystem::temp_directory_path() /
                 ("sarkvane-fuzz-key-" + std::to_string(SARKVANE_FUZZ_PID));
    UseMachineKeyFolder(keyFolder_);
    part_.resize(kPartSize);
    for (std::size_t i = 0; i < part_.size(); ++i) {
      part_[i] = static_cast<std::byte>((i * 7 + 3) & 0x7F);  // never "PCD9"
    }
    index_.reset();
    for (const std::int32_t headerPos : {101, 1201}) {
      const std::size_t magic = static_cast<std::size_t>(headerPos) - 5;
      for (std::size_t i = 0; i < 4; ++i) part_[magic + i] = static_cast<std::byte>("PCD9"[i]);
      const MutableByteSpan header = MutableByteSpan(part_).subspan(magic + 4, kResourceHeaderSize);
      for (std::size_t i = 0; i < 4; ++i) header[i] = static_cast<std::byte>("DXT1"[i]);
      PutI32(header, header_offset::kLength, kLength);
      PutI16(header, header_offset::kWidth, 32);
      PutI16(header, header_offset::kHeight, 32);
      TextureRecord& record = index_.record(index_.append());
      ResourceHeader parsed;
      std::copy(header.begin(), header.end(), parsed.bytes.begin());
      record.headerPos = headerPos;
      ApplyHeaderToRecord(parsed, record);
      record.capacity = kLength;
      record.name = MakeListName(index_.count(), parsed.formatBytes(), parsed.format());
    }
    PutBack();
    WriteIndexCacheFile(archivePath(), index_);
    cache_ = ReadBytes(ArchiveSetPaths(archivePath()).cache());
  }
  ~ScratchSet() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    std::filesystem::remove_all(keyFolder_, ignored);
  }

  // The set as it was made, with no journal and no kept original.
  void PutBack() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    WriteBytes(ArchiveSetPaths(archivePath()).part(0), part_);
    if (!cache_.empty()) WriteBytes(ArchiveSetPaths(archivePath()).cache(), cache_);
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_); }
  const Bytes& part() const { return part_; }
  const Bytes& cache() const { return cache_; }
  const TextureIndex& index() const { return index_; }

 private:
  std::filesystem::path folder_, keyFolder_;
  Bytes part_, cache_;
  TextureIndex index_;
};

// The one set of this process, made at the first input.
inline ScratchSet& Scratch() {
  static ScratchSet set;
  return set;
}

// Aborts unless now differs from before only inside [from, from + length).
inline void RequireChangedOnlyWithin(ByteSpan before, ByteSpan now, std::uint64_t from,
                                     std::uint64_t length) {
  if (before.size() != now.size()) std::abort();
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != now[i] && (i < from || i - from >= length)) std::abort();
  }
}

}  // namespace sarkvane::fuzzing
