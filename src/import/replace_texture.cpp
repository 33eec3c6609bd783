#include "import/replace_texture.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/dds.h"
#include "formats/tga.h"
#include "index/archive_set.h"
#include "index/resource_header.h"

namespace sarkvane {
namespace {

// The mip byte holds levels minus one, so 256 levels are the most it can say.
constexpr std::int32_t kMaxMipLevels = 256;

enum class SourceLayout { kTga, kDds, kRaw };

SourceLayout LayoutFor(const TextureRecord& record) {
  if (record.format == kFormatBgra32) return SourceLayout::kTga;
  if (IsDxtFamily(record.type.view())) return SourceLayout::kDds;
  return SourceLayout::kRaw;  // SHP and every other format: the raw layout
}

std::size_t HeaderSizeOf(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::kTga: return tga::kHeaderSize;
    case SourceLayout::kDds: return dds::kHeaderSize;
    case SourceLayout::kRaw: return kResourceHeaderSize;
  }
  return 0;
}

std::string_view NameOf(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::kTga: return "TGA";
    case SourceLayout::kDds: return "DDS";
    case SourceLayout::kRaw: return "raw";
  }
  return {};
}

// A source or resource that must not be written. Reported like a failure, but
// found before anything was written.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Four format bytes as the user knows them: a code like "DXT1", or a number.
std::string DescribeFormat(ByteSpan formatBytes) {
  const bool printable = std::all_of(formatBytes.begin(), formatBytes.end(), [](std::byte b) {
    return b >= std::byte{0x20} && b <= std::byte{0x7E};
  });
  if (printable) return "\"" + std::string(AsChars(formatBytes)) + "\"";
  return std::to_string(GetI32(formatBytes, 0));
}

// What a source asks to be written: the header as it will read afterwards, the
// fields of it that change (header offset and size, in the order they are
// written) and the pixel data.
struct Replacement {
  ResourceHeader header;
  std::vector<std::pair<std::size_t, std::size_t>> fields;
  ByteSpan pixelData;
};

// Fills the plan from the source's fields; oldHeader is the header in the archive.
Replacement PlanReplacement(SourceLayout layout, ByteSpan source, const ResourceHeader& oldHeader,
                            const std::filesystem::path& sourcePath) {
  namespace offset = header_offset;
  Replacement plan{oldHeader, {}, {}};
  MutableByteSpan header = plan.header.bytes;
  switch (layout) {
    case SourceLayout::kTga: {
      const TgaFile tga = ReadTgaFile(source);
      PutI32(header, offset::kFormat, kFormatBgra32);
      PutU16(header, offset::kWidth, tga.width);
      PutU16(header, offset::kHeight, tga.height);
      plan.fields = {
          {offset::kFormat, 4}, {offset::kLength, 4}, {offset::kWidth, 2}, {offset::kHeight, 2}};
      plan.pixelData = tga.pixelData;
      break;
    }
    case SourceLayout::kDds: {
      const DdsFile dds = ReadDdsFile(source);
      const std::int32_t mipCount = dds.mipCount16();
      if (mipCount > kMaxMipLevels) {
        throw Refusal("The DDS file " + sourcePath.string() + " has " + std::to_string(mipCount) +
                      " mip levels; a texture in the archive holds at most " +
                      std::to_string(kMaxMipLevels) + ".");
      }
      std::transform(dds.fourCc.begin(), dds.fourCc.end(), header.begin() + offset::kFormat,
                     [](char c) { return static_cast<std::byte>(c); });
      PutU16(header, offset::kWidth, dds.width16());
      PutU16(header, offset::kHeight, dds.height16());
      PutU8(header, offset::kMipByte, static_cast<std::uint8_t>(std::max(mipCount - 1, 0)));
      plan.fields = {{offset::kFormat, 4},
                     {offset::kLength, 4},
                     {offset::kWidth, 2},
                     {offset::kHeight, 2},
                     {offset::kMipByte, 1}};
      plan.pixelData = dds.pixelData;
      break;
    }
    case SourceLayout::kRaw: {
      const ByteSpan fileFormat = source.first(4);
      const ByteSpan entryFormat = ByteSpan(oldHeader.bytes).first(4);
      if (!std::equal(fileFormat.begin(), fileFormat.end(), entryFormat.begin())) {
        throw Refusal("The raw file " + sourcePath.string() + " is of format " +
                      DescribeFormat(fileFormat) + ", but the entry is of format " +
                      DescribeFormat(entryFormat) +
                      "; a raw file can only replace an entry of its own format.");
      }
      // Offset 0 already holds these bytes; 8 to 19 come from the file as they are.
      std::copy_n(source.begin() + offset::kUninterpreted,
                  kResourceHeaderSize - offset::kUninterpreted,
                  header.begin() + offset::kUninterpreted);
      plan.fields = {{offset::kLength, 4},
                     {offset::kUninterpreted, kResourceHeaderSize - offset::kUninterpreted}};
      plan.pixelData = source.subspan(kResourceHeaderSize);
      break;
    }
  }
  PutI32(header, offset::kLength, static_cast<std::int32_t>(plan.pixelData.size()));
  return plan;
}

// Refuses a write that would reach past the end of the part: a replacement
// never makes a part longer.
void CheckRoomInPart(RandomAccessFile& part, const TextureRecord& record, std::int64_t dataSize,
                     std::int32_t recordNumber, const std::filesystem::path& path) {
  const std::int64_t end = static_cast<std::int64_t>(record.headerPos) - 1 +
                           static_cast<std::int64_t>(kResourceHeaderSize) + dataSize;
  const std::uint64_t partSize = part.Size();
  if (record.headerPos < 1 || static_cast<std::uint64_t>(end) > partSize) {
    throw Refusal("Record " + std::to_string(recordNumber) + " with " + std::to_string(dataSize) +
                  " bytes of pixel data would reach to byte " + std::to_string(end) + " of " +
                  path.string() + ", which is " + std::to_string(partSize) +
                  " bytes long; a replacement never makes a part longer.");
  }
}

// A failure while the part was being written; its message tells whether the
// old bytes could be written back.
class WriteFailure : public FileError {
 public:
  using FileError::FileError;
};

// Writes the plan and reads the header back. When anything fails, the old bytes
// of the whole region go back in their place and the failure is rethrown,
// saying whether the archive could be restored.
ResourceHeader WriteOrRestore(RandomAccessFile& part, const Replacement& plan,
                              const TextureRecord& record, ByteSpan oldRegion,
                              const std::filesystem::path& path) {
  const std::uint64_t headerOffset = HeaderOffset(record.headerPos);
  try {
    const ByteSpan header = plan.header.bytes;
    for (const auto& [fieldOffset, size] : plan.fields) {
      part.WriteAt(headerOffset + fieldOffset, header.subspan(fieldOffset, size));
    }
    part.WriteAt(headerOffset + header_offset::kPixelData, plan.pixelData);
    part.Flush();
    return ReadResourceHeader(part, record.headerPos);
  } catch (const std::exception& failure) {
    try {
      part.WriteAt(headerOffset, oldRegion);
      part.Flush();
    } catch (const std::exception& restoreFailure) {
      throw WriteFailure(std::string(failure.what()) + ". Writing the old bytes back failed too (" +
                         restoreFailure.what() + "): the resource at byte " +
                         std::to_string(record.headerPos) + " of " + path.string() +
                         " is damaged.");
    }
    throw WriteFailure(std::string(failure.what()) + ". The archive was restored as it was.");
  }
}

}  // namespace

std::unique_ptr<RandomAccessFile> OpenPartForReplacement(const std::filesystem::path& partPath) {
  return OpenFile(partPath, OpenMode::kReadWrite);
}

std::string_view ReplaceSourceKind(const TextureRecord& record) {
  if (record.format == kFormatBgra32) return "TGA";
  if (record.format == kFormatShp) return "SHP";
  if (IsDxtFamily(record.type.view())) return "DDS";
  return "RAW";
}

ReplaceOutcome ReplaceTexture(TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, const std::filesystem::path& sourcePath,
                              WindowServices& services, const PartOpener& openPart) {
  if (!index.holds(recordNumber)) return ReplaceOutcome::kRefused;
  TextureRecord& record = index.record(recordNumber);
  const SourceLayout layout = LayoutFor(record);
  const auto headerSize = static_cast<std::int64_t>(HeaderSizeOf(layout));
  const std::int64_t capacity = record.capacity;
  const auto showError = [&](std::string_view description) {
    services.ShowMessage("Error: " + std::string(description), Buttons::kOk, Icon::kCritical);
  };
  const auto nothingWritten = [](const std::exception& error) {
    std::string text = error.what();
    if (!text.empty() && text.back() != '.') text += '.';
    return text + " Nothing was written.";
  };

  try {
    // The size decides first, so that a file too large is never read.
    std::error_code sizeError;
    const std::uintmax_t sourceSize = std::filesystem::file_size(sourcePath, sizeError);
    if (sizeError) {
      throw FileError("Cannot open " + sourcePath.string() + ": " + sizeError.message());
    }
    const std::int64_t sizeBeforeReading = static_cast<std::int64_t>(sourceSize) - headerSize;
    if (sizeBeforeReading > capacity) {
      services.ShowMessage(
          "File is " + std::to_string(sizeBeforeReading - capacity) + " bytes too large.",
          Buttons::kOk, Icon::kNone);
      return ReplaceOutcome::kTooLarge;
    }

    // Never more than the room and the header: a file that grew since is refused.
    const auto sizeLimit =
        static_cast<std::uint64_t>(std::max<std::int64_t>(capacity, 0) + headerSize);
    const Bytes source = ReadWholeFile(sourcePath, sizeLimit);
    const std::int64_t dataSize = static_cast<std::int64_t>(source.size()) - headerSize;
    if (dataSize <= 0) {
      throw Refusal("The " + std::string(NameOf(layout)) + " file " + sourcePath.string() + " is " +
                    std::to_string(source.size()) +
                    " bytes long: it holds no pixel data after its " + std::to_string(headerSize) +
                    "-byte header.");
    }

    const std::filesystem::path path = partPath(archivePath, record.part);
    const std::unique_ptr<RandomAccessFile> part = openPart(path);
    CheckRoomInPart(*part, record, dataSize, recordNumber, path);
    Bytes oldRegion(static_cast<std::size_t>(kResourceHeaderSize) +
                    static_cast<std::size_t>(dataSize));
    if (part->ReadAt(HeaderOffset(record.headerPos), oldRegion) != oldRegion.size()) {
      throw FileError("Cannot read the resource from " + path.string() + ": the part ends sooner");
    }
    ResourceHeader oldHeader;
    std::copy_n(oldRegion.begin(), kResourceHeaderSize, oldHeader.bytes.begin());
    const Replacement plan = PlanReplacement(layout, source, oldHeader, sourcePath);

    if (dataSize < capacity) {
      const Answer answer = services.ShowMessage(
          "File is " + std::to_string(capacity - dataSize) + " bytes smaller, continue?",
          Buttons::kYesNo, Icon::kNone);
      if (answer != Answer::kYes) return ReplaceOutcome::kDeclined;
    }

    ApplyHeaderToRecord(WriteOrRestore(*part, plan, record, oldRegion, path), record);
  } catch (const Refusal& refusal) {
    showError(nothingWritten(refusal));
    return ReplaceOutcome::kRefused;
  } catch (const WriteFailure& failure) {
    showError(failure.what());
    return ReplaceOutcome::kFailed;
  } catch (const std::exception& failure) {
    showError(nothingWritten(failure));
    return ReplaceOutcome::kFailed;
  }
  services.ShowMessage(kReplaceDoneMessage, Buttons::kOk, Icon::kNone);
  return ReplaceOutcome::kDone;
}

}  // namespace sarkvane
