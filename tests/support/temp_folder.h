// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. Each instance has a name of its own (process id,
// a random part and a serial), so tests that ctest runs side by side in several
// processes never share one.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace sarkvane::testing {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<std::uint32_t> serial{0};
    std::random_device random;
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    // create_directory says false when the name exists: then draw another.
    do {
      path_ = parent / ("sarkvane-test-" + std::to_string(ProcessId()) + "-" +
                        std::to_string(random()) + "-" + std::to_string(serial++));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempFolder() {
    // Tests take write permission away to provoke failures; give it back
    // everywhere first, or the removal would fail.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto entry = std::filesystem::recursive_directory_iterator(path_, ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
      if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
        std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Creates the folder `name` inside this one and returns its path.
  std::filesystem::path Subfolder(const std::filesystem::path& name) const {
    std::filesystem::create_directories(path_ / name);
    return path_ / name;
  }

 private:
  static long ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
  }

  std::filesystem::path path_;
};

}  // namespace sarkvane::testing
