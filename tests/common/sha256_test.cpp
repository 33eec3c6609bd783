#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace sarkvane {
namespace {

ByteSpan BytesOf(std::string_view text) { return std::as_bytes(std::span(text)); }

struct KnownDigest {
  std::string message;
  std::string_view digest;
};

// The published test vectors, with lengths on both sides of the padding's block boundary.
TEST(Sha256Test, KnownVectors) {
  const KnownDigest cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const KnownDigest& known : cases) {
    EXPECT_EQ(Sha256Hex(BytesOf(known.message)), known.digest) << known.message.size() << " bytes";
  }
}

// A file hashed in blocks of whatever size the reader had gives the digest of the whole.
TEST(Sha256Test, PiecesOfAnySizeGiveTheWholeDigest) {
  std::string message;
  for (int i = 0; i < 5000; ++i) message += static_cast<char>(i * 7 + i / 13);
  const std::string whole = Sha256Hex(BytesOf(message));
  for (const std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 1000u}) {
    Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      hash.Update(BytesOf(std::string_view(message).substr(at, piece)));
      hash.Update({});  // an empty piece, with no storage, between two (under ubsan too)
    }
    EXPECT_EQ(HexOf(hash.Finish()), whole) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace sarkvane
