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
// AVX-512 likewise; not on Windows, whose compilers do not align the stack
// for the registers a function of these may spill.
#if !defined(_WIN32)
#define SARKVANE_MAGIC_SEARCH_AVX512 1
#endif
#endif

namespace sarkvane {
namespace {

constexpr auto kMagic0 = static_cast<unsigned char>(kResourceMagic[0]);
constexpr auto kMagic1 = static_cast<unsigned char>(kResourceMagic[1]);
constexpr auto kMagic2 = static_cast<unsigned char>(kResourceMagic[2]);
constexpr auto kMagic3 = static_cast<unsigned char>(kResourceMagic[3]);

// Each FindCandidate* returns the first offset j >= from (j + 1 < size) where
// the magic may start, or size. Every start of the magic is such a candidate;
// a candidate may be no magic, which the caller's check of all four bytes
// finds out. Almost every byte of a part is rejected here, so these loops set
// the speed of the scan.

// Looks at every byte: a candidate is where the magic's first two bytes stand.
std::size_t FindCandidateScalar(const unsigned char* data, std::size_t from, std::size_t size) {
  for (std::size_t j = from; j + 1 < size; ++j) {
    if (data[j] == kMagic0 && data[j + 1] == kMagic1) return j;
  }
  return size;
}

#ifdef SARKVANE_MAGIC_SEARCH_SSE2
// The vector loops look at two-byte words at even offsets only, so that each
// byte is loaded and compared once, not as part of two pairs: a magic at an
// odd offset j holds its middle bytes as the word at j + 1, one at an even
// offset j its last two bytes as the word at j + 2. So the candidates of the
// bytes [r, r + n), r even, come from the words at r + 2 to r + n: bit b of
// the word masks (two bits a word, of the bytes from r + 2) is the candidate
// r + b + 1 for a middle word and r + b for a last word, where b is even.
constexpr std::uint16_t kMiddleWord = kMagic1 | kMagic2 << 8;
constexpr std::uint16_t kLastWord = kMagic2 | kMagic3 << 8;
constexpr std::uint64_t kOddBits = 0xAAAA'AAAA'AAAA'AAAAu;

inline std::uint64_t CandidatesOf(std::uint64_t middleMask, std::uint64_t lastMask) {
  return ((middleMask << 1) & kOddBits) | (lastMask & ~kOddBits);
}

// Bits < from - r of the first round's mask are no candidates of the search.
inline std::uint64_t FromOn(std::uint64_t candidates, std::size_t skipped) {
  return candidates & (~std::uint64_t{0} << skipped);
}

inline std::uint64_t WordMask32(const unsigned char* data, __m128i word) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
  const auto lowMask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(low, word)));
  const auto highMask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, word)));
  return std::uint64_t{highMask} << 16 | lowMask;
}

std::size_t FindCandidateSse2(const unsigned char* data, std::size_t from, std::size_t size) {
  const __m128i middle = _mm_set1_epi16(static_cast<short>(kMiddleWord));
  const __m128i last = _mm_set1_epi16(static_cast<short>(kLastWord));
  std::size_t r = from & ~std::size_t{1};
  std::size_t skipped = from - r;
  // 32 bytes a round: the words at r + 2 to r + 33, so r + 34 <= size.
  while (r + 34 <= size) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + r + 2));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + r + 18));
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(low, middle), _mm_cmpeq_epi16(low, last)),
                     _mm_or_si128(_mm_cmpeq_epi16(high, middle), _mm_cmpeq_epi16(high, last)));
    if (_mm_movemask_epi8(any) != 0) {
      const std::uint64_t candidates = FromOn(
          CandidatesOf(WordMask32(data + r + 2, middle), WordMask32(data + r + 2, last)), skipped);
      if (candidates != 0) return r + static_cast<std::size_t>(std::countr_zero(candidates));
    }
    r += 32;
    skipped = 0;
  }
  return FindCandidateScalar(data, std::max(from, r), size);
}
#endif

#ifdef SARKVANE_MAGIC_SEARCH_AVX2
__attribute__((target("avx2"))) inline std::uint64_t WordMask64(const unsigned char* data,
                                                                __m256i word) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
  const auto lowMask =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(low, word)));
  const auto highMask =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(high, word)));
  return std::uint64_t{highMask} << 32 | lowMask;
}

__attribute__((target("avx2"))) std::size_t FindCandidateAvx2(const unsigned char* data,
                                                              std::size_t from, std::size_t size) {
  const __m256i middle = _mm256_set1_epi16(static_cast<short>(kMiddleWord));
  const __m256i last = _mm256_set1_epi16(static_cast<short>(kLastWord));
  std::size_t r = from & ~std::size_t{1};
  std::size_t skipped = from - r;
  // 64 bytes a round: the words at r + 2 to r + 65, so r + 66 <= size.
  while (r + 66 <= size) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + r + 2));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + r + 34));
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi16(low, middle), _mm256_cmpeq_epi16(low, last)),
        _mm256_or_si256(_mm256_cmpeq_epi16(high, middle), _mm256_cmpeq_epi16(high, last)));
    if (_mm256_movemask_epi8(any) != 0) {
      const std::uint64_t candidates = FromOn(
          CandidatesOf(WordMask64(data + r + 2, middle), WordMask64(data + r + 2, last)), skipped);
      if (candidates != 0) return r + static_cast<std::size_t>(std::countr_zero(candidates));
    }
    r += 64;
    skipped = 0;
  }
  return FindCandidateSse2(data, std::max(from, r), size);
}
#endif

#ifdef SARKVANE_MAGIC_SEARCH_AVX512
__attribute__((target("avx512bw"))) std::size_t FindCandidateAvx512(const unsigned char* data,
                                                                    std::size_t from,
                                                                    std::size_t size) {
  const __m512i middle = _mm512_set1_epi16(static_cast<short>(kMiddleWord));
  const __m512i last = _mm512_set1_epi16(static_cast<short>(kLastWord));
  std::size_t r = from & ~std::size_t{1};
  std::size_t skipped = from - r;
  // 128 bytes a round with one test while nothing is found, then 64.
  while (r + 130 <= size) {
    const __m512i low = _mm512_loadu_si512(data + r + 2);
    const __m512i high = _mm512_loadu_si512(data + r + 66);
    const __mmask32 any =
        _mm512_cmpeq_epi16_mask(low, middle) | _mm512_cmpeq_epi16_mask(low, last) |
        _mm512_cmpeq_epi16_mask(high, middle) | _mm512_cmpeq_epi16_mask(high, last);
    if (any != 0) break;
    r += 128;
    skipped = 0;
  }
  // 64 bytes a round, in one register of 32 words.
  while (r + 66 <= size) {
    const __m512i words = _mm512_loadu_si512(data + r + 2);
    const __mmask32 middleWords = _mm512_cmpeq_epi16_mask(words, middle);
    const __mmask32 lastWords = _mm512_cmpeq_epi16_mask(words, last);
    if ((middleWords | lastWords) != 0) {
      // One bit a word: spread to the two bits a word of the byte masks.
      const std::uint64_t middleMask = _mm512_movepi8_mask(_mm512_movm_epi16(middleWords));
      const std::uint64_t lastMask = _mm512_movepi8_mask(_mm512_movm_epi16(lastWords));
      const std::uint64_t candidates = FromOn(CandidatesOf(middleMask, lastMask), skipped);
      if (candidates != 0) return r + static_cast<std::size_t>(std::countr_zero(candidates));
    }
    r += 64;
    skipped = 0;
  }
  return FindCandidateAvx2(data, std::max(from, r), size);
}
#endif

using CandidateFinder = std::size_t (*)(const unsigned char*, std::size_t, std::size_t);

CandidateFinder CandidateFinderFor(MagicSearchLevel level) {
  switch (level) {
#ifdef SARKVANE_MAGIC_SEARCH_AVX512
    case MagicSearchLevel::kAvx512: return FindCandidateAvx512;
#endif
#ifdef SARKVANE_MAGIC_SEARCH_AVX2
    case MagicSearchLevel::kAvx2: return FindCandidateAvx2;
#endif
#ifdef SARKVANE_MAGIC_SEARCH_SSE2
    case MagicSearchLevel::kSse2: return FindCandidateSse2;
#endif
    default: return FindCandidateScalar;
  }
}

const CandidateFinder kFastestFinder = CandidateFinderFor(AvailableMagicSearchLevels().back());

void FindWindowMagicsWith(CandidateFinder findCandidate, ByteSpan block,
                          std::vector<std::size_t>& hits) {
  hits.clear();
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t size = block.size();
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = findCandidate(data, from, size);
    if (at >= size) return;
    const std::size_t windowEnd = std::min(size, (at / kMagicWindowSize + 1) * kMagicWindowSize);
    if (at + 4 <= windowEnd && data[at] == kMagic0 && data[at + 1] == kMagic1 &&
        data[at + 2] == kMagic2 && data[at + 3] == kMagic3) {
      hits.push_back(at);
      from = windowEnd;  // only a window's first magic counts
    } else {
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
  if (__builtin_cpu_supports("avx2")) levels.push_back(MagicSearchLevel::kAvx2);
#endif
#ifdef SARKVANE_MAGIC_SEARCH_AVX512
  if (__builtin_cpu_supports("avx512bw")) levels.push_back(MagicSearchLevel::kAvx512);
#endif
  return levels;
}

void FindWindowMagics(ByteSpan block, std::vector<std::size_t>& hits) {
  FindWindowMagicsWith(kFastestFinder, block, hits);
}

void FindWindowMagics(ByteSpan block, std::vector<std::size_t>& hits, MagicSearchLevel level) {
  FindWindowMagicsWith(CandidateFinderFor(level), block, hits);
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
