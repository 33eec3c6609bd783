// What a record says about its texture, in the terms a user or a script reads:
// where it lies, what kind it is and how large. The CLI's long and JSON lists,
// the list's tooltips and the filter all read these.
#pragma once

#include <cstdint>
#include <string>

#include "index/texture_record.h"

namespace sarkvane {

struct RecordFacts {
  std::int32_t number = 0;
  std::string name;  // the list name without its trailing spaces
  std::int32_t part = 0;
  std::int64_t offset = 0;  // 0-based offset of the resource header in its part
  std::string type;         // the type text without its trailing spaces
  std::int32_t format = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t mipLevels = 0;
  std::int32_t length = 0;
  std::int32_t capacity = 0;
};

RecordFacts FactsOf(const TextureIndex& index, std::int32_t recordNumber);

}  // namespace sarkvane
