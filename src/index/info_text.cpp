/*
 * Formats one record as labelled lines of text and changes nothing. The offset is worked out once
 * and shown twice, in signed decimal and in hexadecimal.
 */
#include "index/info_text.h"

#include <cstdio>

namespace sarkvane {

std::string InfoText(const TextureRecord& record) {
  // A headerPos of 1 shows as offset 0. Widening to 64 bits before subtracting keeps the lowest
  // 32-bit value from overflowing. A headerPos of 0 shows as -1 in decimal and FFFFFFFF in
  // hexadecimal.
  const std::int64_t offset = static_cast<std::int64_t>(record.headerPos) - 1;
  char hex[32];
  // Upper-case hexadecimal of the offset as a 32-bit number, no leading zeros.
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(offset)));
  char part[16];
  std::snprintf(part, sizeof part, "%03d", static_cast<int>(record.part));

  const auto line = [](const std::string& text) { return text + "\r\n"; };
  std::string text;
  text += line("ARCHIVE: BIGFILE." + std::string(part));
  text += line("OFFSET: " + std::to_string(offset));
  text += line("OFFSET HEX: " + std::string(hex));
  text +=
      line("LENGTH: " + std::to_string(record.length) + " / " + std::to_string(record.capacity));
  text += line("TYPE: " + record.type.str());
  text += line("TYPE2: " + std::to_string(record.format));
  text +=
      line("DIMENSION: " + std::to_string(record.width) + " x " + std::to_string(record.height));
  // to_string prints even a one-byte value as a number, where appending it directly would add a
  // character.
  text += line("UNK1: " + std::to_string(record.unk1));
  text += line("UNK2: " + std::to_string(record.unk2));
  text += line("UNK3: " + std::to_string(record.unk3));
  text += line("UNK4: " + std::to_string(record.unk4));
  text += line("UNK5: " + std::to_string(record.unk5));
  text += line("UNK6: " + std::to_string(record.unk6));
  text += line("UNK7: " + std::to_string(record.unk7));
  return text;
}

}  // namespace sarkvane
