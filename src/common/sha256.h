// SHA-256, for the hashes a texture pack carries: of a texture's original
// bytes, so that a pack finds it whatever its number, and of each file, so
// that a damaged file is refused. Fed in pieces of any size.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace sarkvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(ByteSpan data);
  // The digest of everything fed so far; the hash is then spent.
  Sha256Digest Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The digest as 64 lowercase hexadecimal digits.
std::string HexOf(const Sha256Digest& digest);

// The hex digest of bytes in one call.
std::string Sha256Hex(ByteSpan bytes);

}  // namespace sarkvane
