// FormatError lives in the common layer, below both the formats and the index;
// this header forwards to it for code that still includes it here.
#pragma once

#include "common/format_error.h"
