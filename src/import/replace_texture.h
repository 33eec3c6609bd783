// Writes a user's file back into the archive in place of one texture resource
// (the kinds of file are in replacement_plan.h), and the entry's record into
// the cache with it.
//
// This is the one operation that writes into the game's files. It holds the
// set's write lock throughout; checks the source, and the part against the
// record, before the first byte is written; keeps the old bytes and the old
// cache record in the rollback journal, flushed before the part is touched;
// and deletes the journal only once the part and the cache are flushed. A
// failure on the way writes the old bytes back from the journal; a crash leaves
// the journal for the next opening to roll back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

enum class ReplaceOutcome {
  kDone,          // rewritten, the record updated in the index and the cache, "Done." shown
  kTooLarge,      // the data does not fit the record's capacity: reported, nothing written
  kDeclined,      // the user answered No to the smaller-size question: nothing written
  kRefused,       // no such record (silently), or a source, a record or a set that cannot
                  // be written now (reported): nothing written
  kFailed,        // a file could not be read or written: reported, and so is what the
                  // archive holds now (as it was, unless the message says otherwise)
  kWouldReplace,  // a dry run found nothing against the replacement: what it would
                  // write reported, nothing written
};

struct ReplaceOptions {
  // Every check up to the first write, then a report of what would be written
  // (format, size, mip levels, the room) instead of the question and the write.
  bool dryRun = false;
  // Any picture the program reads is decoded and encoded into the entry's
  // layout with its levels, even a file already in that layout; a DDS file
  // whose levels or format differ is encoded without the question.
  bool encode = false;
};

inline constexpr std::string_view kReplaceDoneMessage = "Done.";
// The first words of a dry run's report.
inline constexpr std::string_view kDryRunMessageStart = "Dry run:";

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kFailed;
  // What the replacement says at its end; empty when it has nothing to say
  // (a question answered No, a record the index does not hold).
  std::string message;
  // The message is what the command did ("Done." and what follows it, a dry
  // run's report), not why it did not do it: the command line prints it on
  // stdout, every other message on stderr.
  bool isReport = false;
  // How a message box shows it: critical for an error.
  Icon icon = Icon::kNone;
};

// Shows the result's message, if any, in a message box: what the window does
// with it. Returns the outcome.
ReplaceOutcome ShowReplaceResult(const ReplaceResult& result, WindowServices& services);

// The kind of file REPLACE asks for: "TGA", "SHP", "DDS" or "RAW".
std::string_view ReplaceSourceKind(const TextureRecord& record);

// Replaces record recordNumber of the index from sourcePath (any file that
// LoadSource takes: a picture is encoded into the entry's layout first),
// rewrites the record in the cache (the whole cache when there is none, so that
// no capacity is lost) and says how it ended in its result's one message,
// "Done." included (followed by what an encoding could not keep; a
// rolled-back leftover journal found on the way is reported through services
// as it is found). A DDS file of block data whose mip levels or format differ
// from the texture's asks first whether to build the texture's levels from its
// top level (No writes nothing). A record number the index does not hold does
// nothing.
ReplaceResult ReplaceTexture(TextureIndex& index, const std::filesystem::path& archivePath,
                             std::int32_t recordNumber, const std::filesystem::path& sourcePath,
                             WindowServices& services, const ReplaceOptions& options = {});

}  // namespace sarkvane
