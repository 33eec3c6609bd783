// texture-psnr SOURCE ENCODED.dds [--visible]: the PSNR in dB of the encoded
// file's top level (decoded by the program's own decoder) against the source
// picture, over R, G and B, then over A. With --visible, the colour is compared
// on the texels whose source alpha is 128 or more only: those are the ones
// that DXT1 with 1-bit alpha keeps (it stores the others as transparent black).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/file_io.h"
#include "formats/image_file.h"

namespace {

double Psnr(double squares, double count) {
  if (count == 0 || squares == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 / (squares / count));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sarkvane;
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--visible") != 0)) {
    std::fprintf(stderr, "usage: texture-psnr SOURCE ENCODED.dds [--visible]\n");
    return 2;
  }
  const bool visibleOnly = argc == 4;
  try {
    const std::uint64_t limit = std::uint64_t{1} << 32;
    const RgbaImage source = DecodeImageFile(ReadWholeFile(argv[1], limit));
    const RgbaImage encoded = DecodeImageFile(ReadWholeFile(argv[2], limit));
    if (source.width != encoded.width || source.height != encoded.height) {
      std::fprintf(stderr, "texture-psnr: the sizes differ\n");
      return 1;
    }
    double colour = 0, colourCount = 0, alpha = 0;
    for (std::size_t i = 0; i < source.rgba.size(); i += 4) {
      const double da = double(source.rgba[i + 3]) - encoded.rgba[i + 3];
      alpha += da * da;
      if (visibleOnly && source.rgba[i + 3] < 128) continue;
      for (int c = 0; c < 3; ++c) {
        const double d = double(source.rgba[i + c]) - encoded.rgba[i + c];
        colour += d * d;
      }
      colourCount += 3;
    }
    std::printf("%.2f %.2f\n", Psnr(colour, colourCount), Psnr(alpha, source.rgba.size() / 4.0));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "texture-psnr: %s\n", error.what());
    return 1;
  }
  return 0;
}
