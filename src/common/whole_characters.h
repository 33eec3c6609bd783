// Text handed on in whole UTF-8 characters. A console shows each write at once,
// and a write that ends inside a character would show its first bytes as a
// wrong character of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace sarkvane {

// The length of TEXT's start that ends on a whole character: all of TEXT
// unless it ends with the first bytes of a sequence whose last ones are still
// missing. Bytes that can never become a character count as whole, so that
// they are shown (as a replacement character) rather than held back.
std::size_t WholeUtf8Length(std::string_view text);

// A stream buffer that gives SHOW every piece of text written to it as soon as
// it ends on a whole character, and keeps the first bytes of a split character
// until the rest arrive.
class WholeCharacterBuffer : public std::streambuf {
 public:
  explicit WholeCharacterBuffer(std::function<void(std::string_view)> show);

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int_type overflow(int_type character) override;

 private:
  void Show();

  std::function<void(std::string_view)> show_;
  std::string pending_;
};

}  // namespace sarkvane
