// make-bench-pictures OUTDIR: writes the encoder benchmark's pictures as PNG
// files, one of each kind an artist hands in: smooth gradients, hard-edged
// art, text, noise, alpha ramps and cut-outs, from 64 x 64 to 2048 x 2048.
// make-bench-pictures --huge SIDE OUT.png: one photo-like picture of SIDE x
// SIDE with a soft alpha, for the memory of encoding a huge texture.
// Deterministic: the same bytes on every run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "common/file_io.h"
#include "formats/png.h"

namespace {

using sarkvane::RgbaImage;
using Texel = std::array<int, 4>;

// Calls texel once per position, row by row, and packs the four results as RGBA bytes without row
// padding. Values are clamped to 0 to 255, so a painter may overshoot: a dark red of 0 with a
// grain of -4 is stored as 0.
RgbaImage Paint(std::uint32_t width, std::uint32_t height,
                const std::function<Texel(int, int)>& texel) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Texel t = texel(static_cast<int>(x), static_cast<int>(y));
      for (int c = 0; c < 4; ++c) {
        // The offset is computed in size_t because 4 bytes a texel pass 32 bits early: a 32768 x
        // 32768 picture already takes 2^32 bytes.
        image.rgba[4 * (std::size_t{y} * width + x) + c] =
            static_cast<std::uint8_t>(std::clamp(t[c], 0, 255));
      }
    }
  }
  return image;
}

// A repeatable hash of a few numbers, 0 to 255.
int Hash(int a, int b, int c = 0) {
  // Unsigned products wrap on overflow, which keeps the result defined and repeatable. The shifts
  // below then carry high bits down into the eight that are returned.
  std::uint32_t h = static_cast<std::uint32_t>(a) * 73856093u ^
                    static_cast<std::uint32_t>(b) * 19349663u ^
                    static_cast<std::uint32_t>(c) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h & 255);
}

// Glyph-like strokes: 5 x 7 cells per letter, each letter a hash pattern.
bool InText(int x, int y, int scale) {
  const int cellX = x / scale, cellY = y / scale;
  const int letter = cellX / 6, line = cellY / 9;
  const int gx = cellX % 6, gy = cellY % 9;
  if (gx >= 5 || gy >= 7) return false;
  return Hash(letter, line, gx * 7 + gy) < 100;
}

// Stays within 0 to 1, as each wave adds at most 0.25 either way to 0.5. The x term in the cosine
// slants its waves, and callers swap x and y to get a second, different field.
double Smooth(int x, int y, double scale) {
  return 0.5 + 0.25 * std::sin(x / scale) + 0.25 * std::cos(y / (scale * 1.3) + x / (scale * 3));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--huge") {
    const auto side = static_cast<std::uint32_t>(std::stoul(argv[2]));
    const RgbaImage image = Paint(side, side, [](int x, int y) {
      const double s = Smooth(x, y, 600);
      // Runs from -4 to 3 and is added equally to red, green and blue, so it varies the brightness
      // more than the hue.
      const int grain = Hash(x, y, 9) / 32 - 4;
      return Texel{int(200 * s) + grain, int(160 * Smooth(y, x, 900)) + grain,
                   int(120 * (1 - s)) + 40 + grain, int(255 * Smooth(x, y, 2000))};
    });
    sarkvane::OutputFile out(argv[3]);
    out.Write(sarkvane::EncodePng(image));
    out.Commit();
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-bench-pictures OUTDIR\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  struct Picture {
    const char* name;
    RgbaImage image;
  };
  try {
    std::filesystem::create_directories(folder);
    // Every picture is painted before the first is written, so all of them are in memory together,
    // about 44 MiB of texels.
    const Picture pictures[] = {
        {"gradient-64", Paint(64, 64,
                              [](int x, int y) {
                                return Texel{x * 4, y * 4, 255 - x * 2, 255};
                              })},
        {"gradient-2048",
         Paint(2048, 2048,
               [](int x, int y) {
                 // The farthest corner, (2047, 0), is about 1589 texels from the centre, so red
                 // climbs only to 139.
                 const double r = std::hypot(x - 900, y - 1100) / 2900;
                 return Texel{int(255 * r), int(y / 8.03), int(255 - x / 8.03), 255};
               })},
        {"hard-edges-512", Paint(512, 512,
                                 [](int x, int y) {
                                   // The first match wins: disc, then rectangle, then diagonal
                                   // stripes 20 texels wide in every 128, then the green ground.
                                   // Stripes therefore never cross the two shapes.
                                   if (std::hypot(x - 180, y - 200) < 120)
                                     return Texel{230, 40, 30, 255};
                                   if (x > 300 && x < 470 && y > 60 && y < 420)
                                     return Texel{30, 70, 200, 255};
                                   if ((x + y) % 128 < 20) return Texel{250, 210, 40, 255};
                                   return Texel{40, 170, 60, 255};
                                 })},
        {"text-256",
         Paint(256, 256,
               [](int x, int y) {
                 return InText(x, y, 2) ? Texel{20, 20, 30, 255} : Texel{235, 230, 215, 255};
               })},
        {"noise-128", Paint(128, 128,
                            [](int x, int y) {
                              // A different third argument per channel keeps the channels from
                              // repeating one another.
                              return Texel{Hash(x, y, 1), Hash(x, y, 2), Hash(x, y, 3), 255};
                            })},
        {"photo-1024", Paint(1024, 1024,
                             [](int x, int y) {
                               const double s = Smooth(x, y, 60);
                               const int grain = Hash(x, y, 9) / 16 - 8;
                               return Texel{int(200 * s) + grain,
                                            int(160 * Smooth(y, x, 90)) + grain,
                                            int(120 * (1 - s)) + 40 + grain, 255};
                             })},
        {"alpha-ramp-512", Paint(512, 512,
                                 [](int x, int y) {
                                   return Texel{120 + x / 8, y / 2, 200 - x / 4, x / 2};
                                 })},
        {"cutout-1024", Paint(1024, 1024,
                              [](int x, int y) {
                                // The radius swings between 180 and 420 in five lobes, which stays
                                // inside the picture. Alpha is only 0 or 255, but texels outside
                                // the shape still get colour.
                                const double angle = std::atan2(y - 512, x - 512);
                                const bool in =
                                    std::hypot(x - 512, y - 512) < 300 + 120 * std::sin(5 * angle);
                                return Texel{int(220 * Smooth(x, y, 40)),
                                             120 + Hash(x / 8, y / 8) / 4, 60, in ? 255 : 0};
                              })},
        {"soft-cutout-512",
         Paint(512, 512,
               [](int x, int y) {
                 // Texels inside the circle of radius 200. Alpha rises by 32 per texel, so the
                 // soft rim is about 8 wide: at distance 196 it is 128.
                 const double edge = 200 - std::hypot(x - 256, y - 256);
                 return Texel{250, int(x / 2.01), 80, int(std::clamp(edge * 32, 0.0, 255.0))};
               })},
        {"text-alpha-256",
         Paint(256, 256,
               [](int x, int y) {
                 return InText(x, y, 3) ? Texel{255, 255, 255, 255} : Texel{0, 0, 0, 0};
               })},
        {"noise-alpha-256",
         Paint(256, 256,
               [](int x, int y) {
                 return Texel{Hash(x, y, 4), Hash(x, y, 5), Hash(x, y, 6), Hash(x, y, 7)};
               })},
        {"checker-2048",
         Paint(2048, 2048,
               [](int x, int y) {
                 // The 16-texel squares line up with 4 x 4 blocks, so at full size no block mixes
                 // the two colours.
                 return ((x / 16 + y / 16) % 2) ? Texel{200, 30, 30, 255} : Texel{20, 20, 90, 255};
               })},
    };
    for (const Picture& picture : pictures) {
      sarkvane::OutputFile out(folder / (std::string(picture.name) + ".png"));
      out.Write(sarkvane::EncodePng(picture.image));
      out.Commit();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-bench-pictures: %s\n", error.what());
    return 1;
  }
  return 0;
}
