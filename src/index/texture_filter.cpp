/*
 * Matches texture records against a typed query, one at a time or over a range of the index. The
 * query is first split into lower-case words, each noted with what it could match; every record is
 * then tested against that prepared form. All words must be found, but each may be found in a
 * different field: "12 dxt5" can take "12" from the name and "dxt5" from the type. The range
 * search prepares the query once for all its records, while the single-record test prepares it on
 * each call.
 */
#include "index/texture_filter.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace sarkvane {
namespace {

constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether word (already lower case) occurs in text, ignoring the case of text.
bool ContainsFolded(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < word.size() && Lower(text[at + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// The query's words, lower case, and what a record must hold to match them.
class Words {
 public:
  explicit Words(std::string_view query) {
    lowered_.reserve(query.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= query.size(); ++i) {
      if (i == query.size() || query[i] == ' ' || query[i] == '\t') {
        if (i > start) words_.push_back(MakeWord(start, i - start));
        start = i + 1;
        // A separator also adds one character, so offsets in lowered_ equal those in the query:
        // "12 DXT5" becomes "12 dxt5 " with words at 0 (size 2) and 3 (size 4). Words keep
        // offsets, not views, because lowered_ may still reallocate as it grows.
        lowered_.push_back(' ');
      } else {
        lowered_.push_back(Lower(query[i]));
      }
    }
  }
  bool empty() const { return words_.empty(); }

  bool MatchedBy(const TextureRecord& record) const {
    const std::string_view name = record.name.trimmed();
    const std::string_view type = record.type.trimmed();
    std::array<char, 16> size;  // "WIDTHxHEIGHT", written when a word may be part of it
    std::string_view sizeText;
    return std::all_of(words_.begin(), words_.end(), [&](const Word& word) {
      const std::string_view text = std::string_view(lowered_).substr(word.start, word.size);
      const auto contains = [&](std::string_view in) {
        return word.hasLetters ? ContainsFolded(in, text) : in.find(text) != in.npos;
      };
      if (contains(name) || contains(type)) return true;
      if (!word.maybeSize) return false;
      if (sizeText.empty()) {
        // A 16-bit number takes at most 6 characters, so the longest text, "-32768x-32768", is 13
        // and fits in the 16. It is written once per record and reused by later words.
        char* end = std::to_chars(size.data(), size.data() + 6, record.width).ptr;
        *end++ = 'x';
        end = std::to_chars(end, size.data() + size.size(), record.height).ptr;
        sizeText = std::string_view(size.data(), static_cast<std::size_t>(end - size.data()));
      }
      return contains(sizeText);
    });
  }

 private:
  struct Word {
    std::size_t start, size;
    bool maybeSize;   // only digits, 'x' and '-'
    bool hasLetters;  // without any, case does not matter
  };
  Word MakeWord(std::size_t start, std::size_t size) const {
    const std::string_view text = std::string_view(lowered_).substr(start, size);
    const bool maybeSize = std::all_of(text.begin(), text.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == 'x' || c == '-';
    });
    const bool hasLetters =
        std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return {start, size, maybeSize, hasLetters};
  }
  std::string lowered_;
  std::vector<Word> words_;
};

}  // namespace

bool RecordMatches(const TextureRecord& record, std::string_view query) {
  return Words(query).MatchedBy(record);
}

std::vector<std::int32_t> MatchingRecords(const TextureIndex& index, std::string_view query,
                                          std::int32_t first, std::int32_t last) {
  first = std::max(first, 1);
  last = std::min(last, index.count());
  std::vector<std::int32_t> matches;
  // Also covers an empty index, where last becomes 0; past here last - first cannot be negative.
  if (first > last) return matches;
  const Words words(query);
  // Without words every record matches, so the numbers are filled in without reading any record.
  if (words.empty()) {
    matches.resize(static_cast<std::size_t>(last - first) + 1);
    for (std::size_t i = 0; i < matches.size(); ++i) {
      matches[i] = first + static_cast<std::int32_t>(i);
    }
    return matches;
  }
  for (std::int32_t k = first; k <= last; ++k) {
    if (words.MatchedBy(index.record(k))) matches.push_back(k);
  }
  return matches;
}

}  // namespace sarkvane
