// The names the index tests used before the shared builder, forwarded to it for
// tests that still include this header. New tests include
// support/archive_builder.h and support/faults.h.
#pragma once

#include <cstdint>

#include "support/archive_builder.h"
#include "support/faults.h"

namespace sarkvane::index_testing {

using testing::ArchiveFolder;
using testing::MemoryPart;
using testing::PartBytes;
using testing::Plant;
using testing::Planted;
using testing::WritePart;

inline Bytes RandomBytes(std::uint64_t size, std::uint32_t seed) {
  return testing::Pattern(static_cast<std::size_t>(size), seed);
}

}  // namespace sarkvane::index_testing
