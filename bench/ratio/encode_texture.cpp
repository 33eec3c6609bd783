// encode-texture IN OUT.dds dxt1|dxt3|dxt5: the encoder as a whole program, for
// timing against a peer command: the picture read (PNG, TGA or DDS), encoded
// with its full mip chain down to 1 x 1 and written as a DDS file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "common/file_io.h"
#include "encode/texture_encoder.h"
#include "formats/header_synthesis.h"
#include "formats/image_file.h"

int main(int argc, char** argv) {
  using namespace sarkvane;
  if (argc != 4) {
    std::fprintf(stderr, "usage: encode-texture IN OUT.dds dxt1|dxt3|dxt5\n");
    return 2;
  }
  std::string code = argv[3];
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto format = EncodedFormatOfCode(code);
  if (!format) {
    std::fprintf(stderr, "encode-texture: %s is none of dxt1, dxt3, dxt5\n", argv[3]);
    return 2;
  }
  try {
    const RgbaImage picture = DecodeImageFile(ReadWholeFile(argv[1], std::uint64_t{1} << 32));
    int levels = 1;
    for (std::uint32_t side = std::max(picture.width, picture.height); side > 1; side /= 2)
      ++levels;
    const Bytes data = EncodeTexture(picture, *format, levels);
    OutputFile out(argv[2]);
    out.Write(MakeDdsHeader(code, static_cast<std::uint16_t>(picture.width),
                            static_cast<std::uint16_t>(picture.height),
                            static_cast<std::uint8_t>(levels - 1)));
    out.Write(data);
    out.Commit();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "encode-texture: %s\n", error.what());
    return 1;
  }
  return 0;
}
