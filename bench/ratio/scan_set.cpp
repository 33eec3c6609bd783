// The archive set of the whole-set scan benchmark, and the scan itself as a
// program of its own, so that it can be timed side by side with `dd`.
//   scan-set make FOLDER PARTS MIB   parts of MIB MiB of random bytes with a
//                                    resource every few KiB
//   scan-set scan FOLDER [THREADS]   scans the set (0 threads: one per core)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

#include "../silent_services.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/scanner.h"

namespace {

using namespace sarkvane;

int Make(const std::filesystem::path& folder, int parts, std::uint64_t mib) {
  constexpr std::size_t kBlock = std::size_t{4} << 20;
  constexpr std::size_t kSpacing = 5 * 1024 + 328;
  const std::string_view header("PCD9DXT1\x00\x08\x00\x00....\x40\x00\x40\x00\x00\x00\x00\x06", 24);
  std::filesystem::create_directories(folder);
  std::mt19937_64 random(20240611);
  std::vector<std::uint64_t> words(kBlock / 8);
  for (int p = 0; p < parts; ++p) {
    OutputFile out(ArchiveSetPaths(ArchivePathOf(folder)).part(p));
    for (std::uint64_t start = 0; start < (mib << 20); start += kBlock) {
      for (auto& word : words) word = random();
      auto* bytes = reinterpret_cast<char*>(words.data());
      for (std::uint64_t at = (start + kSpacing - 1) / kSpacing * kSpacing;
           at + header.size() <= start + kBlock; at += kSpacing) {
        std::memcpy(bytes + (at - start), header.data(), header.size());
      }
      out.Write(ByteSpan(reinterpret_cast<const std::byte*>(bytes), kBlock));
    }
    out.Commit();
  }
  return 0;
}

int Scan(const std::filesystem::path& folder, int threads) {
  TextureIndex index;
  bench::SilentServices services;
  ScanOptions options;
  options.threads = threads;
  const ScanResult result = ScanArchiveSet(ArchivePathOf(folder), index, services, options);
  std::printf("%d records\n", index.count());
  return result.complete() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
    return Make(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
  }
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "scan") == 0) {
    return Scan(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  }
  std::fprintf(stderr, "usage: scan-set make FOLDER PARTS MIB | scan-set scan FOLDER [THREADS]\n");
  return 2;
}
