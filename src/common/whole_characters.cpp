#include "common/whole_characters.h"

#include <utility>

namespace sarkvane {

namespace {

// The number of bytes of the sequence that LEAD starts, or 0 when LEAD starts
// none (a continuation byte, or a byte no sequence begins with).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t WholeUtf8Length(std::string_view text) {
  // Only the last three bytes can belong to an unfinished sequence.
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if (IsContinuation(byte)) continue;
    const std::size_t needed = SequenceLength(byte);
    return needed > back ? size - back : size;
  }
  return size;
}

WholeCharacterBuffer::WholeCharacterBuffer(std::function<void(std::string_view)> show)
    : show_(std::move(show)) {}

std::streamsize WholeCharacterBuffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<std::size_t>(count));
  Show();
  return count;
}

WholeCharacterBuffer::int_type WholeCharacterBuffer::overflow(int_type character) {
  if (traits_type::eq_int_type(character, traits_type::eof()))
    return traits_type::not_eof(character);
  pending_.push_back(traits_type::to_char_type(character));
  Show();
  return character;
}

void WholeCharacterBuffer::Show() {
  const std::size_t whole = WholeUtf8Length(pending_);
  if (whole == 0) return;
  show_(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
}

}  // namespace sarkvane
