// A power cut, modelled on what the file layer changes. A killed process
// leaves the page cache to the system, which writes it out; a power cut loses
// whatever was not flushed. ChangeLog records every change the file layer makes
// inside one folder; ForEveryPowerCut then rebuilds, after each change of the
// log in turn, every state that the disk may hold when the power goes there:
// - a file's writes since its last flush each lost, kept, or kept only up to a
//   block boundary inside it (a torn write), in any combination;
// - each name of a folder that was created, renamed or removed since the
//   folder's last flush holding any of the files it named meanwhile;
// a flush of the whole file system (the watched folder lies on one) making
// every file's and every folder's changes so far durable.
// Each state is laid into the watched folder itself, its files rewritten in
// place so that they keep their identity, and handed to a check, which opens it
// as the program would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::testing {

// One change, with its paths relative to the folder the log watches.
struct LoggedChange {
  FileChange::Kind kind;
  std::filesystem::path path;
  std::filesystem::path to;
  std::uint64_t offset = 0;
  Bytes data;
};

// Records the file layer's changes inside root while it lives. Changes
// elsewhere (a source file read, a preview's scratch folder) are left out.
class ChangeLog {
 public:
  explicit ChangeLog(const std::filesystem::path& root) : root_(root.lexically_normal()) {
    active_ = this;
    SetFileChangeRecorder(Record);
  }
  ~ChangeLog() {
    SetFileChangeRecorder(nullptr);
    active_ = nullptr;
  }
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  std::vector<LoggedChange> changes() const {
    const std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  // Relative to root ("." for root itself); empty when outside it.
  std::filesystem::path Inside(const std::filesystem::path& path) const {
    std::filesystem::path relative = path.lexically_normal().lexically_relative(root_);
    if (relative.empty() || *relative.begin() == "..") return {};
    return relative;
  }

  static void Record(const FileChange& change) {
    ChangeLog& log = *active_;
    const std::filesystem::path path = log.Inside(change.path);
    const std::filesystem::path to = change.to ? log.Inside(*change.to) : std::filesystem::path();
    if (path.empty() && to.empty()) return;
    const std::lock_guard lock(log.mutex_);
    log.changes_.push_back(
        {change.kind, path, to, change.offset, Bytes(change.data.begin(), change.data.end())});
  }

  static inline ChangeLog* active_ = nullptr;
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<LoggedChange> changes_;
};

// The files and folders under a folder, by relative path.
struct FolderImage {
  std::map<std::filesystem::path, Bytes> files;
  std::set<std::filesystem::path> folders;

  static FolderImage Of(const std::filesystem::path& root) {
    FolderImage image;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::filesystem::path relative = entry.path().lexically_relative(root);
      if (entry.is_directory()) {
        image.folders.insert(relative);
      } else {
        image.files[relative] = ReadFileBytes(entry.path());
      }
    }
    return image;
  }

  // Makes root hold exactly this. A file that stays is rewritten in place, so
  // that it keeps its identity as it would through a power cut (a journal
  // names the identity of the part it was written for).
  void PutInto(const std::filesystem::path& root) const {
    std::vector<std::filesystem::path> gone;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const std::filesystem::path relative = it->path().lexically_relative(root);
      const bool stays =
          it->is_directory() ? folders.count(relative) > 0 : files.count(relative) > 0;
      if (stays) continue;
      gone.push_back(it->path());
      if (it->is_directory()) it.disable_recursion_pending();
    }
    for (const auto& path : gone) std::filesystem::remove_all(path);
    for (const auto& folder : folders) std::filesystem::create_directories(root / folder);
    for (const auto& [path, bytes] : files) WriteFileBytes(root / path, bytes);
  }
};

namespace power_cut_detail {

inline constexpr std::uint64_t kBlockSize = 512;

struct Node {
  enum Type { kAbsent, kFile, kFolder } type = kAbsent;
  int id = -1;
  bool operator==(const Node&) const = default;
};

struct PendingWrite {
  bool resize = false;
  std::uint64_t offset = 0;  // the new size for a resize
  Bytes data;
};

struct FileObject {
  std::string name;  // the first it had
  Bytes durable;
  Bytes current;
  std::vector<PendingWrite> pending;  // since the last flush
};

struct FolderObject {
  std::map<std::string, Node> current;
  // The values each name held since the folder's last flush, the durable one first.
  std::map<std::string, std::vector<Node>> history;
};

inline void Apply(Bytes& bytes, const PendingWrite& write, std::uint64_t keep) {
  if (write.resize) {
    bytes.resize(static_cast<std::size_t>(write.offset));
    return;
  }
  const auto end = static_cast<std::size_t>(write.offset + keep);
  if (bytes.size() < end) bytes.resize(end);
  std::copy_n(write.data.begin(), keep, bytes.begin() + static_cast<std::ptrdiff_t>(write.offset));
}

// How much of a write a cut may keep: all, nothing, or up to the first or the
// last block boundary strictly inside it.
inline std::vector<std::uint64_t> KeptLengths(const PendingWrite& write) {
  std::vector<std::uint64_t> lengths = {0, write.resize ? 1 : write.data.size()};
  if (write.resize) return lengths;
  const std::uint64_t end = write.offset + write.data.size();
  const std::uint64_t first = (write.offset / kBlockSize + 1) * kBlockSize;
  const std::uint64_t last = (end - 1) / kBlockSize * kBlockSize;
  if (first < end) lengths.push_back(first - write.offset);
  if (last > first) lengths.push_back(last - write.offset);
  return lengths;
}

// The disk as the changes so far left it, durable or not.
class Disk {
 public:
  explicit Disk(const FolderImage& image) {
    folders_.emplace_back();  // the root
    for (const auto& folder : image.folders) Set(folder, {Node::kFolder, NewFolder()}, true);
    for (const auto& [path, bytes] : image.files) {
      files_.push_back({path.generic_string(), bytes, bytes, {}});
      Set(path, {Node::kFile, static_cast<int>(files_.size()) - 1}, true);
    }
  }

  void Apply(const LoggedChange& change) {
    using Kind = FileChange::Kind;
    switch (change.kind) {
      case Kind::kCreate:
        files_.push_back({change.path.generic_string(), {}, {}, {}});
        Set(change.path, {Node::kFile, static_cast<int>(files_.size()) - 1});
        break;
      case Kind::kCreateFolder: Set(change.path, {Node::kFolder, NewFolder()}); break;
      case Kind::kWrite:
      case Kind::kResize: {
        FileObject& file = File(change.path);
        PendingWrite write{change.kind == Kind::kResize, change.offset, change.data};
        power_cut_detail::Apply(file.current, write, write.data.size());
        file.pending.push_back(std::move(write));
        break;
      }
      case Kind::kFlush: {
        FileObject& file = File(change.path);
        file.durable = file.current;
        file.pending.clear();
        break;
      }
      case Kind::kFlushFolder: {
        const Node folder = Find(change.path);
        if (folder.type == Node::kFolder) folders_[folder.id].history.clear();
        break;
      }
      case Kind::kFlushFileSystem:
        // The watched folder lies on one file system: everything pending is durable.
        for (FileObject& file : files_) {
          file.durable = file.current;
          file.pending.clear();
        }
        for (FolderObject& folder : folders_) folder.history.clear();
        break;
      case Kind::kRename: {
        const Node moved = Find(change.path);
        if (!change.path.empty()) Set(change.path, {});
        if (!change.to.empty()) Set(change.to, moved);
        break;
      }
      case Kind::kRemove: Set(change.path, {}); break;
    }
  }

  // The ways a cut may leave the disk: one per choice of every dimension.
  struct Dimension {
    int folder = -1;  // a folder's name...
    std::string name;
    int file = -1;  // ...or one pending write of a file
    std::size_t write = 0;
    std::size_t choices = 0;
    std::size_t current = 0;  // the choice that keeps what the program last did
    std::string what;
  };
  std::vector<Dimension> Dimensions() const {
    std::vector<Dimension> dimensions;
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      for (const auto& [name, values] : folders_[f].history) {
        if (values.size() > 1) {
          dimensions.push_back({static_cast<int>(f), name, -1, 0, values.size(), values.size() - 1,
                                "the name " + name});
        }
      }
    }
    for (std::size_t f = 0; f < files_.size(); ++f) {
      for (std::size_t w = 0; w < files_[f].pending.size(); ++w) {
        const PendingWrite& write = files_[f].pending[w];
        dimensions.push_back({-1,
                              {},
                              static_cast<int>(f),
                              w,
                              KeptLengths(write).size(),
                              1,
                              files_[f].name + "'s write of " + std::to_string(write.data.size()) +
                                  " bytes at " + std::to_string(write.offset)});
      }
    }
    return dimensions;
  }

  // The disk after a cut that takes choice[i] of every dimension i.
  FolderImage Cut(const std::vector<Dimension>& dimensions,
                  const std::vector<std::size_t>& choice) const {
    std::vector<std::map<std::string, Node>> names(folders_.size());
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      names[f] = folders_[f].current;
      for (const auto& [name, values] : folders_[f].history) names[f][name] = values.back();
    }
    std::vector<std::vector<std::uint64_t>> kept(files_.size());
    for (std::size_t f = 0; f < files_.size(); ++f) {
      for (const PendingWrite& write : files_[f].pending) kept[f].push_back(KeptLengths(write)[1]);
    }
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
      const Dimension& d = dimensions[i];
      if (d.folder >= 0) {
        names[d.folder][d.name] = folders_[d.folder].history.at(d.name)[choice[i]];
      } else {
        kept[d.file][d.write] = KeptLengths(files_[d.file].pending[d.write])[choice[i]];
      }
    }
    FolderImage image;
    Put(image, names, kept, 0, {});
    return image;
  }

 private:
  int NewFolder() {
    folders_.emplace_back();
    return static_cast<int>(folders_.size()) - 1;
  }

  Node Find(const std::filesystem::path& path) const {
    Node node{Node::kFolder, 0};
    for (const auto& part : path) {
      if (part == ".") continue;  // the watched folder itself
      if (node.type != Node::kFolder) return {};
      const auto& names = folders_[node.id].current;
      const auto found = names.find(part.string());
      if (found == names.end()) return {};
      node = found->second;
    }
    return node;
  }

  FileObject& File(const std::filesystem::path& path) {
    const Node node = Find(path);
    if (node.type != Node::kFile) throw std::logic_error("no file " + path.string());
    return files_[node.id];
  }

  // Names path's node; durable at once for the disk as it was found.
  void Set(const std::filesystem::path& path, Node node, bool durable = false) {
    const Node parent = Find(path.parent_path());
    if (parent.type != Node::kFolder) throw std::logic_error("no folder for " + path.string());
    FolderObject& folder = folders_[parent.id];
    const std::string name = path.filename().string();
    const auto was = folder.current.find(name);
    const Node old = was == folder.current.end() ? Node{} : was->second;
    if (node.type == Node::kAbsent) {
      folder.current.erase(name);
    } else {
      folder.current[name] = node;
    }
    if (durable) return;
    std::vector<Node>& values = folder.history[name];
    if (values.empty()) values.push_back(old);
    if (values.back() != node) values.push_back(node);
  }

  void Put(FolderImage& image, const std::vector<std::map<std::string, Node>>& names,
           const std::vector<std::vector<std::uint64_t>>& kept, int folder,
           const std::filesystem::path& at) const {
    for (const auto& [name, node] : names[folder]) {
      const std::filesystem::path path = at / name;
      if (node.type == Node::kFolder) {
        image.folders.insert(path);
        Put(image, names, kept, node.id, path);
      } else if (node.type == Node::kFile) {
        const FileObject& file = files_[node.id];
        Bytes bytes = file.durable;
        for (std::size_t w = 0; w < file.pending.size(); ++w) {
          if (kept[node.id][w] > 0)
            power_cut_detail::Apply(bytes, file.pending[w], kept[node.id][w]);
        }
        image.files[path] = std::move(bytes);
      }
    }
  }

  std::vector<FileObject> files_;
  std::vector<FolderObject> folders_;
};

inline std::uint64_t Fingerprint(const FolderImage& image) {
  std::uint64_t hash = 1469598103934665603ull;
  const auto add = [&](ByteSpan bytes) {
    for (const std::byte b : bytes) hash = (hash ^ static_cast<std::uint8_t>(b)) * 1099511628211ull;
  };
  for (const auto& folder : image.folders) add(AsBytes(folder.generic_string() + "/"));
  for (const auto& [path, bytes] : image.files) {
    add(AsBytes(path.generic_string() + "=" + std::to_string(bytes.size()) + ":"));
    add(bytes);
  }
  return hash;
}

inline std::string Describe(const LoggedChange& change) {
  using Kind = FileChange::Kind;
  const std::string path = change.path.generic_string();
  switch (change.kind) {
    case Kind::kCreate: return "create " + path;
    case Kind::kCreateFolder: return "create folder " + path;
    case Kind::kWrite:
      return "write " + std::to_string(change.data.size()) + " bytes at " +
             std::to_string(change.offset) + " of " + path;
    case Kind::kResize: return "resize " + path + " to " + std::to_string(change.offset);
    case Kind::kFlush: return "flush " + path;
    case Kind::kFlushFolder: return "flush folder " + (path.empty() ? "." : path);
    case Kind::kFlushFileSystem: return "flush the file system of " + path;
    case Kind::kRename: return "rename " + path + " to " + change.to.generic_string();
    case Kind::kRemove: return "remove " + path;
  }
  return {};
}

}  // namespace power_cut_detail

struct PowerCutCount {
  int cuts = 0;         // the places in the log where the power went
  long states = 0;      // the distinct states checked, over all cuts
  int sampledCuts = 0;  // cuts with more states than the bound, sampled
};

// For each cut after 0, 1, ... all changes of log over the folder that before
// held, puts every state the disk may be left in into that folder, into, and
// calls check(into) on it. Where a cut has more than maxStatesPerCut states,
// it takes the one where everything since the last flushes stayed, the one
// where all of it was lost, and the rest drawn at random (the same every run).
// A state met before is not checked again. Stops at the first state whose
// check fails, and names it in the failure.
inline PowerCutCount ForEveryPowerCut(
    const std::filesystem::path& into, const FolderImage& before,
    const std::vector<LoggedChange>& log,
    const std::function<void(const std::filesystem::path&)>& check,
    std::int64_t maxStatesPerCut = 256) {
  using namespace power_cut_detail;
  PowerCutCount count;
  std::set<std::uint64_t> seen;
  std::mt19937_64 random(29);
  Disk disk(before);
  for (std::size_t done = 0; done <= log.size(); ++done) {
    if (done > 0) disk.Apply(log[done - 1]);
    ++count.cuts;
    const auto dimensions = disk.Dimensions();
    std::int64_t total = 1;
    for (const auto& d : dimensions) {
      total = std::min<std::int64_t>(total * static_cast<std::int64_t>(d.choices), 1LL << 40);
    }
    const std::int64_t tried = std::min(total, maxStatesPerCut);
    if (tried < total) ++count.sampledCuts;
    for (std::int64_t k = 0; k < tried; ++k) {
      std::vector<std::size_t> choice(dimensions.size());
      std::int64_t number = k;
      for (std::size_t i = 0; i < dimensions.size(); ++i) {
        const auto choices = static_cast<std::int64_t>(dimensions[i].choices);
        if (tried == total) {
          choice[i] = static_cast<std::size_t>(number % choices);
          number /= choices;
        } else if (k == 0) {
          choice[i] = dimensions[i].current;
        } else if (k > 1) {
          choice[i] = static_cast<std::size_t>(random() % dimensions[i].choices);
        }
      }
      const FolderImage state = disk.Cut(dimensions, choice);
      if (!seen.insert(Fingerprint(state)).second) continue;
      ++count.states;
      state.PutInto(into);
      std::string what = "power cut after " + std::to_string(done) + " of " +
                         std::to_string(log.size()) + " changes";
      if (done > 0) what += " (the last: " + Describe(log[done - 1]) + ")";
      for (std::size_t i = 0; i < dimensions.size(); ++i) {
        if (choice[i] != dimensions[i].current) {
          what += "; " + dimensions[i].what + " took choice " + std::to_string(choice[i]);
        }
      }
      {
        SCOPED_TRACE(what);
        check(into);
      }
      if (::testing::Test::HasFailure()) return count;
    }
  }
  return count;
}

}  // namespace sarkvane::testing
