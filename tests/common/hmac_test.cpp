/*
 * Checks HMAC-SHA-256 codes against known answers, then checks that a message fed in pieces gives
 * the same code as one call. The one-call result of the second test is also the reference for the
 * digest comparison, which must accept an equal digest and refuse an altered or shortened one.
 */
#include "common/hmac.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace sarkvane {
namespace {

// The span only points into the text, so the text must outlive every use of it.
ByteSpan BytesOf(std::string_view text) { return std::as_bytes(std::span(text)); }

// RFC 4231's test cases (the fifth truncates its output and is left out): keys
// shorter than, as long as and longer than the hash's block.
TEST(HmacSha256Test, KnownVectors) {
  struct Case {
    std::string key;
    std::string data;
    std::string_view code;
  };
  std::string counting;
  for (char c = 1; c <= 25; ++c) counting += c;
  // 131 bytes is more than SHA-256's 64-byte block, so HMAC hashes this key down before using it.
  const std::string longKey(131, '\xaa');
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {counting, std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {longKey,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexOf(HmacSha256Of(BytesOf(c.key), BytesOf(c.data))), c.code)
        << c.key.size() << "-byte key";
  }
}

// A journal is sealed as it is written, in blocks of any size.
TEST(HmacSha256Test, PiecesOfAnySizeGiveTheWholeCode) {
  std::string data;
  // The i / 7 term keeps the bytes from repeating every 256: i = 0 gives 0, but i = 256 gives
  // 1316, whose low byte is 36.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 5 + i / 7);
  const std::string key = "a key of this computer";
  const Sha256Digest whole = HmacSha256Of(BytesOf(key), BytesOf(data));
  // 63 makes pieces straddle the 64-byte blocks, 64 meets them exactly, and 1000 spans several at
  // once. With 64, substr cuts the last piece to 56 bytes.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}}) {
    HmacSha256 hmac(BytesOf(key));
    for (std::size_t at = 0; at < data.size(); at += piece) {
      hmac.Update(BytesOf(std::string_view(data).substr(at, piece)));
    }
    EXPECT_EQ(hmac.Finish(), whole) << piece;
  }
  EXPECT_TRUE(SameDigest(whole, std::as_bytes(std::span(whole))));
  Sha256Digest other = whole;
  // One bit in the last byte differs, so a comparison that stopped early would miss it.
  other.back() ^= 1;
  EXPECT_FALSE(SameDigest(whole, std::as_bytes(std::span(other))));
  // All 31 bytes match, so only the length can tell these apart.
  EXPECT_FALSE(SameDigest(whole, std::as_bytes(std::span(whole)).first(31)));
}

}  // namespace
}  // namespace sarkvane
