// The pictures the preview works with: 8-bit RGBA images, for textures and
// for frames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/large_memory.h"

namespace sarkvane {

// Makes vector elements without a value: resize leaves new pixel bytes as they
// come, because every image is written whole right after it is sized (a
// decoded 2048 x 2048 texture is 16 MiB that zeroing would touch once more).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  // A large image asks for huge pages: a fresh one then faults in a few large
  // pages rather than thousands of small ones, which threads decoding into it
  // at once would queue for.
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    AdviseHugePages(p, n * sizeof(T));
    return p;
  }
  // Construction with arguments is the standard one.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
};

using PixelAllocator = UninitializedAllocator<std::uint8_t>;
static_assert(std::is_same_v<std::allocator_traits<PixelAllocator>::rebind_alloc<std::uint8_t>,
                             PixelAllocator>,
              "a vector allocates through this allocator, not the standard one it derives from");

// The bytes of an image. Made from a plain byte vector by copy, and equal to
// one of the same bytes.
struct PixelBytes : std::vector<std::uint8_t, PixelAllocator> {
  using Base = std::vector<std::uint8_t, PixelAllocator>;
  using Base::Base;
  PixelBytes() = default;
  PixelBytes(const std::vector<std::uint8_t>& bytes) : Base(bytes.begin(), bytes.end()) {}

  bool operator==(const PixelBytes&) const = default;
  bool operator==(const std::vector<std::uint8_t>& bytes) const {
    return std::equal(begin(), end(), bytes.begin(), bytes.end());
  }
};

// Width x height pixels of 4 bytes R, G, B, A; the top row first, rows packed.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes rgba;

  std::size_t pitch() const { return std::size_t{4} * width; }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return rgba.data() + y * pitch() + std::size_t{4} * x;
  }
};

enum class BlockFormat { kDxt1, kDxt3, kDxt5 };

// The block format of textures of type "DXT1", "DXT3" or "DXT5" (exact,
// case-sensitive); none for any other type.
inline std::optional<BlockFormat> BlockFormatOf(std::string_view type) {
  if (type == "DXT1") return BlockFormat::kDxt1;
  if (type == "DXT3") return BlockFormat::kDxt3;
  if (type == "DXT5") return BlockFormat::kDxt5;
  return std::nullopt;
}

// What the texture loader makes of a DDS or TGA file: its top level, decoded.
struct LoadedTexture {
  RgbaImage image;
};

}  // namespace sarkvane
