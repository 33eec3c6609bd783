/*
 * Checks which file names count as belonging to an archive set, judged against a set path that the
 * test never creates on disk.
 */
#include "export/export_target.h"

#include <gtest/gtest.h>

#include "index/archive_set.h"

namespace sarkvane {
namespace {

TEST(ExportTarget, NamesOfTheSetIgnoreCaseAndNeedThreeDigits) {
  const std::filesystem::path archivePath = ArchivePathOf("/games/set");
  struct Case {
    const char* name;
    bool ofTheSet;
  };
  // Part numbers need three digits or more, so .1234 matches while .00 and .0a0 do not, and
  // nothing may come before or after.
  for (const Case& c :
       {Case{"bigfile.000", true}, Case{"bigfile.003", true}, Case{"BIGFILE.001", true},
        Case{"BigFile.1234", true}, Case{"bigfile.cache", true}, Case{"BIGFILE.Cache", true},
        Case{"bigfile.journal", true}, Case{"bigfile.JOURNAL", true}, Case{"bigfile.00", false},
        Case{"bigfile.0a0", false}, Case{"bigfile.000.dds", false}, Case{"bigfile.cache~", false},
        Case{"xbigfile.000", false}, Case{"bigfile.", false}, Case{"bigfile", false},
        Case{"1.dds", false}, Case{"", false}}) {
    EXPECT_EQ(IsNameOfArchiveSetFile(archivePath, c.name), c.ofTheSet) << c.name;
  }
}

}  // namespace
}  // namespace sarkvane
