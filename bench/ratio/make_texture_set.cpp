// make-texture-set FOLDER COUNT SIDE KIND: an archive set of COUNT DXT5
// textures of SIDE x SIDE texels, one level each, in FOLDER/bigfile.000, for
// benchmarks of exporting whole pictures. KIND says what their blocks hold:
//   noise    random bytes, as the export benchmark's large textures: the worst
//            case of any compressor;
//   picture  colours and alphas that change smoothly across the texture, with
//            the fine detail of the indices repeating, as an artist's would.
// Deterministic: the same bytes on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/resource_header.h"

namespace {

using namespace sarkvane;

// RGB565 of a colour with 8-bit channels.
std::uint16_t Rgb565(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Block (x, y) of picture k: the endpoints follow gradients over the texture,
// the indices a pattern of stripes.
void PictureBlock(int k, int x, int y, int blocks, std::byte* block) {
  const auto put16 = [&](std::size_t at, std::uint32_t v) {
    block[at] = static_cast<std::byte>(v);
    block[at + 1] = static_cast<std::byte>(v >> 8);
  };
  const int u = 255 * x / blocks, v = 255 * y / blocks;
  block[0] = static_cast<std::byte>(255 - v / 2);  // a0 > a1: eight alphas
  block[1] = static_cast<std::byte>(v / 3);
  const std::uint64_t alphaIndices =
      0x0000'4924'9249'2492ull * static_cast<unsigned>(1 + (x + k) % 3);
  for (int b = 0; b < 6; ++b) block[2 + b] = static_cast<std::byte>(alphaIndices >> (8 * b));
  put16(8, Rgb565(u, (u + v + 8 * k) & 255, 255 - v));
  put16(10, Rgb565(u / 2, v / 2, (k * 16) & 255));
  const std::uint32_t indices =
      (x + y) % 4 == 0 ? 0x1B1B'1B1Bu : 0xE4E4'E4E4u >> (2 * ((x / 8 + y) % 4));
  for (int b = 0; b < 4; ++b) block[12 + b] = static_cast<std::byte>(indices >> (8 * b));
}

int Make(const std::filesystem::path& folder, int count, int side, std::string_view kind) {
  const bool noise = kind == "noise";
  if ((!noise && kind != "picture") || count < 1 || side < 4 || side > 16384 || side % 4 != 0) {
    std::fprintf(stderr, "usage: make-texture-set FOLDER COUNT SIDE noise|picture\n");
    return 2;
  }
  const int blocks = side / 4;
  const auto length = static_cast<std::int32_t>(std::int64_t{16} * blocks * blocks);
  std::filesystem::create_directories(folder);
  OutputFile out(ArchivePathOf(folder));
  std::mt19937 random(7);
  Bytes texture(static_cast<std::size_t>(length));
  for (int k = 0; k < count; ++k) {
    ResourceHeader header;
    std::memcpy(header.bytes.data() + header_offset::kFormat, "DXT5", 4);
    PutI32(header.bytes, header_offset::kLength, length);
    PutI16(header.bytes, header_offset::kWidth, static_cast<std::int16_t>(side));
    PutI16(header.bytes, header_offset::kHeight, static_cast<std::int16_t>(side));
    out.Write(AsBytes(std::string_view(kResourceMagic.data(), kResourceMagic.size())));
    out.Write(header.bytes);
    for (int y = 0; y < blocks; ++y) {
      for (int x = 0; x < blocks; ++x) {
        std::byte* block = texture.data() + 16 * (std::size_t{1} * y * blocks + x);
        if (noise) {
          for (int b = 0; b < 16; ++b) block[b] = static_cast<std::byte>(random());
        } else {
          PictureBlock(k, x, y, blocks, block);
        }
      }
    }
    out.Write(texture);
  }
  out.Commit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make-texture-set FOLDER COUNT SIDE noise|picture\n");
    return 2;
  }
  return Make(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
}
