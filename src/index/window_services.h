// How the core reaches the user. The window implements these with Qt, the
// command-line tool for a terminal, and the tests with a recorder. Core code
// never includes a toolkit header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sarkvane {

class TextureIndex;

// The labels that operations write to. Texts may hold CR LF ("\r\n") line breaks.
enum class Label { kLabel1, kLabel2, kLabel3, kLabel5 };

enum class Buttons { kOk, kYesNo };  // with Yes and No, Yes is the default
enum class Icon { kNone, kCritical };
enum class Answer { kOk, kYes, kNo };

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // The index an operation was given has been replaced: from now on it describes
  // the archive set at archivePath, and List1 shows the records it holds (none
  // yet when a scan begins). The index is the caller's own, passed for observers
  // that keep no reference to it.
  virtual void IndexReplaced(const TextureIndex& index,
                             const std::filesystem::path& archivePath) = 0;
  // Records first to last have been added to that index; List1 grows by them.
  // Announced before every yield, so that each record is listed as it is found.
  virtual void RecordsAppended(const TextureIndex& index, std::int32_t first,
                               std::int32_t last) = 0;

  virtual void SetLabel(Label label, std::string_view text) = 0;
  // How much of a long operation's whole work is done: done of total units
  // (bytes of a scan, records of a batch, files written back), beside the labels.
  virtual void ShowProgress(std::uint64_t done, std::uint64_t total) {
    static_cast<void>(done);
    static_cast<void>(total);
  }
  virtual void SetInfoText(std::string_view text) = 0;

  // The busy pointer over the whole application, or the normal one.
  virtual void SetBusyCursor(bool busy) = 0;

  // Lets every pending window event run to its end before returning. False
  // when the program is ending or the user cancelled the operation: it then
  // stops at once, keeping nothing half-made (no cache is saved, no partial
  // file stays).
  [[nodiscard]] virtual bool Yield() = 0;
  // Whether a command run during a Yield may replace the index or write to the
  // archive set, as the window's may. When not, an operation may read the
  // archive ahead of its yields.
  virtual bool YieldsMayChangeArchive() const { return true; }

  // Modal. An empty title means the application's title.
  virtual Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                             std::string_view title = {}) = 0;
};

// The three prompts. Each returns an empty path when the user cancels.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::filesystem::path BrowseForFolder(const std::filesystem::path& initialPath) = 0;
  virtual std::filesystem::path OpenFileOfType(std::string_view kind) = 0;
  virtual std::filesystem::path SaveDdsFileAs(std::string_view proposedName) = 0;
};

// Callers go on only with a result of more than minLength characters, as the
// prompts' callers always have (one for folders, two for the save prompt).
inline bool IsLongerThan(const std::filesystem::path& path, std::size_t minLength) {
  return path.native().size() > minLength;
}

}  // namespace sarkvane
