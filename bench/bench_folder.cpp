/*
 * Adds up the space that static SpaceNeed objects announce, and gives each benchmark set a
 * numbered folder that is checked for room before creation and deleted with its object.
 */
#include "bench_folder.h"

#include <cstdio>
#include <stdexcept>

namespace sarkvane::bench {

namespace {

// A function-local static, so it is ready even when another source file's SpaceNeed is constructed
// first at start-up.
std::uint64_t& TotalNeed() {
  static std::uint64_t total = 0;
  return total;
}

std::filesystem::path& RunFolder() {
  static std::filesystem::path folder;
  return folder;
}

std::string Amount(std::uint64_t bytes) {
  char text[32];
  if (bytes < (std::uint64_t{1} << 30)) {
    // The shift rounds down: 25,600,000 bytes print as 24 MiB.
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  } else {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
  }
  return text;
}

}  // namespace

SpaceNeed::SpaceNeed(const char* /*what*/, std::uint64_t bytes) { TotalNeed() += bytes; }

std::uint64_t TotalSpaceNeeded() { return TotalNeed(); }

void RequireFreeSpace(const std::string& what, std::uint64_t bytes) {
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  const std::uint64_t available = std::filesystem::space(temporary).available;
  if (available >= bytes) return;
  throw std::runtime_error(what + " needs about " + Amount(bytes) + " of free space in " +
                           temporary.string() + ", which has " + Amount(available) +
                           "; set TMPDIR to a folder with more room");
}

void SetRunFolder(const std::filesystem::path& folder) { RunFolder() = folder; }

BenchFolder::BenchFolder(const std::string& name, std::uint64_t bytes) {
  // A throw here leaves no folder behind.
  RequireFreeSpace("the " + name + " benchmark", bytes);
  for (int n = 1;; ++n) {
    path_ = RunFolder() / (name + "-" + std::to_string(n));
    // False means the folder already exists, so a second live "export" set gets export-2.
    if (std::filesystem::create_directories(path_)) break;
  }
}

BenchFolder::~BenchFolder() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace sarkvane::bench
