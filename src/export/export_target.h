// Exports read the archive set and never write to it: not to a part, the cache
// or the journal, whatever name or link leads there, and not to a name that
// would become one of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sarkvane {

// True when name is that of a file of the set at archivePath: its stem followed
// by three or more digits ("bigfile.000", "bigfile.1234"), the cache's or the
// journal's, compared ignoring ASCII case (the set may lie on a file system
// that does).
bool IsNameOfArchiveSetFile(const std::filesystem::path& archivePath, std::string_view name);

// Why target must not be written while the set at archivePath is read, or
// nothing when it may: target is the same file (device and inode, links
// followed) as a file of the set, or carries such a name in the set's folder
// (the folder compared by identity), whether or not that file exists.
std::optional<std::string> RefusalOfExportTarget(const std::filesystem::path& archivePath,
                                                 const std::filesystem::path& target);

// The half of RefusalOfExportTarget that holds whatever is at target: its name
// is that of a file of the set in the set's folder. Nothing is looked up for
// other names, so an export of a new file pays nothing for it; the other half
// is needed only where a file is to be replaced.
std::optional<std::string> RefusalOfExportName(const std::filesystem::path& archivePath,
                                               const std::filesystem::path& target);

}  // namespace sarkvane
