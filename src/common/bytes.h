// Little-endian number access on byte buffers. Every file the program reads or
// writes stores its numbers little-endian, whatever the machine's order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sarkvane {

using Bytes = std::vector<std::byte>;
using ByteSpan = std::span<const std::byte>;
using MutableByteSpan = std::span<std::byte>;

// The four format bytes that open a resource header, a DDS FourCC.
using FormatBytes = std::array<char, 4>;

// The accessors check no offset: the caller makes sure that offset plus the number's width lies
// within the span, as std::span's operator[] past the end is undefined.
inline std::uint8_t GetU8(ByteSpan bytes, std::size_t offset) {
  return static_cast<std::uint8_t>(bytes[offset]);
}

inline std::uint16_t GetU16(ByteSpan bytes, std::size_t offset) {
  // The bytes 34 12 give 0x1234.
  return static_cast<std::uint16_t>(GetU8(bytes, offset) | (GetU8(bytes, offset + 1) << 8));
}

inline std::uint32_t GetU32(ByteSpan bytes, std::size_t offset) {
  // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return static_cast<std::uint32_t>(GetU8(bytes, offset)) |
         (static_cast<std::uint32_t>(GetU8(bytes, offset + 1)) << 8) |
         (static_cast<std::uint32_t>(GetU8(bytes, offset + 2)) << 16) |
         (static_cast<std::uint32_t>(GetU8(bytes, offset + 3)) << 24);
}

inline std::uint64_t GetU64(ByteSpan bytes, std::size_t offset) {
  // The upper half is widened first, because shifting a 32-bit value by 32 is undefined.
  return GetU32(bytes, offset) | (std::uint64_t{GetU32(bytes, offset + 4)} << 32);
}

inline std::int16_t GetI16(ByteSpan bytes, std::size_t offset) {
  // The same bits read as two's complement: FF FF is 65535 unsigned and -1 here.
  return static_cast<std::int16_t>(GetU16(bytes, offset));
}

inline std::int32_t GetI32(ByteSpan bytes, std::size_t offset) {
  return static_cast<std::int32_t>(GetU32(bytes, offset));
}

inline void PutU8(MutableByteSpan bytes, std::size_t offset, std::uint8_t value) {
  bytes[offset] = static_cast<std::byte>(value);
}

inline void PutU16(MutableByteSpan bytes, std::size_t offset, std::uint16_t value) {
  PutU8(bytes, offset, static_cast<std::uint8_t>(value));
  PutU8(bytes, offset + 1, static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(MutableByteSpan bytes, std::size_t offset, std::uint32_t value) {
  // The lowest byte goes first, so 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) PutU8(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void PutU64(MutableByteSpan bytes, std::size_t offset, std::uint64_t value) {
  PutU32(bytes, offset, static_cast<std::uint32_t>(value));
  PutU32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void PutI16(MutableByteSpan bytes, std::size_t offset, std::int16_t value) {
  // The conversion wraps modulo 65536: -2 is stored as FE FF, which GetI16 turns back into -2.
  PutU16(bytes, offset, static_cast<std::uint16_t>(value));
}

inline void PutI32(MutableByteSpan bytes, std::size_t offset, std::int32_t value) {
  PutU32(bytes, offset, static_cast<std::uint32_t>(value));
}

// Bytes seen as 8-bit characters, one character per byte.
inline std::string_view AsChars(ByteSpan bytes) {
  // Only a view: the buffer must outlive it and must not be reallocated meanwhile.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline ByteSpan AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

}  // namespace sarkvane
