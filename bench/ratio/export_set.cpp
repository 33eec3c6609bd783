// The set of the small-file export benchmark, and the plain copy it is
// measured against, as programs of their own so that `extract-all` can be
// timed side by side with the copy.
//   export-set make FOLDER COUNT    a part of COUNT 64x64 DXT1 textures (2 KiB
//                                   of pixels each), its cache, and the list
//                                   the plain copy reads (copy.list)
//   export-set copy FOLDER OUTDIR   writes the bytes extract-all writes for
//                                   every texture into OUTDIR: one read of the
//                                   pixels, then open, write and close
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "formats/header_synthesis.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/resource_header.h"

namespace {

using namespace sarkvane;

constexpr std::int16_t kSide = 64;
constexpr std::int32_t kPixelLength = 2048;  // a 64x64 DXT1 top level

int Make(const std::filesystem::path& folder, std::int32_t count) {
  std::filesystem::create_directories(folder);
  Bytes part;
  TextureIndex index;
  index.reset();
  for (std::int32_t k = 1; k <= count; ++k) {
    ResourceHeader header;
    std::memcpy(header.bytes.data(), "DXT1", 4);
    PutI32(header.bytes, header_offset::kLength, kPixelLength);
    PutI16(header.bytes, header_offset::kWidth, kSide);
    PutI16(header.bytes, header_offset::kHeight, kSide);
    const std::size_t magicOffset = part.size();
    const ByteSpan magic = AsBytes(std::string_view(kResourceMagic.data(), kResourceMagic.size()));
    part.insert(part.end(), magic.begin(), magic.end());
    part.insert(part.end(), header.bytes.begin(), header.bytes.end());
    for (std::int32_t i = 0; i < kPixelLength; ++i) part.push_back(static_cast<std::byte>(k + i));

    TextureRecord& record = index.record(index.append());
    ApplyHeaderToRecord(header, record);
    record.headerPos = static_cast<std::int32_t>(magicOffset + 5);
    record.capacity = record.length;
    record.name = MakeListName(k, header.formatBytes(), header.format());
  }
  const std::filesystem::path archivePath = ArchivePathOf(folder);
  {
    OutputFile out(archivePath);
    out.Write(part);
    out.Commit();
  }
  if (!SaveIndexCache(archivePath, index)) return 1;

  // What the copy needs: the file header once, then a name and the pixels'
  // offset for each texture.
  std::ofstream list(folder / "copy.list", std::ios::binary);
  const Bytes header = MakeDdsHeader("DXT1", kSide, kSide, 0);
  list << header.size() << ' ' << kPixelLength << '\n';
  list.write(reinterpret_cast<const char*>(header.data()),
             static_cast<std::streamsize>(header.size()));
  for (std::int32_t k = 1; k <= count; ++k) {
    const TextureRecord& record = index.record(k);
    list << record.name.trimmed() << ' ' << HeaderOffset(record.headerPos) + kResourceHeaderSize
         << '\n';
  }
  return list ? 0 : 1;
}

int Copy(const std::filesystem::path& folder, const std::filesystem::path& outFolder) {
  std::ifstream list(folder / "copy.list", std::ios::binary);
  std::size_t headerSize = 0, pixelLength = 0;
  list >> headerSize >> pixelLength;
  list.get();
  std::vector<char> file(headerSize + pixelLength);
  list.read(file.data(), static_cast<std::streamsize>(headerSize));
  const int part = ::open(ArchivePathOf(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (part < 0 || !list) return 1;
  std::string name;
  unsigned long long offset = 0;
  while (list >> name >> offset) {
    const std::string path = (outFolder / name).string();
    if (::pread(part, file.data() + headerSize, pixelLength, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(pixelLength)) {
      return 1;
    }
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0 || ::write(out, file.data(), file.size()) != static_cast<ssize_t>(file.size()) ||
        ::close(out) != 0) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
  std::fprintf(stderr, "usage: export-set make FOLDER COUNT | export-set copy FOLDER OUTDIR\n");
  return 2;
}
