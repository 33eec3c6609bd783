// The records every operation shares: one TextureRecord per texture resource
// found in the archive set, held by the TextureIndex under its record number.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/large_memory.h"

namespace sarkvane {

// A fixed-width text of 8-bit characters: shorter texts are filled with spaces
// on the right, longer ones cut to the width.
template <std::size_t N>
class FixedText {
 public:
  FixedText() { chars_.fill(' '); }
  explicit FixedText(std::string_view text) { assign(text); }

  void assign(std::string_view text) {
    chars_.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), chars_.begin());
  }
  std::string_view view() const { return {chars_.data(), N}; }
  std::string str() const { return std::string(view()); }
  // The text without the spaces that fill it on the right.
  std::string_view trimmed() const {
    std::string_view text = view();
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  }
  const char* data() const { return chars_.data(); }
  char* data() { return chars_.data(); }
  static constexpr std::size_t size() { return N; }

  bool operator==(const FixedText&) const = default;

 private:
  std::array<char, N> chars_;
};

// One record of the index, as the list, the info panel and the cache file use
// it (the cache lays the fields out in an order of its own). headerPos is the
// 1-based position of the ResourceHeader in its part; unk1..unk7 are
// overlapping views of header bytes 16 to 19.
struct TextureRecord {
  std::int32_t headerPos = 0;
  std::int32_t length = 0;
  std::int32_t capacity = 0;  // pixel-data room when first indexed
  FixedText<10> name;
  std::int32_t part = 0;
  FixedText<4> type;
  std::int32_t format = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::uint8_t unk1 = 0;
  std::uint8_t unk2 = 0;
  std::uint8_t unk3 = 0;
  std::uint8_t unk4 = 0;  // mip levels minus one
  std::int16_t unk5 = 0;
  std::int16_t unk6 = 0;
  std::int32_t unk7 = 0;

  bool operator==(const TextureRecord&) const = default;
};

// Element 0 holds no texture; records 1 to count are the textures in the order
// found or stored. Before the first opening there are no elements at all.
class TextureIndex {
 public:
  // False until the first reset or resize.
  bool exists() const { return !records_.empty(); }
  std::int32_t count() const {
    return records_.empty() ? 0 : static_cast<std::int32_t>(records_.size() - 1);
  }
  // True for the record numbers 1 to count, the ones that address a texture.
  bool holds(std::int32_t recordNumber) const {
    return recordNumber >= 1 && recordNumber <= count();
  }
  TextureRecord& record(std::int32_t recordNumber) { return records_.at(ToIndex(recordNumber)); }
  const TextureRecord& record(std::int32_t recordNumber) const {
    return records_.at(ToIndex(recordNumber));
  }

  // Element 0 alone, zeroed.
  void reset() { records_.assign(1, TextureRecord{}); }
  // Adds a zeroed record as count + 1 and returns its number.
  std::int32_t append() {
    if (records_.empty()) records_.emplace_back();
    records_.emplace_back();
    return count();
  }
  // Adds record as count + 1 (after element 0 when there is none yet).
  void append(const TextureRecord& record) {
    if (records_.empty()) records_.emplace_back();
    records_.push_back(record);
  }
  // Elements 0 to newCount, all zeroed.
  void resize(std::int32_t newCount) {
    records_.assign(static_cast<std::size_t>(std::max(newCount, 0)) + 1, TextureRecord{});
  }
  void reserve(std::size_t capacity) { records_.reserve(capacity); }

  bool operator==(const TextureIndex&) const = default;

 private:
  static std::size_t ToIndex(std::int32_t recordNumber) {
    return recordNumber < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(recordNumber);
  }
  // A whole set's index is large and filled at once.
  std::vector<TextureRecord, LargeArrayAllocator<TextureRecord>> records_;
};

}  // namespace sarkvane
