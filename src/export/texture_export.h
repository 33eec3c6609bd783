// One record of the index turned into a file: converted (TGA for format 21, DDS
// for DXT1, DXT3 and DXT5, raw for the rest) or raw (the ResourceHeader and the
// pixel data exactly as stored). The part is read at the time of the export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "index/resource_locator.h"
#include "index/texture_record.h"

namespace sarkvane {

enum class ExportLayout {
  kConverted,  // ExportTexture: DDS, TGA or raw by kind
  kRaw,        // ExportRaw
  kPng,        // ExportPng: the top level as a picture
  kTga,        // the top level as a 32-bit TGA file, whatever the texture's kind
  kDds,        // an uncompressed 32-bit DDS file of the texture's levels
};

enum class ExportStatus {
  kWritten,
  kNoConvertedForm,  // a "DXT" type other than DXT1, DXT3 and DXT5: nothing written
  kRefused,          // the target is a file of the archive set: nothing written
  kFailed,           // nothing written; message says why
};

struct ExportResult {
  ExportStatus status = ExportStatus::kFailed;
  std::string message;  // empty when written
};

// The locator the exports find their resources through, and where they make
// their files: a batch keeps one, so that its part stays open and
// its reading lock may be held across records.
class PartFiles : public ResourceLocator {
 public:
  // Where the exports reading through these parts make their files: in batch
  // when it serves the target's folder, else beside their targets (none).
  // batch outlives every export made meanwhile.
  void MakeFilesIn(const OutputFolder* batch) { batch_ = batch; }
  const OutputFolder* batch() const { return batch_; }

 private:
  const OutputFolder* batch_ = nullptr;
};

// The converted form of record recordNumber. Type, width, height and mip byte
// come from the header in the archive; headerPos, length, part and format from
// the record. Format 21 is tested first, so it always gives a TGA file. Pixel
// data past the end of the part is written as zeros. A target that is, or would
// become, a file of the archive set is refused (RefusalOfExportTarget); a record
// the index does not hold fails.
ExportResult ExportTexture(const TextureIndex& index, const std::filesystem::path& archivePath,
                           std::int32_t recordNumber, const std::filesystem::path& target);
ExportResult ExportTexture(const TextureIndex& index, const std::filesystem::path& archivePath,
                           std::int32_t recordNumber, const std::filesystem::path& target,
                           PartFiles& parts);

// The raw layout: the 20 header bytes and `length` bytes of pixel data.
ExportResult ExportRaw(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target);
ExportResult ExportRaw(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target,
                       PartFiles& parts);

// The top level as a 32-bit RGBA PNG, alpha as stored: DXT1, DXT3 and DXT5
// through the texture decoder (DXT1's transparent texels with alpha 0),
// format 21 read as its TGA file reads (B, G, R, A, the bottom row first).
// Every other kind has no picture form (nothing written). Refusals and
// failures as ExportTexture's.
ExportResult ExportPng(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target);
ExportResult ExportPng(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target,
                       PartFiles& parts);

// The file the export of layout writes for record, written whole under the
// temporary name of target and not yet in place: what ExportTexture, ExportRaw
// or ExportPng would put there when it succeeds. Touches neither the index nor
// any file but the part, read through parts, and that temporary file, so a
// thread of its own may call it with a copy of the record. Nothing (and no file
// left) when a picture would need more than maxBytes of memory while it is made,
// when the export would not write a file, or when anything fails: the export
// itself then runs and reports why. Copies stream in bounded blocks whatever
// their length.
std::unique_ptr<OutputFile> WriteExportAhead(ExportLayout layout, const TextureRecord& record,
                                             const std::filesystem::path& archivePath,
                                             const std::filesystem::path& target, PartFiles& parts,
                                             std::uint64_t maxBytes);

// Puts a file that WriteExportAhead wrote in place of its target, refusing a
// target of the archive set as every export does (the file is then left to be
// dropped with written).
ExportResult CommitExportFile(const std::filesystem::path& archivePath, OutputFile& written);

// The kept original of record recordNumber (its bytes and its record as they
// were before its first replacement) written in layout, as the export of the
// current texture would write it. A texture without a kept original fails with
// that reason; refusals and other failures as ExportTexture's. The original is
// read only through the originals store's reader, under the set's shared lock.
ExportResult ExportKeptOriginal(ExportLayout layout, const TextureIndex& index,
                                const std::filesystem::path& archivePath, std::int32_t recordNumber,
                                const std::filesystem::path& target);

// What EXTRACT writes under target's name: a name ending in a picture kind
// the program writes other than the texture's converted one (".png"; ".tga"
// for a DXT texture; ".dds" for a format 21 texture; any case) writes that
// kind, every other name the converted form.
ExportLayout ExportLayoutForName(const TextureRecord& record, const std::filesystem::path& target);

// The export of layout: ExportTexture, ExportRaw, ExportPng, or for kTga and
// kDds the texture as a picture of that kind (only DXT1, DXT3, DXT5 and
// format 21 have one; any other kind writes nothing). Refusals and failures as
// ExportTexture's.
ExportResult ExportAs(ExportLayout layout, const TextureIndex& index,
                      const std::filesystem::path& archivePath, std::int32_t recordNumber,
                      const std::filesystem::path& target, PartFiles& parts);

// A text from the archive or the cache, fit for a message: control characters
// shown as \xNN.
std::string PrintableText(std::string_view text);

}  // namespace sarkvane
