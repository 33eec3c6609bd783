// The room a texture has for pixel data, as its part shows it. A cache, a
// journal or a kept original may claim any capacity; what can be written
// after a header never reaches the next resource header in the part nor the
// part's end.
#pragma once

#include <cstdint>

#include "common/file_io.h"

namespace sarkvane {

struct TextureRoom {
  enum class Limit {
    kClaimed,     // the claimed capacity fits in the part
    kPartEnd,     // the part ends sooner
    kNextHeader,  // a resource magic comes sooner
  };
  std::int64_t bytes = 0;  // pixel data that fits
  Limit limit = Limit::kClaimed;
  // 1-based position in the part of the first byte outside the room: where
  // the part ends or the next magic begins.
  std::uint64_t limitPosition = 0;
};

// The room after the header at 1-based headerPos: at most `claimed` bytes, up
// to the part's end and to the first "PCD9" that begins at or after pixel
// byte `declared` (the length the texture's header gives; a magic before it
// lies inside the texture's own data, where another texture overlaps it).
// Reads the part from `declared` to `claimed` in bounded blocks.
TextureRoom RoomInPart(RandomAccessFile& part, std::int32_t headerPos, std::int64_t declared,
                       std::int64_t claimed);

}  // namespace sarkvane
