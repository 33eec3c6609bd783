#include "cli/list_lines.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

namespace sarkvane::cli {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// The most characters a decimal number of 64 bits takes, its sign included.
constexpr std::size_t kMostDecimal = 20;

// The decimal digits of value: one more than the power of ten below it, from its bit
// length (log10(2) = 1233 / 4096 to this precision), with 0 taking one digit.
inline std::size_t DigitCount(std::uint64_t value) {
  static constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) p = std::exchange(power, power * 10);
    return powers;
  }();
  const auto bits = static_cast<std::size_t>(64 - std::countl_zero(value | 1));
  const std::size_t guess = bits * 1233 >> 12;  // the power of ten below 2^bits
  return guess + (value >= kPowersOfTen[guess] ? 1 : 0) + (value == 0 ? 1 : 0);
}

std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

std::size_t DecimalWidth(std::int64_t value) {
  return DigitCount(Magnitude(value)) + (value < 0 ? 1 : 0);
}

// Writes value in decimal so that it ends just before end, its digits two at
// a time from the right, and returns where it starts; kept here so that the
// numbers of a line cost no call.
inline char* PutDecimalEndingAt(std::int64_t value, char* end) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::uint64_t rest = Magnitude(value);
  char* at = end;
  for (; rest >= 100; rest /= 100) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * (rest % 100), 2);
  }
  if (rest >= 10) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * rest, 2);
  } else {
    *--at = static_cast<char>('0' + rest);
  }
  if (value < 0) *--at = '-';
  return at;
}

char* PutDecimal(std::int64_t value, char* out) {
  char* const end = out + DecimalWidth(value);
  PutDecimalEndingAt(value, end);
  return end;
}

char* Put(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// What the terminal shows of a name or type: control characters and DEL as
// \xHH, so that a record stays one line.
bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

char* PutPrintable(std::string_view text, char* out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControl(byte)) {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kUpperHex[byte >> 4];
      *out++ = kUpperHex[byte & 0xF];
    } else {
      *out++ = c;
    }
  }
  return out;
}

std::size_t PrintableWidth(std::string_view text) {
  return text.size() +
         3 * static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
           return IsControl(static_cast<unsigned char>(c));
         }));
}

// The most characters one 8-bit character takes in a JSON string: \u00XX.
constexpr std::size_t kMostPerJsonCharacter = 6;

// An 8-bit character as UTF-8 inside a JSON string: the quote, the backslash
// and control characters escaped (the five with a short form by it, the others
// as \u00xx), DEL and everything above as it is.
char* PutJsonString(std::string_view text, char* out) {
  *out++ = '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\') [[likely]] {
      *out++ = c;
    } else if (byte >= 0x80) {
      *out++ = static_cast<char>(0xC0 | (byte >> 6));  // U+0080 to U+00FF in two bytes
      *out++ = static_cast<char>(0x80 | (byte & 0x3F));
    } else {
      *out++ = '\\';
      switch (c) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '\b': *out++ = 'b'; break;
        case '\f': *out++ = 'f'; break;
        case '\n': *out++ = 'n'; break;
        case '\r': *out++ = 'r'; break;
        case '\t': *out++ = 't'; break;
        default:
          out = Put("u00", out);
          *out++ = kLowerHex[byte >> 4];
          *out++ = kLowerHex[byte & 0xF];
      }
    }
  }
  *out++ = '"';
  return out;
}

}  // namespace

char* NameLines::PutEscaped(const char* field, char* out) {
  std::size_t length = kNameWidth;
  while (length > 0 && field[length - 1] == ' ') --length;
  out = PutPrintable(std::string_view(field, length), out);
  *out = '\n';
  return out + 1;
}

namespace json_lines {
namespace {

// What comes before each member's value, and after the last.
constexpr std::string_view kNumber = " {\n  \"number\": ";
constexpr std::string_view kName = ",\n  \"name\": ";
constexpr std::string_view kPart = ",\n  \"part\": ";
constexpr std::string_view kOffset = ",\n  \"offset\": ";
constexpr std::string_view kType = ",\n  \"type\": ";
constexpr std::string_view kFormat = ",\n  \"format\": ";
constexpr std::string_view kWidth = ",\n  \"width\": ";
constexpr std::string_view kHeight = ",\n  \"height\": ";
constexpr std::string_view kMipLevels = ",\n  \"mipLevels\": ";
constexpr std::string_view kLength = ",\n  \"length\": ";
constexpr std::string_view kCapacity = ",\n  \"capacity\": ";
constexpr std::string_view kEnd = "\n }";

constexpr std::size_t kLabels = kNumber.size() + kName.size() + kPart.size() + kOffset.size() +
                                kType.size() + kFormat.size() + kWidth.size() + kHeight.size() +
                                kMipLevels.size() + kLength.size() + kCapacity.size() + kEnd.size();
constexpr std::size_t MostJsonStringBytes(std::size_t characters) {
  return 2 + kMostPerJsonCharacter * characters;
}

}  // namespace

const std::size_t kMostPerRecord = kLabels + MostJsonStringBytes(FixedText<10>::size()) +
                                   MostJsonStringBytes(FixedText<4>::size()) + 9 * kMostDecimal;

char* PutRecord(const RecordFactsView& facts, char* out) {
  out = PutDecimal(facts.number, Put(kNumber, out));
  out = PutJsonString(facts.name, Put(kName, out));
  out = PutDecimal(facts.part, Put(kPart, out));
  out = PutDecimal(facts.offset, Put(kOffset, out));
  out = PutJsonString(facts.type, Put(kType, out));
  out = PutDecimal(facts.format, Put(kFormat, out));
  out = PutDecimal(facts.width, Put(kWidth, out));
  out = PutDecimal(facts.height, Put(kHeight, out));
  out = PutDecimal(facts.mipLevels, Put(kMipLevels, out));
  out = PutDecimal(facts.length, Put(kLength, out));
  out = PutDecimal(facts.capacity, Put(kCapacity, out));
  return Put(kEnd, out);
}

}  // namespace json_lines

namespace {

constexpr std::array<std::string_view, kListColumns> kHeadings{
    "NUMBER", "NAME",   "PART", "OFFSET", "TYPE",    "FORMAT",
    "WIDTH",  "HEIGHT", "MIPS", "LENGTH", "CAPACITY"};
constexpr std::size_t kNameColumn = 1;
constexpr std::size_t kTypeColumn = 4;
constexpr bool IsText(std::size_t column) { return column == kNameColumn || column == kTypeColumn; }

// The numbers of a record's columns, the two texts' places holding nothing.
std::array<std::int64_t, kListColumns> NumbersOf(const RecordFactsView& f) {
  return {f.number, 0,        f.part,      f.offset, 0,         f.format,
          f.width,  f.height, f.mipLevels, f.length, f.capacity};
}

std::string_view TextOf(const RecordFactsView& f, std::size_t column) {
  return column == kNameColumn ? f.name : f.type;
}

}  // namespace

void ColumnWidths::Widen(const RecordFactsView& facts) {
  const auto numbers = NumbersOf(facts);
  for (std::size_t c = 0; c < kListColumns; ++c) {
    lowest_[c] = std::min(lowest_[c], numbers[c]);
    highest_[c] = std::max(highest_[c], numbers[c]);
  }
  textWidths_[kNameColumn] = std::max(textWidths_[kNameColumn], PrintableWidth(facts.name));
  textWidths_[kTypeColumn] = std::max(textWidths_[kTypeColumn], PrintableWidth(facts.type));
}

void ColumnWidths::Widen(const ColumnWidths& other) {
  for (std::size_t c = 0; c < kListColumns; ++c) {
    lowest_[c] = std::min(lowest_[c], other.lowest_[c]);
    highest_[c] = std::max(highest_[c], other.highest_[c]);
    textWidths_[c] = std::max(textWidths_[c], other.textWidths_[c]);
  }
}

std::array<std::size_t, kListColumns> ColumnWidths::widths() const {
  std::array<std::size_t, kListColumns> widths{};
  for (std::size_t c = 0; c < kListColumns; ++c) {
    const std::size_t cells =
        IsText(c) ? textWidths_[c] : std::max(DecimalWidth(lowest_[c]), DecimalWidth(highest_[c]));
    widths[c] = std::max(kHeadings[c].size(), cells);
  }
  return widths;
}

ColumnLines::ColumnLines(const ColumnWidths& widths) : widths_(widths.widths()) {
  std::size_t at = 0;
  for (std::size_t c = 0; c < kListColumns; ++c) {
    if (c > 0) at += 2;  // the gap
    starts_[c] = at;
    at += widths_[c];
  }
  blankLine_.assign(at, ' ');
  blankLine_ += '\n';
}

// Every line is as long as the blank one: its cells are laid into it, texts
// from the left of their column and numbers up to its right. As the last
// column is a number, no line ends in spaces.
char* ColumnLines::PutHeading(char* out) const {
  std::memcpy(out, blankLine_.data(), blankLine_.size());
  for (std::size_t c = 0; c < kListColumns; ++c) {
    const std::size_t fill = IsText(c) ? 0 : widths_[c] - kHeadings[c].size();
    Put(kHeadings[c], out + starts_[c] + fill);
  }
  return out + blankLine_.size();
}

char* ColumnLines::PutRecord(const RecordFactsView& facts, char* out) const {
  std::memcpy(out, blankLine_.data(), blankLine_.size());
  const auto numbers = NumbersOf(facts);
  for (std::size_t c = 0; c < kListColumns; ++c) {
    if (IsText(c)) {
      PutPrintable(TextOf(facts, c), out + starts_[c]);
    } else {
      PutDecimalEndingAt(numbers[c], out + starts_[c] + widths_[c]);
    }
  }
  return out + blankLine_.size();
}

}  // namespace sarkvane::cli
