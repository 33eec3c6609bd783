// The texture loader on arbitrary TGA files (an input that would read as DDS
// is skipped; the DDS target covers those).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "loaded_texture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarkvane;
  if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return 0;
  fuzz::CheckLoadedTexture(LoadTexture(ByteSpan(reinterpret_cast<const std::byte*>(data), size)));
  return 0;
}
