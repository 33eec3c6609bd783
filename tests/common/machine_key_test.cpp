#include "common/machine_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sarkvane {
namespace {

using ::testing::HasSubstr;
using testing::ReadFileBytes;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::WriteFileBytes;

class MachineKeyTest : public ::testing::Test {
 protected:
  std::filesystem::path keyFolder() const { return folder_.path() / "config" / "sarkvane"; }
  std::filesystem::path keyFile() const { return keyFolder() / kMachineKeyFileName; }

  TempFolder folder_;
};

TEST_F(MachineKeyTest, AKeyIsMadeOnceAndReadAfterwards) {
  const MachineKey made = LoadOrMakeMachineKey(keyFolder());
  EXPECT_NE(made, MachineKey{});
  const Bytes stored = ReadFileBytes(keyFile());
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), made.begin(), made.end()));
  EXPECT_EQ(LoadOrMakeMachineKey(keyFolder()), made);
  // Nothing but the key is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyFolder()), {}), 1);
#if !defined(_WIN32)
  struct stat info {};
  ASSERT_EQ(::stat(keyFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(keyFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  // Another folder is another computer's key.
  EXPECT_NE(LoadOrMakeMachineKey(folder_.path() / "elsewhere"), made);
}

// Makers starting at once all end with the one key that was published
// first: a later one never replaces it, and reads it instead.
TEST_F(MachineKeyTest, MakersStartingAtOnceAgreeOnOneKey) {
  std::vector<MachineKey> keys(8);
  std::vector<std::thread> makers;
  for (MachineKey& key : keys) {
    makers.emplace_back([&] { key = LoadOrMakeMachineKey(keyFolder()); });
  }
  for (std::thread& maker : makers) maker.join();
  for (const MachineKey& key : keys) EXPECT_EQ(key, keys.front());
  EXPECT_EQ(LoadOrMakeMachineKey(keyFolder()), keys.front());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyFolder()), {}), 1);
}

// A key that is not a regular file of 32 bytes of the user's own is refused,
// with the file named, and left as it is.
TEST_F(MachineKeyTest, AKeyThatIsNotOursIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* why;
  };
  const std::filesystem::path elsewhere = folder_.path() / "planted.key";
  const Bytes planted(kMachineKeySize, std::byte{9});
  const Case cases[] = {
    {"a link", [&] { std::filesystem::create_symlink(elsewhere, keyFile()); },
     "it is a link, and a key is never read through one"},
    {"a dangling link",
     [&] {
       std::filesystem::remove(elsewhere);
       std::filesystem::create_symlink(elsewhere, keyFile());
     },
     "it is a link, and a key is never read through one"},
    {"too short", [&] { WriteFileBytes(keyFile(), Bytes(31, std::byte{1})); },
     "it is 31 bytes long, not 32"},
    {"too long", [&] { WriteFileBytes(keyFile(), Bytes(33, std::byte{1})); },
     "it is 33 bytes long, not 32"},
    {"a folder", [&] { std::filesystem::create_directory(keyFile()); }, "it is not a regular file"},
#if !defined(_WIN32)
    {"another user's",
     [&] {
       WriteFileBytes(keyFile(), planted);
       if (::chown(keyFile().c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
         GTEST_SKIP() << "only the superuser can give a file away";
       }
     },
     "it belongs to another user"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!kCanMakeSymbolicLinks && std::string_view(c.name).find("link") != std::string_view::npos)
      continue;
    std::filesystem::remove_all(keyFolder());
    std::filesystem::create_directories(keyFolder());
    WriteFileBytes(elsewhere, planted);
    c.plant();
    if (::testing::Test::IsSkipped()) return;
    try {
      LoadOrMakeMachineKey(keyFolder());
      ADD_FAILURE() << "the key was used";
    } catch (const FileError& error) {
      EXPECT_THAT(error.what(), StartsWith("Cannot use this computer's key " + keyFile().string() +
                                           ": " + c.why));
      EXPECT_THAT(error.what(), HasSubstr("nothing is written into an archive set without it"));
    }
    // Nothing was written through a link, nor made at its end.
    if (std::string_view(c.name) == "a dangling link") {
      EXPECT_FALSE(std::filesystem::exists(elsewhere));
    } else {
      EXPECT_EQ(ReadFileBytes(elsewhere), planted);
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(keyFile())));
  }
}

// With nowhere to keep a key, every use says so; a folder that can hold one
// gives it back.
TEST_F(MachineKeyTest, WithoutAFolderForTheKeyItsUsersAreTold) {
  WriteFileBytes(folder_.path() / "config", Bytes(3));  // a file where the folder would be
  UseMachineKeyFolder(keyFolder());
  EXPECT_THAT(MachineKeyProblem(),
              StartsWith("Cannot use this computer's key " + keyFile().string() + ": cannot "));
  EXPECT_THROW(MachineSeal({}), FileError);
  std::filesystem::remove(folder_.path() / "config");
  EXPECT_EQ(MachineKeyProblem(), "");
  UseMachineKeyFolder({});
}

}  // namespace
}  // namespace sarkvane
