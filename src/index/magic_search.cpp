#include "index/magic_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "index/resource_header.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SARKVANE_MAGIC_SEARCH_SSE2 1
#endif

namespace sarkvane {
namespace {

const auto kMagic0 = static_cast<unsigned char>(kResourceMagic[0]);
const auto kMagic1 = static_cast<unsigned char>(kResourceMagic[1]);
const auto kMagic2 = static_cast<unsigned char>(kResourceMagic[2]);
const auto kMagic3 = static_cast<unsigned char>(kResourceMagic[3]);

#ifdef SARKVANE_MAGIC_SEARCH_SSE2
// Bit i set where data[i] and data[i + 1] are the magic's first two bytes.
inline std::uint32_t PairMask16(const unsigned char* data) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(kMagic0));
  const __m128i second = _mm_set1_epi8(static_cast<char>(kMagic1));
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 1));
  const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(both));
}
#endif

// The first offset j >= from where the magic's first two bytes stand, or size.
// Almost every byte of a part is rejected here, so this loop sets the speed.
std::size_t FindFirstPair(const unsigned char* data, std::size_t from, std::size_t size) {
  std::size_t j = from;
#ifdef SARKVANE_MAGIC_SEARCH_SSE2
  // 64 bytes a round; each load reads data[j .. j + 64], so j + 65 <= size.
  while (j + 65 <= size) {
    const std::uint64_t mask = static_cast<std::uint64_t>(PairMask16(data + j)) |
                               static_cast<std::uint64_t>(PairMask16(data + j + 16)) << 16 |
                               static_cast<std::uint64_t>(PairMask16(data + j + 32)) << 32 |
                               static_cast<std::uint64_t>(PairMask16(data + j + 48)) << 48;
    if (mask != 0) return j + static_cast<std::size_t>(std::countr_zero(mask));
    j += 64;
  }
  while (j + 17 <= size) {
    const std::uint32_t mask = PairMask16(data + j);
    if (mask != 0) return j + static_cast<std::size_t>(std::countr_zero(mask));
    j += 16;
  }
#endif
  for (; j + 1 < size; ++j) {
    if (data[j] == kMagic0 && data[j + 1] == kMagic1) return j;
  }
  return size;
}

}  // namespace

void FindWindowMagics(ByteSpan block, std::vector<std::size_t>& hits) {
  hits.clear();
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t size = block.size();
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = FindFirstPair(data, from, size);
    if (at >= size) return;
    const std::size_t windowEnd = std::min(size, (at / kMagicWindowSize + 1) * kMagicWindowSize);
    if (at + 4 <= windowEnd && data[at + 2] == kMagic2 && data[at + 3] == kMagic3) {
      hits.push_back(at);
      from = windowEnd;  // only a window's first magic counts
    } else {
      from = at + 1;
    }
  }
}

void FindWindowMagicsReference(ByteSpan block, std::vector<std::size_t>& hits) {
  hits.clear();
  std::array<std::byte, 4> magic{};
  std::transform(kResourceMagic.begin(), kResourceMagic.end(), magic.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  for (std::size_t start = 0; start < block.size(); start += kMagicWindowSize) {
    const ByteSpan window = block.subspan(start, std::min(kMagicWindowSize, block.size() - start));
    const auto found = std::search(window.begin(), window.end(), magic.begin(), magic.end());
    if (found != window.end()) hits.push_back(start + static_cast<std::size_t>(found - window.begin()));
  }
}

}  // namespace sarkvane
