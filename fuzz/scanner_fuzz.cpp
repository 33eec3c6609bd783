// The fast magic search on arbitrary bytes, at every level this machine runs,
// against the plain window-by-window search: any disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "index/magic_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarkvane;
  const ByteSpan block(reinterpret_cast<const std::byte*>(data), size);
  std::vector<std::size_t> expected, found;
  FindWindowMagicsReference(block, expected);
  for (const MagicSearchLevel level : AvailableMagicSearchLevels()) {
    FindWindowMagics(block, found, level);
    if (found != expected) std::abort();
  }
  return 0;
}
