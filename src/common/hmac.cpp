/*
 * Computes HMAC-SHA-256 as a stream. The constructor feeds the padded key to the inner hash,
 * Update adds the message, and Finish hashes the inner digest once more behind the outer pad,
 * which is kept from construction so that the key need not be stored.
 */
#include "common/hmac.h"

#include <algorithm>

namespace sarkvane {
namespace {

constexpr std::size_t kBlockSize = 64;
constexpr std::uint8_t kInnerPad = 0x36;
constexpr std::uint8_t kOuterPad = 0x5c;

}  // namespace

HmacSha256::HmacSha256(ByteSpan key) {
  // A key longer than a block is hashed first; a shorter one is padded with zeros.
  std::array<std::uint8_t, kBlockSize> block{};
  // A 64-byte key is used as it is; one of 65 bytes becomes its 32-byte digest and 32 zeros.
  if (key.size() > kBlockSize) {
    Sha256 hash;
    hash.Update(key);
    const Sha256Digest digest = hash.Finish();
    std::copy(digest.begin(), digest.end(), block.begin());
  } else {
    std::transform(key.begin(), key.end(), block.begin(),
                   [](std::byte b) { return static_cast<std::uint8_t>(b); });
  }
  std::array<std::uint8_t, kBlockSize> innerPad{};
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    innerPad[i] = block[i] ^ kInnerPad;   // K ^ ipad
    outerPad_[i] = block[i] ^ kOuterPad;  // K ^ opad
  }
  inner_.Update(std::as_bytes(std::span(innerPad)));
}

void HmacSha256::Update(ByteSpan data) { inner_.Update(data); }

Sha256Digest HmacSha256::Finish() {
  // H((K ^ opad) || H((K ^ ipad) || message))
  const Sha256Digest innerDigest = inner_.Finish();
  Sha256 outer;
  outer.Update(std::as_bytes(std::span(outerPad_)));
  outer.Update(std::as_bytes(std::span(innerDigest)));
  return outer.Finish();
}

Sha256Digest HmacSha256Of(ByteSpan key, ByteSpan data) {
  HmacSha256 hmac(key);
  hmac.Update(data);
  return hmac.Finish();
}

bool SameDigest(const Sha256Digest& a, ByteSpan b) {
  // Without this check a shorter b would be read past its end below.
  if (b.size() != a.size()) return false;
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differing bits pile up with no early exit: 0x0f against 0x0e leaves 1.
    difference |= static_cast<std::uint8_t>(a[i] ^ static_cast<std::uint8_t>(b[i]));
  }
  return difference == 0;
}

}  // namespace sarkvane
