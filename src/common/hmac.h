// HMAC-SHA-256: a keyed checksum that nobody without the key can make, for
// the files the program later trusts to write into the archive (journals,
// kept originals and their states). Fed in pieces of any size.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "common/sha256.h"

namespace sarkvane {

class HmacSha256 {
 public:
  explicit HmacSha256(ByteSpan key);
  void Update(ByteSpan data);
  // The code of everything fed so far; the hash is then spent.
  Sha256Digest Finish();

 private:
  std::array<std::uint8_t, 64> outerPad_{};
  Sha256 inner_;
};

Sha256Digest HmacSha256Of(ByteSpan key, ByteSpan data);

// Compares in a time that does not depend on where the two first differ.
bool SameDigest(const Sha256Digest& a, ByteSpan b);

}  // namespace sarkvane
