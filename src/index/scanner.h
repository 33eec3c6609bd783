// Builds the TextureIndex from nothing by searching every part of the archive
// set for the resource magic, one 2048-byte chunk at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/file_io.h"
#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

inline constexpr std::int32_t kScanChunkSize = 2048;

struct ScanOptions {
  // Progress texts and the yield come after every this many chunks of a part
  // and after the one before its last, showing exactly what they would show
  // if they came after every chunk but the last. 2048 chunks are 4 MiB, the
  // most allowed between two yields; tests use 1 to see every chunk.
  std::int32_t chunksPerYield = 2048;
  // Empty: the file layer's OpenFile. Tests put failing files here. Called
  // only from the calling thread, in part order; each file it returns is then
  // read by one thread at a time.
  PartOpener openPart;
  // Parts read at once, each by a thread of its own: 0 for one per core. With
  // 1, or on one core, the calling thread reads every part itself.
  int threads = 0;
};

struct ScanResult {
  // A yield said the program is ending: the index holds what was found so far.
  bool stopped = false;
  // Parts that could not be read (reported): the index lacks their records.
  std::vector<std::int32_t> unreadableParts;

  // Whether the index is the whole set's, fit to be kept in the cache.
  bool complete() const { return !stopped && unreadableParts.empty(); }
};

// Resets the index (announced as replaced), then indexes every resource that
// the chunked search finds, part by part, announcing new records before each
// yield. Parts are read and searched on several threads; the index, the
// services and every yield stay on the calling thread, and see exactly what a
// reading of one part after the other would show them. Leaves the busy cursor on (OpenIndex
// restores it). A part that cannot be read is reported and the scan goes on with the next one.
ScanResult ScanArchiveSet(const std::filesystem::path& archivePath, TextureIndex& index,
                          WindowServices& services, const ScanOptions& options = {});

}  // namespace sarkvane
