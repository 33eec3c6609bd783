/*
 * Carries one replacement from the user's file to the written part, and turns each way it can end
 * into a single ReplaceResult. ReplaceTexture checks the record number and builds a Replacer,
 * whose Run routes and loads the source, then either plans against the part read only for a dry
 * run, or takes the set's lock, rolls back a leftover journal, plans and writes. The source is
 * loaded before the lock is taken, and the plan is made only after the rollback. Questions go
 * through the WindowServices, but the closing message is only returned; ShowReplaceResult displays
 * it for callers that want a box.
 */
#include "import/replace_texture.h"

#include <exception>
#include <filesystem>
#include <string>

#include "common/file_io.h"
#include "common/machine_key.h"
#include "import/replacement_steps.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"

namespace sarkvane {
namespace {

// An end that says nothing: a question answered No, or one whose messages were shown already.
ReplaceResult Silent(ReplaceOutcome outcome) { return {outcome, {}, false, Icon::kNone}; }

// Serves one Run. The index, the path and the services are held by reference and must outlive it;
// the options are copied.
class Replacer {
 public:
  Replacer(TextureIndex& index, const std::filesystem::path& archivePath, std::int32_t recordNumber,
           WindowServices& services, const ReplaceOptions& options)
      : index_(index),
        archivePath_(archivePath),
        recordNumber_(recordNumber),
        services_(services),
        options_(options) {}

  ReplaceResult Run(const std::filesystem::path& sourcePath);

 private:
  // The outcome defaults to kFailed, so a caller that ends before anything is written for a reason
  // other than a failure has to pass kRefused itself.
  static ReplaceResult Error(const std::string& description,
                             ReplaceOutcome outcome = ReplaceOutcome::kFailed) {
    return {outcome, "Error: " + Sentence(description), false, Icon::kCritical};
  }
  static ReplaceResult Refused(const std::exception& why) {
    return Error(Sentence(why.what()) + " Nothing was written.", ReplaceOutcome::kRefused);
  }
  ReplaceResult DryRunReport(const LoadedSource& source, const Replacement* plan,
                             ReplaceOutcome outcome, const std::string& wouldAsk);

  TextureIndex& index_;
  const std::filesystem::path& archivePath_;
  std::int32_t recordNumber_;
  WindowServices& services_;
  ReplaceOptions options_;
};

// The gates run from cheap to costly, and WriteReplacement comes last: a return before it leaves
// the new picture unwritten, though a leftover journal may have been rolled back by then. The
// record is fetched outside the try block, so the number must already be known to be held.
ReplaceResult Replacer::Run(const std::filesystem::path& sourcePath) {
  const TextureRecord& record = index_.record(recordNumber_);
  try {
    // A file whose levels or format differ asks before anything else.
    bool encode = options_.encode;
    std::string wouldAsk;
    if (const SourceRoute route = RouteSource(record, sourcePath, encode);
        !route.question.empty()) {
      // The question is about the texture the record describes: a record that
      // no longer matches its part is refused first. A part that a crashed
      // replacement left half written is checked after its rollback instead.
      if (!std::filesystem::exists(ArchiveSetPaths(archivePath_).journal())) {
        CheckRecordAgainstPart(
            *OpenFile(ArchiveSetPaths(archivePath_).part(record.part), OpenMode::kRead), record,
            recordNumber_, archivePath_);
      }
      if (options_.dryRun) {
        wouldAsk = route.difference +
                   " The replacement asks first whether to build the texture's levels from the "
                   "file's top level.";
      } else if (services_.ShowMessage(route.question, Buttons::kYesNo, Icon::kNone) !=
                 Answer::kYes) {
        return Silent(ReplaceOutcome::kDeclined);
      }
      // Reached after a Yes and in a dry run alike, so a dry run loads the source encoded and
      // reports the sizes that a Yes would give.
      encode = true;
    }
    const LoadedSource source = LoadSource(record, sourcePath, encode);
    // Tested before the lock, so a file that cannot fit neither waits for other programs nor sets
    // off a rollback. There is no plan yet, hence the null passed to the dry run's report.
    if (source.tooLargeBy > 0) {
      if (options_.dryRun)
        return DryRunReport(source, nullptr, ReplaceOutcome::kTooLarge, wouldAsk);
      return {ReplaceOutcome::kTooLarge,
              "File is " + std::to_string(source.tooLargeBy) + " bytes too large.", false,
              Icon::kNone};
    }
    if (options_.dryRun) {
      // The same checks against the part, read only: nothing is locked or rolled back.
      const auto part = OpenFile(ArchiveSetPaths(archivePath_).part(record.part), OpenMode::kRead);
      const Replacement plan = PlanAgainstPart(*part, record, recordNumber_, archivePath_, source);
      return DryRunReport(source, &plan, ReplaceOutcome::kWouldReplace, wouldAsk);
    }

    // From here to the end, no other program writes into the set.
    const auto lock = LockArchiveSet(archivePath_);
    if (!lock) {
      // It says that nothing was written.
      return Error(ArchiveBusyMessage(archivePath_), ReplaceOutcome::kRefused);
    }
    // Comes before the rollback, so that a problem here leaves a leftover journal where it is.
    if (const std::string problem = MachineKeyProblem(); !problem.empty()) {
      return Error(Sentence(problem) + " Nothing was written.", ReplaceOutcome::kRefused);
    }
    // A replacement that crashed since this index was read left its journal.
    if (!RollBackAndReport(archivePath_, services_)) {
      return Error("The leftover journal could not be rolled back. Nothing was written.",
                   ReplaceOutcome::kRefused);
    }

    // Opened and planned only after the rollback, which can change the part's bytes: a plan made
    // earlier could start from the header of a half-written texture.
    const auto part = OpenPartForWriting(archivePath_, record.part);
    const Replacement plan = PlanAgainstPart(*part, record, recordNumber_, archivePath_, source);

    // With room for 1000 bytes and 900 in the source, the question says 100 bytes smaller; an
    // exact fit asks nothing. The lock stays held while the user decides, so the plan still
    // matches the part when the answer comes.
    if (source.dataSize < plan.room) {
      const Answer answer = services_.ShowMessage(
          "File is " + std::to_string(plan.room - source.dataSize) + " bytes smaller, continue?",
          Buttons::kYesNo, Icon::kNone);
      if (answer != Answer::kYes) return Silent(ReplaceOutcome::kDeclined);
    }
    std::vector<std::int32_t> touched;
    const std::string warning =
        WriteReplacement(index_, archivePath_, recordNumber_, *part, plan, &touched);
    // The write has been tried by now, so the warning goes out as it stands, without the words
    // that nothing was written.
    if (!warning.empty()) return Error(warning);
    // What an encoding could not keep, and other textures written over, follow
    // "Done." in the same message.
    std::string done(kReplaceDoneMessage);
    for (const std::string& note : {source.note, TouchedNote(touched)}) {
      if (!note.empty()) done += " " + note;
    }
    return {ReplaceOutcome::kDone, done, true, Icon::kNone};
  } catch (const Refusal& refusal) {
    // The handlers are tried in order, so the one for std::exception has to stay last or it would
    // take refusals and write failures too.
    return Refused(refusal);
  } catch (const WriteFailure& failure) {
    // Nothing is added here: the archive may have been written to, and only the failure's own text
    // can say what it holds now.
    return Error(failure.what());
  } catch (const std::exception& failure) {
    // This promises that nothing was written, so a failure after the first written byte must
    // arrive as a WriteFailure, never as another exception.
    return Error(Sentence(failure.what()) + " Nothing was written.");
  }
}

// "Dry run: nothing was written." and a line each for the source, what would be
// written and the room it would go into.
ReplaceResult Replacer::DryRunReport(const LoadedSource& source, const Replacement* plan,
                                     ReplaceOutcome outcome, const std::string& wouldAsk) {
  const TextureRecord& record = index_.record(recordNumber_);
  std::string text = std::string(kDryRunMessageStart) + " nothing was written.\n";
  if (!wouldAsk.empty()) text += wouldAsk + " After Yes:\n";
  text +=
      "Source: " + source.sourceText + (source.encoded ? ", encoded" : ", written as it is") + "\n";
  text += "Would write: ";
  // A source that is too large comes without a plan, so its report gives the byte count but no
  // format, size or levels.
  if (plan) {
    const ResourceHeader& header = plan->header;
    // The format bytes have no terminating zero, hence the explicit length of 4. A DDS format
    // prints bare, as DXT5, while DescribeFormat puts quotes round a printable one and gives any
    // other as a number.
    const std::string format = source.layout == SourceLayout::kTga ? "32-bit BGRA"
                               : source.layout == SourceLayout::kDds
                                   ? std::string(header.formatBytes().data(), 4)
                                   : DescribeFormat(header.formatBytes());
    // The mip byte holds levels minus one, so 9 prints as 10 mip levels.
    text += format + ", " + std::to_string(header.width()) + " x " +
            std::to_string(header.height()) + ", " + std::to_string(header.mipByte() + 1) +
            " mip levels, ";
  }
  text += std::to_string(source.dataSize) + " bytes of pixel data\n";
  // The plan's room is what Run compares with when it asks about a smaller file; the record's
  // capacity stands in when there is no plan.
  const std::int64_t capacity = plan ? plan->room : record.capacity;
  text += "Room: " + std::to_string(capacity) + " bytes: ";
  if (source.dataSize > capacity) {
    text += std::to_string(source.dataSize - capacity) + " bytes too large, it would be refused";
  } else if (source.dataSize < capacity) {
    text += std::to_string(capacity - source.dataSize) +
            " bytes to spare, the replacement would ask whether to continue";
  } else {
    text += "it fits exactly";
  }
  if (!source.note.empty()) text += "\n" + source.note;
  // Marked as a report even when the outcome is kTooLarge, unlike the same outcome of a real run.
  return {outcome, text, true, Icon::kNone};
}

}  // namespace

// Makes the same tests in the same order as LayoutFor, and the two must agree, or the prompt would
// ask for a kind that the checks then refuse. SHP has its own name here but shares the raw layout
// there.
std::string_view ReplaceSourceKind(const TextureRecord& record) {
  if (record.format == kFormatBgra32) return "TGA";
  if (record.format == kFormatShp) return "SHP";
  if (IsDxtFamily(record.type.view())) return "DDS";
  return "RAW";
}

ReplaceOutcome ShowReplaceResult(const ReplaceResult& result, WindowServices& services) {
  if (!result.message.empty()) services.ShowMessage(result.message, Buttons::kOk, result.icon);
  return result.outcome;
}

ReplaceResult ReplaceTexture(TextureIndex& index, const std::filesystem::path& archivePath,
                             std::int32_t recordNumber, const std::filesystem::path& sourcePath,
                             WindowServices& services, const ReplaceOptions& options) {
  if (!index.holds(recordNumber)) return Silent(ReplaceOutcome::kRefused);
  return Replacer(index, archivePath, recordNumber, services, options).Run(sourcePath);
}

}  // namespace sarkvane
