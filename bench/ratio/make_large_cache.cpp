// Makes FOLDER/bigfile.000 (empty) and a bigfile.cache of N records beside it,
// for benchmarks of loading a large cache.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/index_cache.h"

// Fills the index in memory with made-up records and saves it as the cache, so no texture data is
// ever written or scanned.
int main(int argc, char** argv) {
  using namespace sarkvane;
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-large-cache FOLDER RECORDS\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const auto records = static_cast<std::int32_t>(std::atol(argv[2]));
  std::filesystem::create_directories(folder);
  OutputFile(ArchivePathOf(folder)).Commit();
  TextureIndex index;
  index.reset();
  // Records count from 1, hence one slot more.
  index.reserve(static_cast<std::size_t>(records) + 1);
  for (std::int32_t r = 1; r <= records; ++r) {
    TextureRecord& record = index.record(index.append());
    // Headers lie 4096 bytes apart, so the 4000-byte textures do not overlap.
    record.headerPos = 5 + 4096 * r;
    record.length = record.capacity = 4000;
    record.name = MakeListName(r, {'D', 'X', 'T', '1'}, 827611204);
    record.type = FixedText<4>("DXT1");
    // Record 19999 is still in part 0, and 20000 starts part 1.
    record.part = r / 20000;
  }
  return SaveIndexCache(ArchivePathOf(folder), index) ? 0 : 1;
}
