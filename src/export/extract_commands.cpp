#include "export/extract_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "common/cores.h"
#include "common/file_io.h"
#include "export/files_ahead.h"
#include "index/archive_set.h"
#include "index/resource_header.h"

namespace sarkvane {
namespace {

ExportResult ExportWith(ExportLayout layout, const TextureIndex& index,
                        const std::filesystem::path& archivePath, std::int32_t recordNumber,
                        const std::filesystem::path& target, PartFiles& parts) {
  return ExportAs(layout, index, archivePath, recordNumber, target, parts);
}

// The file of a batch for a record of that list name. A PNG takes the list
// name's stem: 1.dds becomes 1.png.
std::filesystem::path TargetIn(const std::filesystem::path& folder, ExportLayout layout,
                               std::string_view name) {
  std::filesystem::path file(std::string{name});
  if (layout == ExportLayout::kPng) file.replace_extension(".png");
  return folder / file;
}

// One record of a batch: its name checked, exported into the export folder, the
// outcome counted.
void ExportIntoFolder(ExportLayout layout, const TextureIndex& index,
                      const std::filesystem::path& archiveFolder, const BatchExportState& state,
                      std::int32_t recordNumber, PartFiles& parts, FilesAhead* ahead,
                      BatchSummary& summary) {
  const std::string_view name = index.record(recordNumber).name.trimmed();
  if (const auto refusal = RefusalOfFileName(name)) {
    summary.refusedNames.push_back({recordNumber, PrintableText(name), *refusal});
    return;
  }
  const std::filesystem::path archivePath = ArchivePathOf(archiveFolder);
  const std::filesystem::path target = TargetIn(state.exportFolder, layout, name);
  // A file made ahead for another folder (the folder changed during a yield) is dropped.
  std::unique_ptr<OutputFile> made = ahead ? ahead->Take(recordNumber, parts) : nullptr;
  if (made && made->path() != target) made.reset();
  const ExportResult result =
      made ? CommitExportFile(archivePath, *made)
           : ExportWith(layout, index, archivePath, recordNumber, target, parts);
  switch (result.status) {
    case ExportStatus::kWritten: ++summary.written; break;
    case ExportStatus::kNoConvertedForm:
      summary.noConvertedForm.push_back({recordNumber, PrintableText(name), result.message});
      break;
    case ExportStatus::kRefused:
      summary.refusedNames.push_back({recordNumber, PrintableText(name), result.message});
      break;
    case ExportStatus::kFailed:
      summary.failed.push_back({recordNumber, PrintableText(name), result.message});
      break;
  }
}

// Why no file can be written into folder now, or nothing when one can: a
// file of a few KiB is made there (a full disk refuses its bytes) and removed.
// It is not flushed: a batch whose records fail for their own reasons checks
// after each one, and must not wait for the disk each time.
std::optional<std::string> FolderRefusesFiles(const std::filesystem::path& folder) {
  try {
    OutputFile probe(folder / "sarkvane-write-check");
    probe.Write(Bytes(std::size_t{4096}));
    return std::nullopt;  // never committed: the file goes with the probe
  } catch (const std::exception& error) {
    return error.what();
  }
}

// How much a batch makes ahead of its turn: records and bytes held at once. A
// 2048 x 2048 picture counts 36 MiB while it is made, so that several are.
// Every record held may be a temporary file, and each of those stays
// registered for removal on a signal, with room left for the other writers;
// files without a name need no registration, only a descriptor each.
constexpr std::int32_t kLookAheadPerWorker = 4;
constexpr std::int32_t kMaxLookAhead = kPendingPathCapacity / 2;
constexpr std::int32_t kMaxUnnamedLookAhead = 256;
constexpr std::uint64_t kMaxBytesAhead = std::uint64_t{256} << 20;
// Pictures made into PNG files hold twice their picture while they are made,
// and more of them at once buy little: two of 2048 x 2048 at most, so that a
// batch of large ones stays within the memory of a program that makes one.
constexpr std::uint64_t kMaxPngBytesAhead = std::uint64_t{80} << 20;

// Copies shorter than this are written at their turn when their files have
// temporary names: for them the file's creation and rename cost more than the
// copy, and the folder's entries are changed one at a time whatever the
// number of threads. Measured with the export benchmark: 16 KiB copies gained
// nothing on workers, 64 KiB ones a little, 256 KiB ones twice. Unnamed
// files leave the folder's entries alone until their turn, and the workers
// then take everything else a file costs off the batch's own thread.
constexpr std::int64_t kMinCopyAhead = std::int64_t{64} << 10;

// Copies are bound by the file system's own locks, taken by the batch's
// thread putting each file in place as well: past a few workers they only
// contend for them. Measured with the export benchmark on 15 cores: three
// workers 1.26 times the plain copy, fourteen 2.25 times.
constexpr std::int32_t kMostCopyWorkers = 3;

bool PaysAhead(ExportLayout layout, const TextureRecord& record, bool unnamedFiles) {
  return unnamedFiles || layout == ExportLayout::kPng || record.length >= kMinCopyAhead;
}

// Short copies written at their turn share a stretch: the set's reading lock
// and the interrupts held off are taken once for up to kStretchRecords of
// them rather than once each. A stretch ends before any other record, before
// a yield during which a command may write to the set, and after
// kStretchRecords, so that an interrupt or a writer of another program waits
// for a few short files at most, never for a long one.
constexpr std::int32_t kStretchRecords = 64;

class Stretch {
 public:
  Stretch(PartFiles& parts, std::filesystem::path archivePath)
      : parts_(parts), archivePath_(std::move(archivePath)) {}
  ~Stretch() { End(); }
  Stretch(const Stretch&) = delete;
  Stretch& operator=(const Stretch&) = delete;

  // Before a record: whether it joins the stretch.
  void Before(bool shortCopy) {
    if (!shortCopy || records_ == kStretchRecords) End();
    if (!shortCopy) return;
    if (records_++ > 0) return;
    interrupts_.emplace();
    parts_.HoldReading(archivePath_);
  }
  void End() {
    parts_.ReleaseReading();
    interrupts_.reset();
    records_ = 0;
  }

 private:
  PartFiles& parts_;
  const std::filesystem::path archivePath_;
  std::optional<InterruptsHeldOff> interrupts_;
  std::int32_t records_ = 0;
};

// Workers for a batch, or none when it runs on the calling thread alone: with
// one core, or when a yield may change what the files are made of. Workers
// write the files too, which pays for copies as well as for pictures: writes
// into different files spread over the cores.
std::int32_t WorkersFor(const BatchExportState& state, const WindowServices& services) {
  if (services.YieldsMayChangeArchive()) return 0;
  const std::int32_t threads =
      state.threads > 0 ? state.threads : static_cast<std::int32_t>(UsableCores());
  // The batch's own thread has its part of the work: putting the files in place.
  return threads > 1 ? std::max(threads - 1, 1) : 0;
}

BatchSummary RunBatch(ExportLayout layout, const std::function<bool(const TextureRecord&)>& selects,
                      const TextureIndex& index, const std::filesystem::path& archiveFolder,
                      BatchExportState& state, Dialogs& dialogs, WindowServices& services) {
  BatchSummary summary;
  // The prompt proposes the folder of the batch before.
  state.exportFolder = dialogs.BrowseForFolder(state.exportFolder);
  if (IsLongerThan(state.exportFolder, 1)) {
    const std::int32_t n = index.count();
    PartFiles parts;  // one part stays open across records
    const bool yieldsMayWrite = services.YieldsMayChangeArchive();
    // Where the batch runs alone (its yields run no command), its files are
    // made in the export folder opened once for the batch (unnamed, or in a
    // scratch folder of the batch). The window's batches make none there:
    // what is in the export folder is then only ever whole files.
    std::optional<OutputFolder> batchFolder;
    if (!yieldsMayWrite) {
      batchFolder.emplace(state.exportFolder);
      parts.MakeFilesIn(&*batchFolder);
    }
    Stretch stretch(parts, ArchivePathOf(archiveFolder));
    // Files made ahead are only ever read from the archive as it stands: the
    // yields cannot change it. Each is put in place at its record's turn, so
    // the batch writes, reports and yields exactly as it does on one thread,
    // and a stop at a yield drops whatever was made beyond it.
    const std::int32_t workers = layout == ExportLayout::kPng
                                     ? WorkersFor(state, services)
                                     : std::min(WorkersFor(state, services), kMostCopyWorkers);
    // The workers start with the first record worth making ahead.
    std::optional<FilesAhead> ahead;
    std::int32_t offered = workers > 0 ? 0 : n;  // records up to this one offered or passed over
    const bool unnamed = batchFolder && batchFolder->writesUnnamed();
    for (std::int32_t i = 1; i <= n; ++i) {
      // A command run during the last yield may have replaced the index.
      if (!index.holds(i)) {
        summary.stoppedEarly = true;
        break;
      }
      while (offered < n && index.holds(offered + 1)) {
        const TextureRecord& next = index.record(offered + 1);
        if (selects(next) && PaysAhead(layout, next, unnamed) &&
            !RefusalOfFileName(next.name.trimmed())) {
          if (!ahead) {
            ahead.emplace(layout, ArchivePathOf(archiveFolder), workers,
                          unnamed ? kMaxUnnamedLookAhead
                                  : std::min(workers * kLookAheadPerWorker, kMaxLookAhead),
                          layout == ExportLayout::kPng ? kMaxPngBytesAhead : kMaxBytesAhead,
                          batchFolder ? &*batchFolder : nullptr);
          }
          if (ahead->Add(offered + 1, next,
                         TargetIn(state.exportFolder, layout, next.name.trimmed())) ==
              FilesAhead::Offer::kFull) {
            break;
          }
        }
        ++offered;
      }
      if (selects(index.record(i))) {
        // A name refused below names no file of the export folder.
        const TextureRecord& record = index.record(i);
        const std::string_view name = record.name.trimmed();
        // Short copies share a stretch, made here or ahead (when taken from
        // the workers' queue at their turn they are made through parts).
        stretch.Before(layout != ExportLayout::kPng && !PaysAhead(layout, record, false) &&
                       !RefusalOfFileName(name));
        const std::size_t failedBefore = summary.failed.size();
        ExportIntoFolder(layout, index, archiveFolder, state, i, parts, ahead ? &*ahead : nullptr,
                         summary);
        // A failure that is the folder's would repeat for every record that follows.
        if (summary.failed.size() > failedBefore) {
          summary.folderFailure = FolderRefusesFiles(state.exportFolder);
          if (summary.folderFailure) break;
        }
      }
      if (yieldsMayWrite) stretch.End();
      if (!services.Yield()) {
        summary.stopped = true;
        break;
      }
      const std::int32_t count = index.count();
      if (count > 0) {
        services.SetLabel(Label::kLabel5, ProgressText(i, count));
        services.ShowProgress(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(count));
      }
    }
  }
  services.SetLabel(Label::kLabel5, "");
  return summary;
}

}  // namespace

std::optional<ExportResult> Extract(const TextureIndex& index,
                                    const std::filesystem::path& archiveFolder,
                                    std::int32_t listPosition, Dialogs& dialogs,
                                    ExportLayout layout) {
  if (listPosition < 0 || listPosition >= index.count()) return std::nullopt;
  const std::int32_t recordNumber = listPosition + 1;
  const std::filesystem::path target =
      dialogs.SaveDdsFileAs(index.record(recordNumber).name.trimmed());
  if (!IsLongerThan(target, 2)) return std::nullopt;
  PartFiles parts;
  if (layout == ExportLayout::kConverted)
    layout = ExportLayoutForName(index.record(recordNumber), target);
  return ExportWith(layout, index, ArchivePathOf(archiveFolder), recordNumber, target, parts);
}

bool PassesFilter(std::int32_t mode, const TextureRecord& record) {
  const bool dxt = IsDxtFamily(record.type.view());
  switch (mode) {
    case extract_mode::kAll: return true;
    case extract_mode::kDds: return dxt;
    case extract_mode::kTga: return record.format == kFormatBgra32;
    case extract_mode::kShp: return record.format == kFormatShp;
    case extract_mode::kRaw:
      return !dxt && record.format != kFormatBgra32 && record.format != kFormatShp;
    default: return false;
  }
}

BatchSummary ExtractAll(std::int32_t mode, const TextureIndex& index,
                        const std::filesystem::path& archiveFolder, BatchExportState& state,
                        Dialogs& dialogs, WindowServices& services) {
  return RunBatch(
      ExportLayout::kConverted,
      [mode](const TextureRecord& record) { return PassesFilter(mode, record); }, index,
      archiveFolder, state, dialogs, services);
}

BatchSummary ExtractAllAsPng(std::int32_t mode, const TextureIndex& index,
                             const std::filesystem::path& archiveFolder, BatchExportState& state,
                             Dialogs& dialogs, WindowServices& services) {
  return RunBatch(
      ExportLayout::kPng,
      [mode](const TextureRecord& record) { return PassesFilter(mode, record); }, index,
      archiveFolder, state, dialogs, services);
}

BatchSummary ExtractAllAsRaw(const TextureIndex& index, const std::filesystem::path& archiveFolder,
                             BatchExportState& state, Dialogs& dialogs, WindowServices& services) {
  return RunBatch(
      ExportLayout::kRaw, [](const TextureRecord&) { return true; }, index, archiveFolder, state,
      dialogs, services);
}

std::string ProgressText(std::int32_t handled, std::int32_t count) {
  const double percent = 100.0 / count * handled;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(std::floor(percent + 0.5)));
  return std::string("Extracting\r\n ") + digits + "%";
}

std::optional<std::string> RefusalOfFileName(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name \"" + std::string(name) + "\" names a folder";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':') {
      return "the name \"" + PrintableText(name) + "\" holds the path character '" + c + "'";
    }
    if (byte < 0x20 || byte == 0x7F) {
      return "the name \"" + PrintableText(name) + "\" holds a control character";
    }
  }
  return std::nullopt;
}

}  // namespace sarkvane
