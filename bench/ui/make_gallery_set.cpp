// make-gallery-set FOLDER COUNT: writes the gallery benchmarks' set (COUNT
// textures of 64 x 64 DXT1, parts and cache) into FOLDER, to try by hand.
#include <cstdio>
#include <cstdlib>

#include "gallery_set.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-gallery-set FOLDER COUNT\n");
    return 2;
  }
  const auto count = static_cast<std::int32_t>(std::atol(argv[2]));
  const auto index = sarkvane::bench::WriteGallerySet(argv[1], count);
  std::printf("%d textures written into %s\n", index.count(), argv[1]);
  return 0;
}
