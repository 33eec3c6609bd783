// This computer's key: 32 random bytes in the user's own configuration folder
// (sarkvane/machine.key), readable by the user alone. The files the program
// later trusts to write into an archive set (journals, kept originals and
// their states) carry an HMAC under it, so that a file another computer, a
// downloaded folder or a hand made one cannot pass as ours.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/sha256.h"

namespace sarkvane {

inline constexpr std::size_t kMachineKeySize = 32;
using MachineKey = std::array<std::byte, kMachineKeySize>;
inline constexpr std::string_view kMachineKeyFolderName = "sarkvane";
inline constexpr std::string_view kMachineKeyFileName = "machine.key";

// The folder the key lives in: the user's configuration folder's "sarkvane",
// or the one UseMachineKeyFolder set. Throws FileError when the user has none.
std::filesystem::path MachineKeyFolder();

// The key in folder, made when there is none: written to a temporary file
// and published without replacing anything, so that two processes starting
// at once end with the same key. The file must be a regular file of 32 bytes
// owned by the user, never a link. Throws FileError naming the file and why.
MachineKey LoadOrMakeMachineKey(const std::filesystem::path& folder);

// The key of MachineKeyFolder, read or made once per folder and process.
// Throws as LoadOrMakeMachineKey.
MachineKey ThisMachineKey();

// Empty when this computer's key can be used (read or made now); otherwise
// why not, naming the file: what writes into an archive set asks first.
std::string MachineKeyProblem();

// Points MachineKeyFolder at another folder (a test's, a fuzz run's: another
// computer's key); an empty path goes back to the user's own.
void UseMachineKeyFolder(const std::filesystem::path& folder);

// The HMAC-SHA-256 of data under this computer's key.
Sha256Digest MachineSeal(ByteSpan data);

}  // namespace sarkvane
