#include "index/record_facts.h"

namespace sarkvane {

RecordFacts FactsOf(const TextureIndex& index, std::int32_t recordNumber) {
  const TextureRecord& record = index.record(recordNumber);
  RecordFacts facts;
  facts.number = recordNumber;
  facts.name = std::string(record.name.trimmed());
  facts.part = record.part;
  facts.offset = static_cast<std::int64_t>(record.headerPos) - 1;  // as the info panel shows it
  facts.type = std::string(record.type.trimmed());
  facts.format = record.format;
  facts.width = record.width;
  facts.height = record.height;
  facts.mipLevels = record.unk4 + 1;  // the header byte holds the levels below the top one
  facts.length = record.length;
  facts.capacity = record.capacity;
  return facts;
}

}  // namespace sarkvane
