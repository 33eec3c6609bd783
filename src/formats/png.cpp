#include "formats/png.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "common/format_error.h"
#include "formats/image_file.h"

namespace sarkvane {
namespace {

// Frees libpng's state however the reading or writing ends.
struct PngImage {
  png_image image{};
  // libpng requires the version to be set and the other fields to be zero before the first call.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  // This matters when reading stops after the header, as in PngSize or when a side is refused.
  ~PngImage() { png_image_free(&image); }
  // A copy would share the pointer to libpng's state, and it would be freed twice.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Bytes from the file's start: the IHDR chunk's length, type and fields.
constexpr std::size_t kIhdrTypeOffset = 12;
constexpr std::size_t kWidthOffset = 16;   // 32 bits, big-endian
constexpr std::size_t kHeightOffset = 20;  // 32 bits, big-endian
constexpr std::size_t kBitDepthOffset = 24;
constexpr std::size_t kIhdrEnd = 33;  // signature, length, type, 13 bytes of fields, CRC

std::uint32_t BigEndian32(ByteSpan file, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | std::to_integer<std::uint32_t>(file[at + i]);
  return v;
}

bool ChunkTypeIs(ByteSpan file, std::size_t at, std::string_view type) {
  return std::equal(type.begin(), type.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::byte b) { return std::to_integer<char>(b) == c; });
}

// Whether the chunks before the picture data say how its samples are encoded
// (gAMA or sRGB). Walks the chunks by their lengths, within the file.
bool SaysItsEncoding(ByteSpan file) {
  for (std::size_t at = png::kSignature.size(); at + 8 <= file.size();) {
    const std::uint64_t length = BigEndian32(file, at);
    if (ChunkTypeIs(file, at + 4, "IDAT") || ChunkTypeIs(file, at + 4, "IEND")) return false;
    if (ChunkTypeIs(file, at + 4, "gAMA") || ChunkTypeIs(file, at + 4, "sRGB")) return true;
    if (length > file.size() - at - 8) return false;
    at += static_cast<std::size_t>(length) + 12;  // length, type, data, CRC
  }
  return false;
}

// libpng's state for a decode through its full interface, which longjmps to
// the caller on an error: only plain data lives between setjmp and the end.
struct ReadState {
  ByteSpan file;
  std::size_t at = 0;
  char error[256] = {};
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (count > state->file.size() - state->at) png_error(png, "the file ends inside its data");
  std::memcpy(out, state->file.data() + state->at, count);
  state->at += count;
}

[[noreturn]] void ErrorToState(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::strncpy(state->error, message, sizeof state->error - 1);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Reads every row as 8-bit RGBA. False when libpng gave up (its message in the
// state); nothing but plain pointers lives in this frame across the setjmp.
bool ReadRowsAsTheyAre(png_structp png, png_infop info, png_bytepp rows, std::size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rowBytes) {
    png_error(png, "its rows are not of 8-bit RGBA after conversion");
  }
  png_read_image(png, rows);
  return true;
}

// A 16-bit file that does not say how its samples are encoded holds values
// like an 8-bit one (sRGB-encoded, as every editor writes them): each sample
// is scaled to 8 bits, rounded, and nothing else changes. libpng's simplified
// interface would take such samples as linear light instead.
void DecodeSamplesAsTheyAre(ByteSpan file, RgbaImage& image) {
  ReadState state{file};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, ErrorToState, IgnoreWarning);
  if (!png) throw FormatError("The PNG file cannot be read: out of memory");
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(image.height);
  const std::size_t rowBytes = std::size_t{4} * image.width;
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.rgba.data() + rowBytes * y;
  bool read = false;
  if (info) {
    png_set_read_fn(png, &state, ReadFromMemory);
    read = ReadRowsAsTheyAre(png, info, rows.data(), rowBytes);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!read) {
    throw FormatError(std::string("The PNG file cannot be read: ") +
                      (state.error[0] ? state.error : "out of memory"));
  }
}

}  // namespace

bool HasPngSignature(ByteSpan file) {
  return file.size() >= png::kSignature.size() &&
         std::equal(
             png::kSignature.begin(), png::kSignature.end(), file.begin(),
             [](std::uint8_t a, std::byte b) { return a == std::to_integer<std::uint8_t>(b); });
}

ImageSize PngSize(ByteSpan file) {
  if (!HasPngSignature(file) || file.size() < kIhdrEnd ||
      !ChunkTypeIs(file, kIhdrTypeOffset, "IHDR")) {
    throw FormatError("The PNG file cannot be read: it does not begin with its IHDR chunk");
  }
  return {BigEndian32(file, kWidthOffset), BigEndian32(file, kHeightOffset)};
}

RgbaImage DecodePng(ByteSpan file, std::uint32_t maxSide) {
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, file.data(), file.size()) == 0) {
    throw FormatError(std::string("The PNG file cannot be read: ") + png.image.message);
  }
  const std::uint32_t width = png.image.width, height = png.image.height;
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
    throw FormatError("The PNG picture of " + std::to_string(width) + " x " +
                      std::to_string(height) + " has a side of 0 or above " +
                      std::to_string(maxSide));
  }
  png.image.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(PNG_IMAGE_SIZE(png.image));
  if (std::to_integer<int>(file[kBitDepthOffset]) == 16 && !SaysItsEncoding(file)) {
    DecodeSamplesAsTheyAre(file, image);
    return image;
  }
  if (png_image_finish_read(&png.image, nullptr, image.rgba.data(), 0, nullptr) == 0) {
    throw FormatError(std::string("The PNG file cannot be read: ") + png.image.message);
  }
  return image;
}

namespace {

// The bytes of a PNG file around its pixels.
constexpr std::size_t kChunkLengthSize = 4, kChunkTypeSize = 4, kChunkCrcSize = 4;
constexpr std::size_t kHeaderDataSize = 13;  // IHDR: width, height, depth, colour, 3 methods
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgba = 6;
// The filter types, the byte that opens each filtered row.
enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth };
constexpr int kFilters = 5;
constexpr std::size_t kBytesPerPixel = 4;
// libdeflate's level 6: within a few percent of the smallest it makes, at a
// fraction of the time of the levels above.
constexpr int kCompressionLevel = 6;
// A chunk holds at most 2^31 - 1 bytes.
constexpr std::size_t kMostChunkData = 0x7FFF'FFFF;

void PutU32BigEndian(std::uint32_t value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

ByteSpan AsByteSpan(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const std::byte*>(data), size};
}

// A whole chunk whose data is small: length, type, data, CRC of type and data.
void WriteChunk(const char (&type)[5], std::span<const std::uint8_t> data,
                const std::function<void(ByteSpan)>& write) {
  std::array<std::uint8_t, kChunkLengthSize + kChunkTypeSize + kHeaderDataSize + kChunkCrcSize>
      chunk{};
  PutU32BigEndian(static_cast<std::uint32_t>(data.size()), chunk.data());
  std::memcpy(chunk.data() + kChunkLengthSize, type, kChunkTypeSize);
  std::copy(data.begin(), data.end(), chunk.begin() + kChunkLengthSize + kChunkTypeSize);
  const std::size_t crcAt = kChunkLengthSize + kChunkTypeSize + data.size();
  PutU32BigEndian(static_cast<std::uint32_t>(libdeflate_crc32(0, chunk.data() + kChunkLengthSize,
                                                              kChunkTypeSize + data.size())),
                  chunk.data() + crcAt);
  write(AsByteSpan(chunk.data(), crcAt + kChunkCrcSize));
}

// p = a + b - c; the neighbour nearest to p, a first, then b.
inline std::uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);          // |p - a|
  const int pb = std::abs(a - c);          // |p - b|
  const int pc = std::abs(a + b - 2 * c);  // |p - c|
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The estimate of how well a filtered row compresses: the sum of its bytes
// seen as signed, without their signs (smaller is better).
inline std::uint32_t Cost(std::uint8_t filtered) {
  return filtered < 128 ? filtered : 256u - filtered;
}

// Filters row (its bytes, and those of the row above it, or zeros) by every
// filter into candidates (kFilters rows of row.size() bytes) and returns the
// filter of the cheapest. x is a byte, a the one to its left, b above, c above
// left; each loop is a plain pass that the compiler can widen.
Filter FilterRow(std::span<const std::uint8_t> row, const std::uint8_t* above,
                 std::uint8_t* candidates) {
  const std::size_t n = row.size();
  const std::uint8_t* x = row.data();
  std::array<std::uint32_t, kFilters> costs{};
  std::uint8_t* none = candidates + kNone * n;
  std::uint8_t* sub = candidates + kSub * n;
  std::uint8_t* up = candidates + kUp * n;
  std::uint8_t* average = candidates + kAverage * n;
  std::uint8_t* paeth = candidates + kPaeth * n;
  for (std::size_t i = 0; i < kBytesPerPixel && i < n; ++i) {  // a = c = 0
    sub[i] = x[i];
    up[i] = static_cast<std::uint8_t>(x[i] - above[i]);
    average[i] = static_cast<std::uint8_t>(x[i] - (above[i] >> 1));
    paeth[i] = static_cast<std::uint8_t>(x[i] - above[i]);  // Paeth(0, b, 0) = b
  }
  for (std::size_t i = kBytesPerPixel; i < n; ++i) {
    sub[i] = static_cast<std::uint8_t>(x[i] - x[i - kBytesPerPixel]);
  }
  for (std::size_t i = kBytesPerPixel; i < n; ++i) {
    up[i] = static_cast<std::uint8_t>(x[i] - above[i]);
  }
  for (std::size_t i = kBytesPerPixel; i < n; ++i) {
    average[i] = static_cast<std::uint8_t>(x[i] - ((x[i - kBytesPerPixel] + above[i]) >> 1));
  }
  for (std::size_t i = kBytesPerPixel; i < n; ++i) {
    paeth[i] = static_cast<std::uint8_t>(
        x[i] - PaethPredictor(x[i - kBytesPerPixel], above[i], above[i - kBytesPerPixel]));
  }
  std::memcpy(none, x, n);
  for (int f = 0; f < kFilters; ++f) {
    const std::uint8_t* filtered = candidates + static_cast<std::size_t>(f) * n;
    std::uint32_t cost = 0;
    for (std::size_t i = 0; i < n; ++i) cost += Cost(filtered[i]);
    costs[static_cast<std::size_t>(f)] = cost;
  }
  return static_cast<Filter>(std::min_element(costs.begin(), costs.end()) - costs.begin());
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

// The rows of a picture, each filtered after its filter byte.
struct FilteredRows {
  std::uint32_t width;
  std::uint32_t height;
  PixelBytes bytes;
};

// Filters the picture's rows where they lie, from the bottom up: row y goes
// to y * (rowBytes + 1), which is past the rows above it, still to be read.
FilteredRows FilterRows(RgbaImage&& image) {
  const std::uint32_t width = image.width, height = image.height;
  const std::size_t rowBytes = image.pitch();
  // Both sides within what the header holds, and every filtered row a size
  // that the compressed stream's single chunk can carry.
  if (width == 0 || height == 0 || width > kMostChunkData / kBytesPerPixel ||
      height > kMostChunkData || image.rgba.size() != rowBytes * height ||
      (rowBytes + 1) > kMostChunkData / height) {
    throw FormatError("The picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " cannot be written as PNG");
  }
  FilteredRows rows{width, height, std::move(image.rgba)};
  rows.bytes.resize((rowBytes + 1) * height);  // no copy where room was kept for it
  const std::unique_ptr<std::uint8_t[]> candidates(new std::uint8_t[kFilters * rowBytes]);
  const std::vector<std::uint8_t> zeros(rowBytes, 0);
  std::uint8_t* const bytes = rows.bytes.data();
  for (std::uint32_t y = height; y-- > 0;) {
    const std::uint8_t* row = bytes + rowBytes * y;
    const Filter filter =
        FilterRow({row, rowBytes}, y == 0 ? zeros.data() : row - rowBytes, candidates.get());
    std::uint8_t* out = bytes + (rowBytes + 1) * y;
    out[0] = filter;
    std::memcpy(out + 1, candidates.get() + filter * rowBytes, rowBytes);
  }
  return rows;
}

void WriteFiltered(const FilteredRows& rows, const std::function<void(ByteSpan)>& write) {
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) throw std::bad_alloc();
  // The compressed rows go out as one IDAT chunk: its length and type before
  // them, its CRC after. Only as much of the buffer is touched as they take.
  constexpr std::size_t kBefore = kChunkLengthSize + kChunkTypeSize;
  const std::size_t size = rows.bytes.size();
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
  const std::unique_ptr<std::uint8_t[]> idat(new std::uint8_t[kBefore + bound + kChunkCrcSize]);
  const std::size_t compressed = libdeflate_zlib_compress(compressor.get(), rows.bytes.data(), size,
                                                          idat.get() + kBefore, bound);
  if (compressed == 0 || compressed > kMostChunkData) {
    throw FormatError("The picture cannot be written as PNG: its rows do not compress");
  }

  write(AsByteSpan(png::kSignature.data(), png::kSignature.size()));
  std::array<std::uint8_t, kHeaderDataSize> header{};
  PutU32BigEndian(rows.width, header.data());
  PutU32BigEndian(rows.height, header.data() + 4);
  header[8] = kBitDepth;
  header[9] = kColourTypeRgba;  // compression, filter and interlace methods: 0
  WriteChunk("IHDR", header, write);
  PutU32BigEndian(static_cast<std::uint32_t>(compressed), idat.get());
  std::memcpy(idat.get() + kChunkLengthSize, "IDAT", kChunkTypeSize);
  PutU32BigEndian(static_cast<std::uint32_t>(libdeflate_crc32(0, idat.get() + kChunkLengthSize,
                                                              kChunkTypeSize + compressed)),
                  idat.get() + kBefore + compressed);
  write(AsByteSpan(idat.get(), kBefore + compressed + kChunkCrcSize));
  WriteChunk("IEND", {}, write);
}

}  // namespace

std::size_t PngRowRoom(std::uint32_t height) { return height; }

void WritePng(RgbaImage&& image, const std::function<void(ByteSpan)>& write) {
  WriteFiltered(FilterRows(std::move(image)), write);
}

Bytes EncodePng(const RgbaImage& image) {
  RgbaImage copy{image.width, image.height, {}};
  copy.rgba.reserve(image.rgba.size() + PngRowRoom(image.height));
  copy.rgba.assign(image.rgba.begin(), image.rgba.end());
  Bytes out;
  WritePng(std::move(copy),
           [&out](ByteSpan piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

}  // namespace sarkvane
