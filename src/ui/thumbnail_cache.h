// The gallery's thumbnails: made by helpers of the worker pool (one per core
// the process may use) from copies of the records asked for, and kept in a cache bounded
// by the bytes of the images it holds. The newest request is made first, so
// that what the user looks at now comes before what scrolled past; requests
// beyond a few screens' worth drop the oldest. The cache lives on the window's
// thread; workers never touch the index or the cache, only their job.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "common/worker_pool.h"
#include "index/texture_record.h"

namespace sarkvane {

class ThumbnailCache : public QObject, private SharedWork {
  Q_OBJECT

 public:
  static constexpr std::uint64_t kDefaultBound = std::uint64_t{256} << 20;
  // Requests waiting beyond this many drop the oldest.
  static constexpr std::size_t kMostWaiting = 1024;

  struct Entry {
    QImage image;     // null when the texture has no thumbnail
    QString message;  // why not, for the placeholder
    std::uint64_t cost = 0;
    bool retry = false;  // not kept: made while another program changed the set
  };

  // side: the thumbnails' largest side in pixels; threads 0: one per core.
  ThumbnailCache(int side, std::uint64_t boundBytes = kDefaultBound, unsigned threads = 0,
                 QObject* parent = nullptr);
  ~ThumbnailCache() override;

  int side() const { return side_; }
  std::uint64_t bound() const { return bound_; }
  // The bytes of the entries kept: their images and their bookkeeping.
  std::uint64_t bytes() const { return bytes_; }
  std::size_t kept() const { return entries_.size(); }
  // Requests asked for and not yet stored or dropped.
  std::size_t pending() const;

  // The thumbnails of another set (or of none): everything kept or asked for is let go.
  void SetArchive(const std::filesystem::path& archivePath);
  // The kept entry of recordNumber, made the most recently used; null when none is kept.
  const Entry* Find(std::int32_t recordNumber);
  // Asks for recordNumber's thumbnail from a copy of its record, unless it is
  // kept or asked for already.
  void Request(std::int32_t recordNumber, const TextureRecord& record);
  // The texture changed: its thumbnail is made anew when next asked for.
  void Forget(std::int32_t recordNumber);

 signals:
  void made(std::int32_t recordNumber);
  // Every request was stored or dropped.
  void settled();

 private:
  struct Job {
    std::uint64_t generation;
    std::int32_t recordNumber;
    TextureRecord record;
    std::filesystem::path archivePath;
  };

  // Makes the thumbnails asked for until none is waiting.
  void Work() noexcept override;
  void Store(std::uint64_t generation, std::int32_t recordNumber, Entry entry);
  void Evict();

  const int side_;
  const std::uint64_t bound_;
  const unsigned mostWorkers_;

  // Window thread only.
  std::unordered_map<std::int32_t, std::pair<Entry, std::list<std::int32_t>::iterator>> entries_;
  std::list<std::int32_t> recency_;  // most recently used first
  std::uint64_t bytes_ = 0;
  std::filesystem::path archivePath_;
  std::unordered_set<std::int32_t> stale_;  // forgotten while being made

  // Shared with the workers.
  mutable std::mutex mutex_;
  std::deque<Job> waiting_;  // the newest at the back
  std::unordered_set<std::int32_t> pending_;
  std::uint64_t generation_ = 0;
  unsigned workersAsked_ = 0;  // at work, or asked of the pool and not yet come
  bool stopping_ = false;
};

}  // namespace sarkvane
