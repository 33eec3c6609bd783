// The export tests' builder names (ResourceSpec, ArchiveBuilder, WriteCacheFile,
// FolderContents) for tests that still include this header; new tests include
// support/archive_builder.h and support/test_files.h.
#pragma once

#include "support/archive_builder.h"
#include "support/test_files.h"
