/*
 * Looks the record up in the index and passes it to the inline overload.
 */
#include "index/record_facts.h"

namespace sarkvane {

RecordFacts FactsOf(const TextureIndex& index, std::int32_t recordNumber) {
  return FactsOf(index.record(recordNumber), recordNumber);
}

}  // namespace sarkvane
