// The replacement tests' builder names (Pattern, MakeHeader, ScannedRecord,
// PartBuilder, MakeDds, MakeTga, MakeRaw) for tests that still include this
// header; new tests include support/archive_builder.h and support/texture_files.h.
#pragma once

#include "support/archive_builder.h"
#include "support/texture_files.h"
