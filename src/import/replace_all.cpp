/*
 * Writes a folder of pictures over the textures they belong to, or in a dry run tells what would
 * be written. ReplaceFromFolder matches files to textures, by manifest or by name, and a
 * FolderWriter takes the match through four steps: load every source, check each against its part,
 * write, and sum up. Each file travels as a Candidate whose accepted flag carries it from step to
 * step, while its report line takes the outcome. The questions to the user come before the first
 * write. In a real run the set's lock is held from the checks to the end.
 */
#include "import/replace_all.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "common/file_io.h"
#include "common/machine_key.h"
#include "common/utf8_path.h"
#include "import/pack_manifest.h"
#include "import/pack_match.h"
#include "import/replacement_steps.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "index/rollback_journal.h"

namespace sarkvane {
namespace {

constexpr const char* kStoppedBeforeWriting =
    "Stopped before the first write. Nothing was written.";

// A texture that one file is to replace, and how far it got.
struct Candidate {
  std::size_t line = 0;  // its line in the report
  std::int32_t recordNumber = 0;
  std::filesystem::path path;
  LoadedSource source;
  // Settled once in Load and used again by Reload, so the user is not asked twice.
  bool encode = false;  // decoded and encoded into the entry's layout
  std::string asks;     // in a dry run: the question the write would ask first
  // Good only while source.bytes are held. Made in the check, and made anew just before the write.
  Replacement plan;
  // Set by Load, cleared by Check and set again only when the check passes. Write takes no other
  // candidates.
  bool accepted = false;
  bool held = true;               // false: its bytes were let go after the checks
  std::uint64_t fingerprint = 0;  // of the bytes it was checked with, when not held
};

// FNV-1a over the bytes: a source read again must read the same.
std::uint64_t Fingerprint(ByteSpan bytes) {
  // Stands in for the bytes once they are let go: 8 bytes, however large the source. Each byte is
  // mixed in before a multiplication, so their order counts too.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::byte b : bytes) hash = (hash ^ static_cast<std::uint8_t>(b)) * 0x100000001b3u;
  return hash;
}

void Release(Candidate& candidate) {
  // Swapping with an empty buffer gives the memory back, which clear() need not do.
  // source.dataSize stays as it was: Write still reads it to foresee what a reload will add.
  Bytes().swap(candidate.source.bytes);
  candidate.plan = {};  // it pointed into them
}

// The regular files of the folder by name, hidden ones passed over. Throws FileError.
std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    throw FileError(Utf8Of(folder) + " is not a folder");
  }
  std::vector<std::string> names;
  // With an error_code the iterator does not throw on a failed read; the failure ends the loop and
  // is thrown after it, so a folder read in part gives no list.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code typeError;
    const std::string name = Utf8Of(it->path().filename());
    // A file whose type cannot be read counts as not regular and is passed over.
    if (name.starts_with('.') || !it->is_regular_file(typeError)) continue;
    names.push_back(name);
  }
  if (error) throw FileError("Cannot read " + Utf8Of(folder) + ": " + error.message());
  // A folder is listed in no fixed order; sorting gives the same report on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// Good for one Run: the report is moved out at its end, and the candidates and open parts are not
// reset.
class FolderWriter {
 public:
  FolderWriter(TextureIndex& index, const std::filesystem::path& archivePath, bool dryRun,
               bool encode, WindowServices& services, std::uint64_t holdAtMost)
      : index_(index),
        archivePath_(archivePath),
        dryRun_(dryRun),
        encode_(encode),
        services_(services),
        holdAtMost_(holdAtMost) {}

  FolderReport Run(FolderMatch match, const std::string& folderName);

 private:
  void Load(Candidate& candidate);
  bool Reload(Candidate& candidate);
  void Check(Candidate& candidate);
  void CheckAgainstPart(Candidate& candidate);
  void Write();
  RandomAccessFile& Part(std::int32_t number);
  void Say(std::size_t line, std::string text) { report_.lines[line].text = std::move(text); }
  void Summarize(const std::string& folder);

  TextureIndex& index_;
  const std::filesystem::path& archivePath_;
  bool dryRun_;
  bool encode_;
  WindowServices& services_;
  std::uint64_t holdAtMost_;
  std::uint64_t heldBytes_ = 0;
  FolderReport report_;
  bool everyLineATexture_ = false;
  std::vector<Candidate> candidates_;
  std::map<std::int32_t, std::unique_ptr<RandomAccessFile>> parts_;  // each opened once
};

FolderReport FolderWriter::Run(FolderMatch match, const std::string& folderName) {
  report_.lines = std::move(match.lines);
  everyLineATexture_ = match.everyLineATexture;
  for (const FolderLine& line : report_.lines) report_.heldAlready += line.heldAlready ? 1 : 0;
  // The list is complete before the first Load and does not grow afterwards. It must not, because
  // Write keeps pointers to its elements.
  for (MatchedFile& file : match.files) {
    Candidate candidate;
    candidate.line = file.line;
    candidate.recordNumber = file.recordNumber;
    candidate.path = std::move(file.path);
    candidates_.push_back(std::move(candidate));
  }
  // Reading and encoding the sources is the long part; the user may stop it,
  // which leaves the archive as it was: nothing is written before every source is in.
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    Load(candidates_[i]);
    services_.ShowProgress(i + 1, candidates_.size());
    if (!services_.Yield()) {
      report_.stopped = true;
      report_.summary = kStoppedBeforeWriting;
      return std::move(report_);
    }
  }

  std::unique_ptr<FileLock> lock;
  std::optional<std::string> cannotWrite;
  // A dry run takes no lock and rolls nothing back: it reads the set as it finds it.
  if (!dryRun_ && !candidates_.empty()) {
    // From the checks against the parts to the last write, no other program writes.
    try {
      lock = LockArchiveSet(archivePath_);
      if (!lock) cannotWrite = ArchiveBusyMessage(archivePath_);
      // A key problem counts only when the lock was obtained; otherwise the message that the set
      // is busy stands.
      if (const std::string problem = MachineKeyProblem(); lock && !problem.empty()) {
        cannotWrite = Sentence(problem) + " Nothing was written.";
      }
    } catch (const std::exception& error) {
      cannotWrite = Sentence(error.what()) + " Nothing was written.";
    }
    // Must come after the lock and before the checks. They read the parts, and would otherwise
    // judge bytes that an unfinished write left behind.
    if (!cannotWrite && !RollBackAndReport(archivePath_, services_)) {
      cannotWrite = "The leftover journal could not be rolled back. Nothing was written.";
    }
  }
  for (Candidate& candidate : candidates_) {
    // A candidate turned away while loading keeps its own message; only the accepted ones get the
    // common error.
    if (!candidate.accepted) continue;
    if (cannotWrite) {
      candidate.accepted = false;
      Say(candidate.line, "Error: " + *cannotWrite);
      continue;
    }
    Check(candidate);
  }
  // The lock is released when this function returns, so it covers the writes as well as the
  // checks.
  if (!dryRun_) Write();
  Summarize(folderName);
  return std::move(report_);
}

// The files of a folder matched to textures by name: 12.png goes to the texture listed as 12.dds.
FolderMatch MatchByName(const TextureIndex& index, const std::filesystem::path& inputFolder,
                        const std::vector<std::string>& names) {
  FolderMatch match;
  std::unordered_map<std::string, std::int32_t> textureOfStem;
  for (std::int32_t k = 1; k <= index.count(); ++k) {
    // emplace leaves an entry that is there already, so where two textures share a stem the lower
    // number gets the file.
    textureOfStem.emplace(NameStem(index.record(k).name.trimmed()), k);
  }
  std::map<std::int32_t, std::vector<std::string>> filesOfTexture;
  std::vector<std::string> strays;
  for (const std::string& name : names) {
    const auto found = textureOfStem.find(NameStem(name));
    if (found == textureOfStem.end()) {
      strays.push_back(name);
    } else {
      filesOfTexture[found->second].push_back(name);
    }
  }
  for (const auto& [recordNumber, files] : filesOfTexture) {
    FolderLine line{files.front(), recordNumber, false, false, {}};
    // Two files for one texture, such as 12.png and 12.dds, rule each other out: one line names
    // both, and neither goes into match.files.
    if (files.size() > 1) {
      for (std::size_t i = 1; i < files.size(); ++i) line.files += ", " + files[i];
      line.text = std::to_string(files.size()) + " files name texture " +
                  std::to_string(recordNumber) + "; keep one of them. Not written.";
    } else {
      match.files.push_back({match.lines.size(), recordNumber, inputFolder / files.front()});
    }
    match.lines.push_back(std::move(line));
  }
  for (const std::string& name : strays) {
    // Number 0 marks a line without a texture. Summarize leaves it out of the total unless
    // everyLineATexture is set.
    match.lines.push_back({name, 0, false, false,
                           "No texture in the list is named " + NameStem(name) + ". Not written."});
  }
  return match;
}

// Decides how the source is to be read, reads it and accepts it. An error ends on the candidate's
// own line, so one bad file does not keep the others from being loaded.
void FolderWriter::Load(Candidate& candidate) {
  try {
    const TextureRecord& record = index_.record(candidate.recordNumber);
    candidate.encode = encode_;
    if (const SourceRoute route = RouteSource(record, candidate.path, encode_);
        !route.question.empty()) {
      const std::string& files = report_.lines[candidate.line].files;
      // A dry run asks nothing: it notes the difference for its report and goes on as if the
      // answer were Yes.
      if (dryRun_) candidate.asks = route.difference;
      if (!dryRun_ && services_.ShowMessage(files + ": " + route.question, Buttons::kYesNo,
                                            Icon::kNone) != Answer::kYes) {
        Say(candidate.line, route.difference + " The answer was No. Not written.");
        return;
      }
      candidate.encode = true;
    }
    candidate.source = LoadSource(record, candidate.path, candidate.encode);
    if (candidate.source.tooLargeBy > 0) {
      Say(candidate.line,
          "File is " + std::to_string(candidate.source.tooLargeBy) + " bytes too large.");
      return;
    }
    candidate.accepted = true;
    const std::uint64_t size = candidate.source.bytes.size();
    // With holdAtMost 100 and sources of 60, 50 and 30 bytes, the first is held, the second would
    // make 110 and is let go, and the third is held at 90. A source let go adds nothing to the
    // sum.
    if (heldBytes_ + size > holdAtMost_) {
      candidate.held = false;
      candidate.fingerprint = Fingerprint(candidate.source.bytes);
      Release(candidate);
    } else {
      heldBytes_ += size;
    }
  } catch (const std::exception& error) {
    Say(candidate.line, "Error: " + Sentence(error.what()) + " Not written.");
  }
}

bool FolderWriter::Reload(Candidate& candidate) {
  try {
    // The fingerprint was taken of the bytes as loaded, after any encoding, so an encoded source
    // passes only if encoding it again gives the same bytes.
    candidate.source =
        LoadSource(index_.record(candidate.recordNumber), candidate.path, candidate.encode);
    if (candidate.source.tooLargeBy == 0 &&
        Fingerprint(candidate.source.bytes) == candidate.fingerprint) {
      // The bytes are held again from here on, and it is for the caller to Release them.
      return true;
    }
    Release(candidate);
    Say(candidate.line,
        "Error: " + Utf8Of(candidate.path) + " changed since it was checked. Not written.");
  } catch (const std::exception& error) {
    Say(candidate.line, "Error: " + Sentence(error.what()) + " Not written.");
  }
  return false;
}

// One handle for each part serves both the checks and the writes, so a real run opens it for
// writing already at the check.
RandomAccessFile& FolderWriter::Part(std::int32_t number) {
  auto& part = parts_[number];
  if (!part) {
    part = dryRun_ ? OpenFile(ArchiveSetPaths(archivePath_).part(number), OpenMode::kRead)
                   : OpenPartForWriting(archivePath_, number);
  }
  return *part;
}

void FolderWriter::Check(Candidate& candidate) {
  // Every early return thus leaves the candidate out; only CheckAgainstPart lets it in again.
  candidate.accepted = false;
  if (!candidate.held && !Reload(candidate)) return;
  CheckAgainstPart(candidate);
  if (!candidate.held) Release(candidate);
}

void FolderWriter::CheckAgainstPart(Candidate& candidate) {
  const TextureRecord& record = index_.record(candidate.recordNumber);
  try {
    candidate.plan = PlanAgainstPart(Part(record.part), record, candidate.recordNumber,
                                     archivePath_, candidate.source);
  } catch (const std::exception& error) {
    Say(candidate.line, "Error: " + Sentence(error.what()) + " Not written.");
    return;
  }
  // Room for 1000 bytes and a source of 900 give 100, and a real run asks before it goes on. An
  // exact fit gives 0 and passes without a question.
  const std::int64_t smallerBy = candidate.plan.room - candidate.source.dataSize;
  const std::string smaller = "File is " + std::to_string(smallerBy) + " bytes smaller";
  if (dryRun_) {
    Say(candidate.line,
        (smallerBy > 0 ? "Would be written (" + smaller + ")." : std::string("Would be written.")) +
            (candidate.asks.empty() ? ""
                                    : " " + candidate.asks +
                                          " It asks first whether to build the texture's levels "
                                          "from the file's top level."));
  } else if (smallerBy > 0 && services_.ShowMessage(report_.lines[candidate.line].files + ": " +
                                                        smaller + ", continue?",
                                                    Buttons::kYesNo, Icon::kNone) != Answer::kYes) {
    Say(candidate.line, smaller + "; the answer was No. Not written.");
    return;
  }
  candidate.accepted = true;
  // In a dry run the flag means "would be written"; Summarize counts it the same way.
  if (dryRun_) report_.lines[candidate.line].written = true;
}

// The bytes of a part a texture's write may reach or depend on: its magic,
// header and room. Two textures of a pack whose reaches meet are written in
// separate commits, the later one checked against the part as the earlier left it.
struct Reach {
  std::int32_t part = 0;
  std::uint64_t begin = 0, end = 0;
  // The ends are exclusive: 100 to 200 and 200 to 300 only touch and do not meet, while 100 to 201
  // and 200 to 300 do.
  bool Meets(const Reach& other) const {
    return part == other.part && begin < other.end && other.begin < end;
  }
};
Reach ReachOf(const TextureRecord& record, std::uint64_t pixelBytes) {
  const std::uint64_t header = HeaderOffset(record.headerPos);
  // The larger of the new pixel data and the texture's capacity counts: 500 new bytes over a
  // capacity of 800 reach 800. A negative capacity counts as 0.
  const std::uint64_t room =
      std::max<std::uint64_t>(pixelBytes, static_cast<std::uint64_t>(std::max(0, record.capacity)));
  // The subtraction stops at 0, so a header closer to the start of the part than the magic is long
  // does not wrap round to a huge offset.
  return {record.part, header - std::min<std::uint64_t>(header, kResourceMagic.size()),
          header + kResourceHeaderSize + room};
}

// Gathers candidates into a pack and commits each pack as one. A pack is closed when the next
// reload would pass the bound, when a new texture's reach meets one already waiting, or when the
// candidates run out.
void FolderWriter::Write() {
  std::optional<std::string> stopped;
  // The textures checked and with their originals kept, waiting for their
  // commit, and the bytes read again for them.
  std::vector<Candidate*> pack;
  std::vector<std::vector<std::int32_t>> touched;
  std::vector<Reach> reaches;
  std::uint64_t reloadedBytes = 0;
  // The originals kept for the pack, made durable together by its commit. The
  // set's folder holds the store, and is there already.
  DurableBatch originals(ArchiveSetPaths(archivePath_).folder());
  const auto commit = [&] {
    if (pack.empty()) return;
    std::vector<PackedReplacement> writes;
    writes.reserve(pack.size());
    for (Candidate* candidate : pack) {
      // The plans point into the bytes of their sources, so every source of the pack must stay
      // held until CommitReplacements returns.
      writes.push_back({candidate->recordNumber, &Part(index_.record(candidate->recordNumber).part),
                        &candidate->plan});
    }
    const Result<Committed> written = CommitReplacements(index_, archivePath_, writes, &originals);
    std::optional<std::string> failure;
    if (!written) {
      // A disk that refuses one write refuses the next: the others wait for another try.
      failure = Sentence(written.failure());
      stopped = report_.lines[pack.front()->line].files;
    }
    // A commit has one outcome for the whole pack: a failure goes on every line of it, whichever
    // texture caused it.
    for (std::size_t i = 0; i < pack.size(); ++i) {
      Candidate& candidate = *pack[i];
      if (failure) {
        Say(candidate.line, "Error: " + *failure);
      } else {
        report_.lines[candidate.line].written = true;
        ++report_.written;
        const std::string note = TouchedNote(touched[i]);
        // A commit can succeed and still bring a note. The texture then counts as written, and the
        // note is passed on to the user.
        const std::string& warning = written->note;
        Say(candidate.line, (warning.empty() ? "Done." : "Done, but " + warning) +
                                (note.empty() ? "" : " " + note));
      }
      if (!candidate.held) Release(candidate);
    }
    // pack, touched and reaches run in step, index for index, so they must be cleared together.
    pack.clear();
    touched.clear();
    reaches.clear();
    reloadedBytes = 0;
  };
  for (Candidate& candidate : candidates_) {
    if (!candidate.accepted) continue;
    if (stopped) {
      Say(candidate.line, "Not written: the writes stopped at the error of " + *stopped + ".");
      continue;
    }
    const TextureRecord& record = index_.record(candidate.recordNumber);
    // Sources let go after their checks are held again only up to the bound.
    if (!candidate.held && reloadedBytes > 0 &&
        reloadedBytes + candidate.source.dataSize > holdAtMost_) {
      // With a bound of 100, 70 bytes reloaded and 40 to come, the waiting pack goes out first.
      // The test for more than 0 is there for a source larger than the bound itself: with nothing
      // else reloaded, it needs no commit before it.
      commit();
    }
    if (!candidate.held && !Reload(candidate)) continue;
    if (!candidate.held) reloadedBytes += candidate.source.bytes.size();
    const Reach reach = ReachOf(record, static_cast<std::uint64_t>(candidate.source.dataSize));
    if (std::any_of(reaches.begin(), reaches.end(),
                    [&](const Reach& other) { return other.Meets(reach); })) {
      // The waiting writes are not in the part yet, so a check made now would read bytes they are
      // about to change.
      commit();
      if (stopped) {
        // commit tells of a failure only through stopped. This candidate is in no pack yet, so its
        // bytes and its line are dealt with here.
        if (!candidate.held) Release(candidate);
        Say(candidate.line, "Not written: the writes stopped at the error of " + *stopped + ".");
        continue;
      }
    }
    // Checked again against the part as the earlier commits of the pack left
    // it: where textures overlap, an earlier one may have written over this
    // one's header.
    std::vector<std::int32_t> others;
    std::optional<std::string> failure;  // the writes stop at it
    try {
      candidate.plan = PlanAgainstPart(Part(record.part), record, candidate.recordNumber,
                                       archivePath_, candidate.source);
      // Puts the originals into the batch before the pack is committed, because what a write
      // covers must be kept before the write is journaled. It works from the plan just made, so
      // the two calls cannot change places.
      Result<std::vector<std::int32_t>> kept =
          KeepOriginalsFor(index_, archivePath_, candidate.recordNumber, Part(record.part),
                           candidate.plan, &originals);
      if (kept) {
        others = std::move(kept).value();
      } else {
        failure = kept.failure();
      }
    } catch (const Refusal& refusal) {
      // A refusal concerns this texture alone, and the loop goes on with the next. Any other error
      // is taken as a failure of the files and sets stopped below.
      if (!candidate.held) Release(candidate);
      Say(candidate.line, "Error: " + Sentence(refusal.what()) + " Not written.");
      continue;
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (failure) {
      if (!candidate.held) Release(candidate);
      Say(candidate.line, "Error: " + Sentence(*failure));
      // Later candidates are turned away, but the pack gathered before this one is still committed
      // after the loop.
      stopped = report_.lines[candidate.line].files;
      continue;
    }
    pack.push_back(&candidate);
    touched.push_back(std::move(others));
    reaches.push_back(reach);
  }
  commit();
}

void FolderWriter::Summarize(const std::string& folder) {
  if (report_.lines.empty()) {
    report_.summary = "No file in " + folder + " to write back. Nothing was written.";
    return;
  }
  int ready = 0, textures = 0;
  std::string others;
  for (const FolderLine& line : report_.lines) {
    // For a pack with one file written, one held already and one unmatched, the summary says 1 of
    // 3, adds that 1 texture holds its picture already, and names the unmatched file as not
    // written. A stray file matched by name is named too, but not counted in the total.
    if (line.recordNumber != 0 || everyLineATexture_) ++textures;
    if (line.written) {
      ++ready;
    } else if (!line.heldAlready) {
      others += (others.empty() ? "" : ", ") + line.files;
    }
  }
  const std::string of = std::to_string(ready) + " of " + std::to_string(textures);
  report_.summary = dryRun_ ? of + " textures would be written; nothing was written (dry run)."
                            : "Replaced " + of + " textures.";
  if (report_.heldAlready > 0) {
    report_.summary += report_.heldAlready == 1 ? " 1 texture holds its picture already."
                                                : " " + std::to_string(report_.heldAlready) +
                                                      " textures hold their pictures already.";
  }
  if (!others.empty()) report_.summary += " Not written: " + others + ".";
  // Only a commit adds to report_.written, and a dry run makes none.
  if (dryRun_) report_.written = ready;
}

}  // namespace

FolderReport ReplaceMatched(TextureIndex& index, const std::filesystem::path& archivePath,
                            FolderMatch match, const std::string& folderName, bool dryRun,
                            WindowServices& services, std::uint64_t holdAtMost, bool encode) {
  return FolderWriter(index, archivePath, dryRun, encode, services, holdAtMost)
      .Run(std::move(match), folderName);
}

FolderReport ReplaceFromFolder(TextureIndex& index, const std::filesystem::path& archivePath,
                               const std::filesystem::path& inputFolder, bool dryRun,
                               WindowServices& services, std::uint64_t holdAtMost, bool encode) {
  std::optional<FolderMatch> match;
  FolderReport report;
  try {
    // The presence of a manifest decides the way of matching. One that is refused ends the run
    // with its error; the file names are not tried instead.
    if (RegularFileExists(inputFolder / kPackManifestName)) {
      match = MatchPack(index, archivePath, inputFolder, ReadManifest(inputFolder), services);
    } else {
      match = MatchByName(index, inputFolder, FileNames(inputFolder));
    }
  } catch (const std::exception& error) {
    report.summary = "Error: " + Sentence(error.what()) + " Nothing was written.";
    return report;
  }
  // Empty only when the match of a pack was stopped: matching by name does not yield.
  if (!match) {
    report.stopped = true;
    report.summary = kStoppedBeforeWriting;
    return report;
  }
  // Stands outside the try above, so an exception that ReplaceMatched lets through reaches the
  // caller.
  return ReplaceMatched(index, archivePath, std::move(*match), Utf8Of(inputFolder), dryRun,
                        services, holdAtMost, encode);
}

std::string FolderReportText(const FolderReport& report) {
  std::string text;
  for (const FolderLine& line : report.lines) text += line.files + ": " + line.text + "\n";
  return text + report.summary + "\n";
}

}  // namespace sarkvane
