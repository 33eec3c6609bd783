// The texture loader on arbitrary DDS files: the input's first four bytes are
// replaced by the magic "DDS ", so every input is read as DDS.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "loaded_texture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarkvane;
  Bytes file(reinterpret_cast<const std::byte*>(data),
             reinterpret_cast<const std::byte*>(data) + size);
  if (file.size() >= 4) std::memcpy(file.data(), "DDS ", 4);
  fuzz::CheckLoadedDds(LoadTexture(file), file);
  return 0;
}
