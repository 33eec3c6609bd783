/*
 * Finds the resource magic in a block, at most once per window. A pair finder skips ahead to the
 * next place where the first two magic bytes stand, and FindWindowMagicsWith then checks the other
 * two bytes and the window's edge. The finders differ in how many bytes they test at once, and
 * each faster one hands its tail to the next slower one. The fastest that the processor supports
 * is picked once at startup.
 */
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
// AVX2 is not baseline: it is compiled for one function and chosen at run time.
#if defined(SARKVANE_MAGIC_SEARCH_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SARKVANE_MAGIC_SEARCH_AVX2 1
#endif

namespace sarkvane {
namespace {

// Held as unsigned char like the block's bytes, so that values of 128 and above compare equal
// whether or not plain char is signed.
const auto kMagic0 = static_cast<unsigned char>(kResourceMagic[0]);
const auto kMagic1 = static_cast<unsigned char>(kResourceMagic[1]);
const auto kMagic2 = static_cast<unsigned char>(kResourceMagic[2]);
const auto kMagic3 = static_cast<unsigned char>(kResourceMagic[3]);

// Each FindFirstPair* returns the first offset j >= from where the magic's first
// two bytes stand (data[j + 1] < size), or size. Almost every byte of a part is
// rejected there, so these loops set the speed of the scan.

std::size_t FindFirstPairScalar(const unsigned char* data, std::size_t from, std::size_t size) {
  // Written as j + 1 < size because size - 1 would wrap around for an empty block.
  for (std::size_t j = from; j + 1 < size; ++j) {
    if (data[j] == kMagic0 && data[j + 1] == kMagic1) return j;
  }
  return size;
}

#ifdef SARKVANE_MAGIC_SEARCH_SSE2
// Byte i is all ones where data[i] and data[i + 1] are the magic's first two bytes.
inline __m128i PairAt16(const unsigned char* data) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(kMagic0));
  const __m128i second = _mm_set1_epi8(static_cast<char>(kMagic1));
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  // The second load is shifted by one byte, so a call reads 17 bytes in all; the callers' bounds
  // allow for that extra byte. Neither load needs alignment.
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 1));
  return _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second));
}

std::size_t FindFirstPairSse2(const unsigned char* data, std::size_t from, std::size_t size) {
  std::size_t j = from;
  // 64 bytes a round with one test; each load reads data[j .. j + 64], so j + 65 <= size.
  while (j + 65 <= size) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(PairAt16(data + j), PairAt16(data + j + 16)),
                     _mm_or_si128(PairAt16(data + j + 32), PairAt16(data + j + 48)));
    // j is not advanced, so the 16-byte loop goes over the same 64 bytes again and returns the
    // exact place.
    if (_mm_movemask_epi8(any) != 0) break;  // the loop below finds the byte
    j += 64;
  }
  while (j + 17 <= size) {
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(PairAt16(data + j)));
    // Bit i of the mask stands for byte i, so the lowest set bit is the earliest pair: a mask of
    // binary 101000 gives j + 3.
    if (mask != 0) return j + static_cast<std::size_t>(std::countr_zero(mask));
    j += 16;
  }
  // At most 16 bytes are left, too few for another 17-byte read.
  return FindFirstPairScalar(data, j, size);
}
#endif

#ifdef SARKVANE_MAGIC_SEARCH_AVX2
// Reads 33 bytes. The target attribute lets these instructions be compiled here alone, so this may
// run only on a processor that has AVX2.
__attribute__((target("avx2"))) inline __m256i PairAt32(const unsigned char* data) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(kMagic0));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(kMagic1));
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 1));
  return _mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(next, second));
}

__attribute__((target("avx2"))) std::size_t FindFirstPairAvx2(const unsigned char* data,
                                                              std::size_t from, std::size_t size) {
  std::size_t j = from;
  while (j + 65 <= size) {
    const __m256i any = _mm256_or_si256(PairAt32(data + j), PairAt32(data + j + 32));
    if (_mm256_movemask_epi8(any) != 0) {
      const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(PairAt32(data + j)));
      const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(PairAt32(data + j + 32)));
      // Joins both halves so that bit k stands for data[j + k]: bit 3 of high becomes bit 35. The
      // cast to 64 bits must come before the shift, which would be undefined on a 32-bit value.
      const std::uint64_t mask = std::uint64_t{high} << 32 | low;
      return j + static_cast<std::size_t>(std::countr_zero(mask));
    }
    j += 64;
  }
  return FindFirstPairSse2(data, j, size);
}
#endif

using PairFinder = std::size_t (*)(const unsigned char*, std::size_t, std::size_t);

// A level that was not compiled in falls to the scalar finder. The processor is not asked here, so
// a caller that names a level should take it from AvailableMagicSearchLevels.
PairFinder PairFinderFor(MagicSearchLevel level) {
  switch (level) {
#ifdef SARKVANE_MAGIC_SEARCH_AVX2
    case MagicSearchLevel::kAvx2: return FindFirstPairAvx2;
#endif
#ifdef SARKVANE_MAGIC_SEARCH_SSE2
    case MagicSearchLevel::kSse2: return FindFirstPairSse2;
#endif
    default: return FindFirstPairScalar;
  }
}

// The list runs from slowest to fastest and holds at least the scalar level, so back() is valid
// and is the fastest.
const PairFinder kFastestPairFinder = PairFinderFor(AvailableMagicSearchLevels().back());

void FindWindowMagicsWith(PairFinder findFirstPair, ByteSpan block,
                          std::vector<std::size_t>& hits) {
  hits.clear();
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t size = block.size();
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = findFirstPair(data, from, size);
    if (at >= size) return;
    // The end of the window that holds at, cut to the block: offset 5000 lies in window 2, which
    // ends at 6144, or at 6000 in a block of 6000 bytes.
    const std::size_t windowEnd = std::min(size, (at / kMagicWindowSize + 1) * kMagicWindowSize);
    // The edge test comes first and guards the two reads after it. A pair at 2046 would need bytes
    // up to 2050, past the window's end at 2048, so it is rejected.
    if (at + 4 <= windowEnd && data[at + 2] == kMagic2 && data[at + 3] == kMagic3) {
      hits.push_back(at);
      from = windowEnd;  // only a window's first magic counts
    } else {
      // Moves on by a single byte, so that a pair starting right after a rejected one is not
      // missed.
      from = at + 1;
    }
  }
}

}  // namespace

std::vector<MagicSearchLevel> AvailableMagicSearchLevels() {
  std::vector<MagicSearchLevel> levels{MagicSearchLevel::kScalar};
#ifdef SARKVANE_MAGIC_SEARCH_SSE2
  levels.push_back(MagicSearchLevel::kSse2);
#endif
#ifdef SARKVANE_MAGIC_SEARCH_AVX2
  // Being compiled in is not enough for AVX2, so the running processor is asked.
  if (__builtin_cpu_supports("avx2")) levels.push_back(MagicSearchLevel::kAvx2);
#endif
  return levels;
}

void FindWindowMagics(ByteSpan block, std::vector<std::size_t>& hits) {
  FindWindowMagicsWith(kFastestPairFinder, block, hits);
}

void FindWindowMagics(ByteSpan block, std::vector<std::size_t>& hits, MagicSearchLevel level) {
  FindWindowMagicsWith(PairFinderFor(level), block, hits);
}

void FindWindowMagicsReference(ByteSpan block, std::vector<std::size_t>& hits) {
  hits.clear();
  std::array<std::byte, 4> magic{};
  std::transform(kResourceMagic.begin(), kResourceMagic.end(), magic.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  for (std::size_t start = 0; start < block.size(); start += kMagicWindowSize) {
    // The search sees one window alone, so a magic that crosses its end cannot match.
    const ByteSpan window = block.subspan(start, std::min(kMagicWindowSize, block.size() - start));
    const auto found = std::search(window.begin(), window.end(), magic.begin(), magic.end());
    if (found != window.end())
      hits.push_back(start + static_cast<std::size_t>(found - window.begin()));
  }
}

}  // namespace sarkvane
