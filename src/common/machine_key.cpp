/*
 * Finds, makes and caches the key that MachineSeal signs with. A seal goes through ThisMachineKey,
 * which asks MachineKeyFolder for the folder and calls LoadOrMakeMachineKey when the cache holds
 * no key for it. The mutex guards the chosen folder and the cached pair of key and folder.
 */
#include "common/machine_key.h"

#include <mutex>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "common/hmac.h"
#include "common/platform/file_platform.h"
#include "common/platform/key_platform.h"
#include "common/utf8_path.h"

namespace sarkvane {
namespace {

std::mutex keyMutex;
std::filesystem::path chosenFolder;  // empty: the user's own
std::filesystem::path loadedFolder;
std::optional<MachineKey> loadedKey;

constexpr std::string_view kCannotUse = "Cannot use this computer's key ";

[[noreturn]] void CannotUse(const std::string& key, const std::string& why) {
  throw FileError(std::string(kCannotUse) + key + ": " + why +
                  ". Journals and kept originals are signed with it, so nothing is written into "
                  "an archive set without it");
}

}  // namespace

std::filesystem::path MachineKeyFolder() {
  {
    const std::lock_guard<std::mutex> hold(keyMutex);
    if (!chosenFolder.empty()) return chosenFolder;
  }
  try {
    return platform::UserConfigFolder() / kMachineKeyFolderName;
  } catch (const FileError& error) {
    CannotUse(std::string(kMachineKeyFileName), error.what());
  }
}

MachineKey LoadOrMakeMachineKey(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kMachineKeyFileName;
  MachineKey key{};
  try {
    if (platform::ReadPrivateFile(file, key)) return key;
    platform::MakePrivateFolder(folder);
    MachineKey made{};
    platform::FillRandom(made);
    const std::filesystem::path temporary =
        folder / ("." + std::string(kMachineKeyFileName) + "." + platform::RandomSuffix() + ".tmp");
    // Only the process whose file was published may use the bytes it made; another drops its own
    // and reads the winner's.
    if (platform::PublishPrivateFile(temporary, file, made)) return made;
    // Another process published its key first: that one is the key.
    if (platform::ReadPrivateFile(file, key)) return key;
  } catch (const FileError& error) {
    CannotUse(Utf8Of(file), error.what());
  }
  // Reached when publishing found a file but the read after it found none. It stands outside the
  // try, so its message is not wrapped twice.
  CannotUse(Utf8Of(file), "it vanished while it was made");
}

MachineKey ThisMachineKey() {
  // Fetched before the lock, since MachineKeyFolder takes the same non-recursive mutex.
  const std::filesystem::path folder = MachineKeyFolder();
  const std::lock_guard<std::mutex> hold(keyMutex);
  if (!loadedKey || loadedFolder != folder) {
    // Loading under the lock lets one thread make the key while others wait. If it throws, the
    // cached key and folder stay as they were, so the next call tries again.
    loadedKey = LoadOrMakeMachineKey(folder);
    loadedFolder = folder;
  }
  return *loadedKey;
}

std::string MachineKeyProblem() {
  try {
    ThisMachineKey();
    return {};
  } catch (const FileError& error) {
    return error.what();
  }
}

void UseMachineKeyFolder(const std::filesystem::path& folder) {
  const std::lock_guard<std::mutex> hold(keyMutex);
  chosenFolder = folder;
}

Sha256Digest MachineSeal(ByteSpan data) {
  const MachineKey key = ThisMachineKey();
  return HmacSha256Of(key, data);
}

}  // namespace sarkvane
