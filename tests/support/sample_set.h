// A fixture of the demo set: written into a scratch folder and opened as the
// window opens a folder without a cache, the user answering Yes to the scan.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "index/archive_set.h"
#include "index/index_cache.h"
#include "sample_archive.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"

namespace sarkvane::testing {

class SampleSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::WriteSampleArchive(folder);
    services.answers.push_back(Answer::kYes);
    ASSERT_EQ(OpenIndex(archivePath(), index, services).outcome, OpenOutcome::kScanned);
  }
  std::filesystem::path archivePath() const { return ArchivePathOf(folder); }

  TempFolder scratch;
  std::filesystem::path folder = scratch.path() / "set";
  RecordingServices services;
  TextureIndex index;
};

}  // namespace sarkvane::testing
