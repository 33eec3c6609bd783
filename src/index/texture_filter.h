// Finding textures by what the user remembers of them: a part of the list
// name ("12", "tga"), of the type text ("dxt5") or of the size ("512x512").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "index/texture_record.h"

namespace sarkvane {

// True when every word of query (words are separated by spaces) occurs,
// ignoring case, in the record's list name, its type text or its size written
// "WIDTHxHEIGHT". A query without words matches every record.
bool RecordMatches(const TextureRecord& record, std::string_view query);

// The numbers of the records first to last (clamped to the index) that match
// query, in record order.
std::vector<std::int32_t> MatchingRecords(const TextureIndex& index, std::string_view query,
                                          std::int32_t first = 1, std::int32_t last = INT32_MAX);

}  // namespace sarkvane
