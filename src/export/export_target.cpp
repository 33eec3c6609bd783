/*
 * Decides whether an export may write to a path, answering with a refusal text or nothing. The
 * name test works on text alone; RefusalOfExportName adds a comparison of folder identities, and
 * RefusalOfExportTarget then looks for a set file that shares the target's identity. The cheap
 * checks come first, so the archive folder is listed only when the target already exists under an
 * unsuspicious name.
 */
#include "export/export_target.h"

#include <algorithm>
#include <system_error>

#include "common/file_io.h"
#include "common/utf8_path.h"
#include "index/archive_set.h"
#include "index/rollback_journal.h"

namespace sarkvane {
namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences beyond ASCII must match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string Refusal(const std::filesystem::path& target, std::string_view what) {
  return Utf8Of(target) + " " + std::string(what) + "; exports never write to it";
}

}  // namespace

bool IsNameOfArchiveSetFile(const std::filesystem::path& archivePath, std::string_view name) {
  const ArchiveSetPaths set(archivePath);
  for (const auto& file : {set.cache(), set.journal()}) {
    if (EqualIgnoringAsciiCase(name, Utf8Of(file.filename()))) return true;
  }
  const std::string stemAndDot = Utf8Of(archivePath.stem()) + ".";
  // For the stem "bigfile" the prefix takes 8 characters, so "bigfile.00" (10) fails and
  // "bigfile.000" (11) goes on. This also keeps the digit test below from passing on an empty
  // rest.
  if (name.size() < stemAndDot.size() + 3) return false;
  if (!EqualIgnoringAsciiCase(name.substr(0, stemAndDot.size()), stemAndDot)) return false;
  return std::ranges::all_of(name.substr(stemAndDot.size()),
                             [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> RefusalOfExportName(const std::filesystem::path& archivePath,
                                               const std::filesystem::path& target) {
  // "SET/bigfile.009/" and "SET/bigfile.009/." name what "SET/bigfile.009" does.
  std::filesystem::path named = target;
  // The parent checks end the loop at a root, which is its own parent, and at a bare ".", which
  // has none.
  while ((named.filename().empty() || named.filename() == ".") && named.parent_path() != named &&
         named.has_parent_path()) {
    named = named.parent_path();
  }
  if (IsNameOfArchiveSetFile(archivePath, Utf8Of(named.filename()))) {
    const std::optional<FileIdentity> folder = IdentityOf(FolderOf(named));
    // Without the first test, two folders that both lack an identity would compare equal.
    if (folder && folder == IdentityOf(FolderOf(archivePath))) {
      return Refusal(target, IdentityOf(named) ? "is a file of the archive set"
                                               : "is named as a file of the archive set");
    }
  }
  return std::nullopt;
}

std::optional<std::string> RefusalOfExportTarget(const std::filesystem::path& archivePath,
                                                 const std::filesystem::path& target) {
  const std::filesystem::path archiveFolder = FolderOf(archivePath);
  if (auto refusal = RefusalOfExportName(archivePath, target)) return refusal;

  // A link or another name for a file of the set: only an existing target can be one.
  const std::optional<FileIdentity> targetIdentity = IdentityOf(target);
  if (!targetIdentity) return std::nullopt;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(archiveFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    // The name is compared first, so identities are looked up only for files of the set.
    if (IsNameOfArchiveSetFile(archivePath, Utf8Of(entry->path().filename())) &&
        IdentityOf(entry->path()) == targetIdentity) {
      return Refusal(target, "is the archive set's " + Utf8Of(entry->path().filename()) +
                                 " under another name");
    }
  }
  // A listing that broke off proves nothing about the entries not reached, so the target is
  // refused while the folder exists.
  if (error && IdentityOf(archiveFolder)) {
    return Refusal(target, "may be a file of the archive set (its folder " + Utf8Of(archiveFolder) +
                               " cannot be listed: " + error.message() + ")");
  }
  return std::nullopt;  // no folder, no set to protect
}

}  // namespace sarkvane
