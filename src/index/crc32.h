// CRC-32 of the journal and the originals store, fed in pieces.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace sarkvane {

// CRC-32 (the reflected polynomial 0xEDB88320), fed in pieces, eight bytes at
// a time through eight tables (slice-by-8): the journal's old bytes can be 64 MiB.
class Crc32 {
 public:
  void Add(ByteSpan bytes) {
    std::uint32_t c = state_;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      const std::uint32_t low = c ^ GetU32(bytes, at), high = GetU32(bytes, at + 4);
      c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    for (; at < bytes.size(); ++at) c = kTables[0][(c ^ GetU8(bytes, at)) & 0xFF] ^ (c >> 8);
    state_ = c;
  }
  std::uint32_t value() const { return ~state_; }

 private:
  using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
  // tables[0][n]: the CRC of byte n; tables[k][n]: of byte n followed by k zero bytes.
  static constexpr Tables kTables = [] {
    Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      tables[0][n] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
      for (std::uint32_t n = 0; n < 256; ++n) {
        const std::uint32_t previous = tables[k - 1][n];
        tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
      }
    }
    return tables;
  }();
  std::uint32_t state_ = 0xFFFFFFFFu;
};

inline std::uint32_t Crc32Of(ByteSpan bytes) {
  Crc32 crc;
  crc.Add(bytes);
  return crc.value();
}

}  // namespace sarkvane
