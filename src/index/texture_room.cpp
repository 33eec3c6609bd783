/*
 * Measures the room by narrowing one end offset: first the claimed size, then the part's end, then
 * the earliest magic found past the declared data. Each cut that applies overwrites the limit, so
 * the last one names what stopped it. Offsets stay 0-based until the result.
 */
#include "index/texture_room.h"

#include <algorithm>

#include "index/resource_header.h"

namespace sarkvane {
namespace {

constexpr std::size_t kSearchBlock = std::size_t{1} << 20;

// 0-based offset of the first magic that begins in [from, to), reading up to
// three bytes past `to` to see one that begins just before it; none: to.
std::uint64_t FirstMagicIn(RandomAccessFile& part, std::uint64_t from, std::uint64_t to,
                           std::uint64_t partSize) {
  constexpr std::size_t kTail = kResourceMagic.size() - 1;
  Bytes block;
  // Blocks advance without the tail, so a magic straddling two of them is seen whole in the
  // earlier.
  for (std::uint64_t start = from; start < to; start += kSearchBlock) {
    const std::uint64_t begins = std::min<std::uint64_t>(kSearchBlock, to - start);
    const auto wanted = static_cast<std::size_t>(std::min(begins + kTail, partSize - start));
    block.resize(wanted);
    // A short read shrinks the block, keeping unfilled bytes out of the search.
    block.resize(part.ReadAt(start, block));
    const auto chars = AsChars(ByteSpan(block));
    const auto hit =
        std::search(chars.begin(), chars.end(), kResourceMagic.begin(), kResourceMagic.end());
    if (hit != chars.end()) {
      const auto at = static_cast<std::uint64_t>(hit - chars.begin());
      if (at < begins) return start + at;
    }
  }
  return to;
}

}  // namespace

TextureRoom RoomInPart(RandomAccessFile& part, std::int32_t headerPos, std::int64_t declared,
                       std::int64_t claimed) {
  const std::uint64_t partSize = part.Size();
  // Clamped so that partSize - dataStart cannot wrap below zero.
  const std::uint64_t dataStart =
      std::min(HeaderOffset(std::max(headerPos, 1)) + kResourceHeaderSize, partSize);
  const std::uint64_t wanted = static_cast<std::uint64_t>(std::max<std::int64_t>(claimed, 0));
  TextureRoom room;
  std::uint64_t end = dataStart + wanted;
  if (wanted > partSize - dataStart) {
    end = partSize;
    room.limit = TextureRoom::Limit::kPartEnd;
  }
  const std::uint64_t own = static_cast<std::uint64_t>(std::max<std::int64_t>(declared, 0));
  // With 1000 bytes left, claimed 4096 and declared 600, bytes 600 to 999 are searched; declared
  // at or above claimed searches nothing.
  const std::uint64_t searchFrom = dataStart + std::min(own, end - dataStart);
  if (const std::uint64_t magic = FirstMagicIn(part, searchFrom, end, partSize); magic < end) {
    end = magic;
    room.limit = TextureRoom::Limit::kNextHeader;
  }
  room.bytes = static_cast<std::int64_t>(end - dataStart);
  room.limitPosition = end + 1;
  return room;
}

}  // namespace sarkvane
