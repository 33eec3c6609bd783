// The chunked search for the resource magic over one block of a part: the block
// is seen as consecutive 2048-byte windows (the last one may be shorter), and
// each window yields at most its first magic that lies wholly inside it. A
// magic that straddles two windows belongs to neither.
#pragma once

#include <cstddef>
#include <vector>

#include "common/bytes.h"

namespace sarkvane {

inline constexpr std::size_t kMagicWindowSize = 2048;

// The ways the first bytes of the magic can be looked for; each gives the same
// result, the later ones faster where the processor has them.
enum class MagicSearchLevel { kScalar, kSse2, kAvx2, kAvx512 };

// The levels this build and this processor can run, slowest first.
std::vector<MagicSearchLevel> AvailableMagicSearchLevels();

// Appends to hits the block offset of the first magic of every window, in rising
// order, using the fastest level available. hits is cleared first; it is passed
// in so that its room is reused.
void FindWindowMagics(ByteSpan block, std::vector<std::size_t>& hits);
void FindWindowMagics(ByteSpan block, std::vector<std::size_t>& hits, MagicSearchLevel level);

// The same result computed the plain way, one window and one search at a time:
// the definition that the fast search is checked against.
void FindWindowMagicsReference(ByteSpan block, std::vector<std::size_t>& hits);

}  // namespace sarkvane
