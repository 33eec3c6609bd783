#pragma once

#include <string>

#include "index/texture_record.h"

namespace sarkvane {

// The info panel text of a record: fourteen lines, each ended by CR LF.
std::string InfoText(const TextureRecord& record);

}  // namespace sarkvane
