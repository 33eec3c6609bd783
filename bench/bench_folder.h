// The benchmarks' files: every set a benchmark reads lives in a folder of its
// own inside the run's folder under the temporary folder, made only when the
// disk has room for what will be written into it. The run's folder goes
// however the run ends (bench_main.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sarkvane::bench {

// What a benchmark's folders take at the most, told once per source file at
// start-up, so that a whole run can say what it needs before it writes.
struct SpaceNeed {
  SpaceNeed(const char* what, std::uint64_t bytes);
};

// The room all SpaceNeeds together take.
std::uint64_t TotalSpaceNeeded();

// Throws std::runtime_error, saying what is needed and what is free, when the
// temporary folder has less than `bytes` free.
void RequireFreeSpace(const std::string& what, std::uint64_t bytes);

// The folder that holds every BenchFolder of this run; set once, before any is made.
void SetRunFolder(const std::filesystem::path& folder);

class BenchFolder {
 public:
  // A new folder named after `name` for `bytes` of files; throws when they
  // would not fit.
  BenchFolder(const std::string& name, std::uint64_t bytes);
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace sarkvane::bench
