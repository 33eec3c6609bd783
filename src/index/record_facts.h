// What a record says about its texture, in the terms a user or a script reads:
// where it lies, what kind it is and how large. The CLI's long and JSON lists,
// the list's tooltips and the filter all read these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "index/texture_record.h"

namespace sarkvane {

template <class Text>
struct BasicRecordFacts {
  std::int32_t number = 0;
  Text name;  // the list name without its trailing spaces
  std::int32_t part = 0;
  std::int64_t offset = 0;  // 0-based offset of the resource header in its part
  Text type;                // the type text without its trailing spaces
  std::int32_t format = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t mipLevels = 0;
  std::int32_t length = 0;
  std::int32_t capacity = 0;
};

using RecordFacts = BasicRecordFacts<std::string>;
// The same with the name and type seen where they lie in the record, which
// must outlive them: no copy, for a caller that goes through millions.
using RecordFactsView = BasicRecordFacts<std::string_view>;

template <class Text>
BasicRecordFacts<Text> FactsIn(const TextureRecord& record, std::int32_t recordNumber) {
  return {.number = recordNumber,
          .name = Text(record.name.trimmed()),
          .part = record.part,
          .offset = std::int64_t{record.headerPos} - 1,  // as the info panel shows it
          .type = Text(record.type.trimmed()),
          .format = record.format,
          .width = record.width,
          .height = record.height,
          .mipLevels = record.unk4 + 1,  // the header byte holds the levels below the top one
          .length = record.length,
          .capacity = record.capacity};
}

RecordFacts FactsOf(const TextureIndex& index, std::int32_t recordNumber);
// The same for a record read elsewhere (a cache file's), numbered recordNumber.
inline RecordFacts FactsOf(const TextureRecord& record, std::int32_t recordNumber) {
  return FactsIn<std::string>(record, recordNumber);
}
inline RecordFactsView FactsViewOf(const TextureRecord& record, std::int32_t recordNumber) {
  return FactsIn<std::string_view>(record, recordNumber);
}

}  // namespace sarkvane
