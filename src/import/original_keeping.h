// The originals a write into a part must keep and vouch for. Textures may
// overlap (a "PCD9" inside one texture's pixel data is found as another
// texture), so a write may reach other textures than its own. Before it is
// journaled, every texture whose bytes it reaches gets its original kept, as
// the set held it before any of our writes (the part, with the kept originals
// it overlaps laid over it), and every kept original it reaches records the
// state the write leaves. So whatever the order of replacements and
// restores, putting every original back gives the pristine parts back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/texture_record.h"

namespace sarkvane {

// A write about to go into a part: where it begins, and its new bytes in order.
struct PlannedWrite {
  std::int32_t part = 0;
  std::uint64_t offset = 0;
  std::vector<ByteSpan> pieces;

  std::uint64_t length() const;
};

// The textures of the index other than `writer` whose magic, header or pixel
// data (as far as their capacity) the write reaches, in record order.
std::vector<std::int32_t> TexturesTouched(const TextureIndex& index, std::int32_t writer,
                                          const PlannedWrite& write);

// For a caller that holds the write lock, before the write is journaled.
// Checks that the kept originals of `writer` and of every texture the write
// touches are ours, keeps those that are missing (when keeping: a
// replacement; a restore writes back bytes the set had, and keeps none), and
// records for each the state the write leaves. Throws Refusal (nothing
// written) for an original that is not ours, FileError when a file fails.
// Returns the touched textures. With a batch, what it writes is durable only
// once the batch is flushed, which must come before the write is journaled.
std::vector<std::int32_t> GuardOriginals(const TextureIndex& index,
                                         const std::filesystem::path& archivePath,
                                         RandomAccessFile& part, std::int32_t writer, bool keeping,
                                         const PlannedWrite& write, DurableBatch* batch = nullptr);

// "texture 2" or "textures 2, 3 and 5".
std::string NameTextures(const std::vector<std::int32_t>& numbers);

}  // namespace sarkvane
