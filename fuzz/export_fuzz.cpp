// A crafted part and record for ExportTexture and ExportRaw. The first 13 bytes
// give the record (headerPos, length, format, which export); the rest is the
// part. Whatever the bytes, the export must not crash or allocate by the length,
// and its output must follow the size rule: length + 128 (DDS), + 18 (TGA) or
// + 20 (raw), or no file at all.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "common/bytes.h"
#include "common/file_io.h"
#include "export/texture_export.h"
#include "formats/header_synthesis.h"
#include "index/archive_set.h"
#include "index/resource_header.h"

namespace {

using namespace sarkvane;

constexpr std::size_t kRecordBytes = 13;
constexpr std::int32_t kMaxLength = 1 << 20;  // keeps every run small and fast

// A folder for the part and the output, removed at exit.
struct WorkFolder {
  WorkFolder()
      : path(std::filesystem::temp_directory_path() /
             ("sarkvane-export-fuzz-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

// The header size of the file the export should write, or -1 for none.
std::int64_t ExpectedHeaderSize(bool raw, const TextureRecord& record, ByteSpan part) {
  if (record.headerPos < 1 || record.length < 0) return -1;
  if (raw) return kResourceHeaderSize;
  if (record.format == kFormatBgra32) return 18;
  char type[4] = {};
  const std::uint64_t start = static_cast<std::uint64_t>(record.headerPos) - 1;
  for (std::uint64_t i = 0; i < 4; ++i) {
    if (start + i < part.size()) type[i] = static_cast<char>(part[start + i]);
  }
  const std::string_view typeText(type, 4);
  if (!IsDxtFamily(typeText)) return kResourceHeaderSize;
  return DdsTemplateFor(typeText) ? 128 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kRecordBytes) return 0;
  const ByteSpan input(reinterpret_cast<const std::byte*>(data), size);
  const ByteSpan part = input.subspan(kRecordBytes);

  TextureIndex index;
  index.reset();
  TextureRecord& record = index.record(index.append());
  record.headerPos = GetI32(input, 0);
  record.length = GetI32(input, 4);
  if (record.length > kMaxLength) record.length %= kMaxLength + 1;
  record.format = GetI32(input, 8);
  const bool raw = (GetU8(input, 12) & 1) != 0;

  static const WorkFolder work;
  const std::filesystem::path archivePath = ArchivePathOf(work.path);
  const std::filesystem::path target = work.path / "out";
  {
    OutputFile out(archivePath);
    out.Write(part);
    out.Commit();
  }
  const ExportResult result =
      raw ? ExportRaw(index, archivePath, 1, target) : ExportTexture(index, archivePath, 1, target);

  const std::int64_t headerSize = ExpectedHeaderSize(raw, record, part);
  std::error_code error;
  if (headerSize < 0) {
    Check(result.status != ExportStatus::kWritten);
    Check(!std::filesystem::exists(target, error));
  } else {
    Check(result.status == ExportStatus::kWritten);
    Check(std::filesystem::file_size(target, error) ==
          static_cast<std::uint64_t>(headerSize + record.length));
  }
  std::filesystem::remove(target, error);
  return 0;
}
