// A record whose every field differs from every other, so that a field read
// from or written to the wrong place shows.
#pragma once

#include <cstdint>
#include <string>

#include "index/texture_record.h"

namespace sarkvane::testing {

inline TextureRecord DistinctRecord(std::int32_t seed) {
  TextureRecord record;
  record.headerPos = 0x01020304 + seed;
  record.length = 0x05060708;
  record.capacity = 0x090A0B0C;
  record.name = FixedText<10>(std::to_string(seed) + ".dds");
  record.part = 0x0D0E0F10 + seed;
  record.type = FixedText<4>("\x15");
  record.format = -21;
  record.width = -2;
  record.height = 0x1112;
  record.unk1 = 0x13;
  record.unk2 = 0x14;
  record.unk3 = 0x15;
  record.unk4 = 0x16;
  record.unk5 = -300;
  record.unk6 = 0x1718;
  record.unk7 = -70000;
  return record;
}

}  // namespace sarkvane::testing
