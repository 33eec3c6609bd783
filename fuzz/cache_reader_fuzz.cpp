// The cache reader on arbitrary bytes: it either gives an index whose every
// record re-encodes to the bytes it came from (and whose names are the ones read
// where they lie), or refuses with FormatError.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/format_error.h"
#include "index/index_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarkvane;
  const ByteSpan file(reinterpret_cast<const std::byte*>(data), size);
  TextureIndex index;
  try {
    index = ParseIndexCache(file);
  } catch (const FormatError&) {
    return 0;
  }
  if (!index.exists() || index.count() != GetI32(file, 0)) std::abort();
  // The records read where they lie are the index's, names included.
  const CacheRecords records(file);
  if (records.count() != index.count()) std::abort();
  std::byte encoded[kCacheRecordSize];
  for (std::int32_t k = 1; k <= index.count(); ++k) {
    EncodeCacheRecord(index.record(k), encoded);
    if (std::memcmp(encoded, file.data() + CacheRecordOffset(k), kCacheRecordSize) != 0)
      std::abort();
    if (records.name(k) != index.record(k).name.view()) std::abort();
  }
  return 0;
}
