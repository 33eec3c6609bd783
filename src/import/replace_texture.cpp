#include "import/replace_texture.h"

#include <exception>
#include <string>

#include "common/file_io.h"
#include "import/replacement_steps.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"

namespace sarkvane {
namespace {

class Replacer {
 public:
  Replacer(TextureIndex& index, const std::filesystem::path& archivePath,
           std::int32_t recordNumber, WindowServices& services)
      : index_(index),
        archivePath_(archivePath),
        recordNumber_(recordNumber),
        services_(services) {}

  ReplaceOutcome Run(const std::filesystem::path& sourcePath);

 private:
  ReplaceOutcome Error(const std::string& description) {
    services_.ShowMessage("Error: " + Sentence(description), Buttons::kOk, Icon::kCritical);
    return ReplaceOutcome::kFailed;
  }
  ReplaceOutcome Refused(const std::exception& why) {
    Error(Sentence(why.what()) + " Nothing was written.");
    return ReplaceOutcome::kRefused;
  }

  TextureIndex& index_;
  const std::filesystem::path& archivePath_;
  std::int32_t recordNumber_;
  WindowServices& services_;
};

ReplaceOutcome Replacer::Run(const std::filesystem::path& sourcePath) {
  const TextureRecord& record = index_.record(recordNumber_);
  try {
    const LoadedSource source = LoadSource(record, sourcePath);
    if (source.tooLargeBy > 0) {
      services_.ShowMessage("File is " + std::to_string(source.tooLargeBy) + " bytes too large.",
                            Buttons::kOk, Icon::kNone);
      return ReplaceOutcome::kTooLarge;
    }

    // From here to the end, no other program writes into the set.
    const auto lock = LockArchiveSet(archivePath_);
    if (!lock) {
      Error(ArchiveBusyMessage(archivePath_));  // it says that nothing was written
      return ReplaceOutcome::kRefused;
    }
    // A replacement that crashed since this index was read left its journal.
    if (!RollBackAndReport(archivePath_, services_)) return ReplaceOutcome::kRefused;

    const auto part = OpenFile(partPath(archivePath_, record.part), OpenMode::kReadWrite);
    const Replacement plan = PlanAgainstPart(*part, record, recordNumber_, archivePath_, source);

    if (const std::int64_t capacity = record.capacity; source.dataSize < capacity) {
      const Answer answer = services_.ShowMessage(
          "File is " + std::to_string(capacity - source.dataSize) + " bytes smaller, continue?",
          Buttons::kYesNo, Icon::kNone);
      if (answer != Answer::kYes) return ReplaceOutcome::kDeclined;
    }
    const std::string warning = WriteReplacement(index_, archivePath_, recordNumber_, *part, plan);
    if (!warning.empty()) return Error(warning);
    services_.ShowMessage(kReplaceDoneMessage, Buttons::kOk, Icon::kNone);
    return ReplaceOutcome::kDone;
  } catch (const Refusal& refusal) {
    return Refused(refusal);
  } catch (const WriteFailure& failure) {
    return Error(failure.what());
  } catch (const std::exception& failure) {
    return Error(Sentence(failure.what()) + " Nothing was written.");
  }
}

}  // namespace

std::string_view ReplaceSourceKind(const TextureRecord& record) {
  if (record.format == kFormatBgra32) return "TGA";
  if (record.format == kFormatShp) return "SHP";
  if (IsDxtFamily(record.type.view())) return "DDS";
  return "RAW";
}

ReplaceOutcome ReplaceTexture(TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, const std::filesystem::path& sourcePath,
                              WindowServices& services) {
  if (!index.holds(recordNumber)) return ReplaceOutcome::kRefused;
  return Replacer(index, archivePath, recordNumber, services).Run(sourcePath);
}

}  // namespace sarkvane
