// The text of `list`, made one record at a time straight into memory: one name
// a line, a JSON array, or aligned columns. Each writer puts a record's text at
// a position and returns where it ends, never writing more than its stated
// most, so that a long list can be made in pieces and streamed.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "index/record_facts.h"
#include "index/texture_record.h"

namespace sarkvane::cli {

// The line of a name: the name without the spaces that fill its field on the
// right.
class NameLines {
 public:
  static constexpr std::size_t kNameWidth = FixedText<10>::size();
  // The most characters one line takes: every character escaped, and the end.
  static constexpr std::size_t kMostPerLine = 4 * kNameWidth + 1;

  // Writes the line of the name in field (kNameWidth characters) at out, and
  // returns where it ends. A name holding a control character is escaped, so
  // that it stays one line.
  static char* Put(const char* field, char* out) {
    // The field as two words: no loop and no branch per character.
    std::uint64_t low = 0;
    std::uint16_t high = 0;
    std::memcpy(&low, field, 8);
    std::memcpy(&high, field + 8, 2);
    if (!IsPlain(low) || !IsPlain(high | 0x2020'2020'2020'0000)) [[unlikely]] {
      return PutEscaped(field, out);
    }
    // The whole field goes in (a fixed size costs no call); the line ends
    // after the name.
    std::memcpy(out, field, kNameWidth);
    const std::size_t length = NameLength(low, high);
    out[length] = '\n';
    return out + length + 1;
  }

 private:
  static_assert(kNameWidth == 8 + 2);
  static constexpr std::uint64_t kEachByte = 0x0101'0101'0101'0101;

  // No byte of the eight is a control character (below 0x20) or DEL. A byte
  // below n shows in (x - n*kEachByte) & ~x & 0x80*kEachByte, with no false
  // alarm unless a lower byte shows too; DEL is the byte that
  // x ^ 0x7F*kEachByte turns into zero, which is below 1.
  static bool IsPlain(std::uint64_t bytes) {
    const auto below = [](std::uint64_t x, std::uint64_t n) {
      return (x - n * kEachByte) & ~x & (0x80 * kEachByte);
    };
    return (below(bytes, 0x20) | below(bytes ^ (0x7F * kEachByte), 1)) == 0;
  }

  // The length of the name in a field (its first eight characters in low, the
  // last two in high) without the spaces on its right: the bytes up to the
  // last one that is not a space, found without a branch per character.
  static std::size_t NameLength(std::uint64_t low, std::uint16_t high) {
    const std::uint64_t lowMarks = low ^ (0x20 * kEachByte);
    const auto highMarks = static_cast<std::uint16_t>(high ^ 0x2020);
    const auto bytesOf = [](int bits) { return static_cast<std::size_t>(bits + 7) / 8; };
    return highMarks != 0 ? 8 + bytesOf(16 - std::countl_zero(highMarks))
                          : bytesOf(64 - std::countl_zero(lowMarks));
  }

  // Kept out of Put, which then stays small enough to be inlined.
  static char* PutEscaped(const char* field, char* out);
};

// The records as one JSON array, each an object of its facts in a fixed order,
// laid out one member a line with one space of indent per level: the layout
// scripts have read from the start. Names and types are 8-bit characters and
// go out as the same characters in UTF-8.
namespace json_lines {

inline constexpr std::string_view kEmpty = "[]\n";  // the whole text of no records
inline constexpr std::string_view kOpen = "[\n";    // before the first record
inline constexpr std::string_view kBetween = ",\n";
inline constexpr std::string_view kClose = "\n]\n";  // after the last record

// The most characters one record's object takes.
extern const std::size_t kMostPerRecord;

char* PutRecord(const RecordFactsView& facts, char* out);

}  // namespace json_lines

inline constexpr std::size_t kListColumns = 11;

// The widths the columns of the records need, found a record at a time: each
// column as wide as its widest cell, the heading's included.
class ColumnWidths {
 public:
  void Widen(const RecordFactsView& facts);
  void Widen(const ColumnWidths& other);
  std::array<std::size_t, kListColumns> widths() const;

 private:
  // The number columns need the width of their lowest and highest value only.
  std::array<std::int64_t, kListColumns> lowest_{};
  std::array<std::int64_t, kListColumns> highest_{};
  std::array<std::size_t, kListColumns> textWidths_{};
};

// The records in aligned columns under a heading: texts to the left, numbers
// to the right. Control characters in names and types are escaped as in the
// list of names.
class ColumnLines {
 public:
  explicit ColumnLines(const ColumnWidths& widths);

  // The characters of every line, the heading's included.
  std::size_t LineSize() const { return blankLine_.size(); }
  char* PutHeading(char* out) const;
  char* PutRecord(const RecordFactsView& facts, char* out) const;

 private:
  std::array<std::size_t, kListColumns> widths_;
  std::array<std::size_t, kListColumns> starts_{};  // where each column begins in a line
  std::string blankLine_;                           // the gaps and cells all spaces, and the end
};

}  // namespace sarkvane::cli
