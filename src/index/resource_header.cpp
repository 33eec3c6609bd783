/*
 * Reads the 20 raw header bytes of a texture from its part and spreads them over the fields of a
 * TextureRecord.
 */
#include "index/resource_header.h"

namespace sarkvane {

FormatBytes ResourceHeader::formatBytes() const {
  FormatBytes out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(bytes[i]);
  return out;
}

ResourceHeader ReadResourceHeader(RandomAccessFile& part, std::int32_t headerPos) {
  ResourceHeader header;
  // A position below 1 would wrap to a huge offset in HeaderOffset, so the header stays all zero
  // instead.
  if (headerPos >= 1) ReadAtZeroFilled(part, HeaderOffset(headerPos), header.bytes);
  return header;
}

void ApplyHeaderToRecord(const ResourceHeader& header, TextureRecord& record) {
  const ByteSpan bytes = header.bytes;
  record.length = header.length();
  record.type = MakeTypeText(header.formatBytes());
  record.format = header.format();
  record.width = header.width();
  record.height = header.height();
  // The same four bytes are stored three ways: singly, as two 16-bit values and as one 32-bit
  // value. unk4 is the byte that mipByte() reads.
  record.unk1 = GetU8(bytes, header_offset::kUnk1);
  record.unk2 = GetU8(bytes, header_offset::kUnk1 + 1);
  record.unk3 = GetU8(bytes, header_offset::kUnk1 + 2);
  record.unk4 = GetU8(bytes, header_offset::kUnk1 + 3);
  record.unk5 = GetI16(bytes, header_offset::kUnk1);
  record.unk6 = GetI16(bytes, header_offset::kUnk1 + 2);
  record.unk7 = GetI32(bytes, header_offset::kUnk1);
}

}  // namespace sarkvane
