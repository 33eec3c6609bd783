// The originals reader and restore on any bytes found as the kept original of
// texture 1 of a small set: the restore is refused, with the part and the
// cache untouched, or it restores, and then the part has changed only inside
// the region the original names, which lies inside texture 1's room, and holds
// the original's bytes there. Reading the store for the changed textures never
// writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import/restore_original.h"
#include "index/originals_store.h"
#include "index/rollback_journal.h"
#include "state_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarkvane;
  using namespace sarkvane::fuzzing;
  ScratchSet& set = Scratch();
  set.PutBack();
  const Bytes original = FileOfInput(data, size, ArchiveSetPaths(set.archivePath()).part(0));
  const std::filesystem::path archive = set.archivePath();
  std::filesystem::create_directory(ArchiveSetPaths(archive).originals());
  WriteBytes(ArchiveSetPaths(archive).keptOriginal(1), original);

  TextureIndex index = set.index();
  std::vector<std::string> problems;
  try {
    ChangedTextures(index, archive, problems);
  } catch (const std::exception&) {
  }
  if (ReadBytes(ArchiveSetPaths(archive).part(0)) != set.part()) std::abort();

  std::optional<JournalEntry> entry;
  try {
    entry = ReadKeptOriginal(archive, 1);
  } catch (const std::exception&) {
  }
  QuietServices services;
  RestoreResult result;
  try {
    result = RestoreOriginal(index, archive, 1, services);
  } catch (const std::exception&) {
    std::abort();  // every outcome is a result
  }
  const Bytes part = ReadBytes(ArchiveSetPaths(archive).part(0));
  if (std::filesystem::exists(ArchiveSetPaths(archive).journal())) std::abort();
  if (result.outcome != RestoreOutcome::kRestored) {
    if (part != set.part() || ReadBytes(ArchiveSetPaths(archive).cache()) != set.cache())
      std::abort();
    return 0;
  }
  // Restored: the region the original names, and only it, holds its bytes,
  // and it lies within texture 1's room, which ends where the "PCD9" of
  // texture 2 begins.
  if (!entry) std::abort();
  const std::uint64_t offset = entry->regionOffset;
  const std::uint64_t length = entry->regionLength;
  if (offset > part.size() || length > part.size() - offset) std::abort();
  if (offset + length > ScratchSet::kSecondMagic) std::abort();
  RequireChangedOnlyWithin(set.part(), part, offset, length);
  for (std::uint64_t i = 0; i < length; ++i) {
    if (part[offset + i] != original[entry->oldBytesOffset + i]) std::abort();
  }
  return 0;
}
