// The min/max overview of a soundfile: what the waveform view draws when a pixel stands for many
// frames, so that a file of hours is shown without reading it again.
//
// Three levels: each entry of level 0 holds, per channel, the smallest and largest sample of 256
// frames (in 16-bit units, rounded outwards so the envelope never hides a peak); each level above
// summarises 16 entries of the one below. The overview is computed once, in blocks of 65 536 frames
// (never the whole file in memory), and stored beside the soundfile as "<name>.ovw" (the soundfile's
// full name with ".ovw" added); when that folder cannot be written it goes to the user's cache folder
// ($XDG_CACHE_HOME/velt/overviews, else ~/.cache/velt/overviews). The store is replaced atomically and
// carries the soundfile's size and modification time: a soundfile changed since is computed again.
//
// Reading: Overview keeps the store open and reads the entries a view needs with pread, so drawing a
// whole file reads a few thousand entries whatever its length. An Overview is not thread-safe;
// OverviewTask computes on a thread of its own and may be polled from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velt::desk {

struct Peak {
  std::int16_t min = 0;
  std::int16_t max = 0;
  bool operator==(const Peak&) const = default;
};

inline constexpr std::int64_t kOverviewBlock = 256;  // frames of a level-0 entry
inline constexpr int kOverviewFactor = 16;           // entries of one level summarised by one above
inline constexpr int kOverviewLevels = 3;
inline constexpr std::int64_t kOverviewHeaderSize = 64;

// The frames an entry of a level covers.
constexpr std::int64_t OverviewBlockFrames(int level) {
  std::int64_t frames = kOverviewBlock;
  for (int i = 0; i < level; ++i)
    frames *= kOverviewFactor;
  return frames;
}

// The rounding of a sample (16-bit units) into the overview: floor for minima, ceil for maxima, both
// kept inside the 16-bit range.
std::int16_t PeakFloor(float value);
std::int16_t PeakCeil(float value);

// "<soundfile>.ovw", and the fallback in the cache folder (named by a hash of the absolute path).
std::string OverviewPathBeside(const std::string& soundfile);
std::string OverviewPathInCache(const std::string& soundfile);

enum class OverviewBuild { Done, Cancelled, Failed };

// Where a new overview goes: beside the soundfile unless its folder cannot be written, or (for a
// caller that knows the folder is read-only) straight to the cache folder.
enum class OverviewPlace { BesideElseCache, Cache };

struct OverviewBuildResult {
  OverviewBuild status = OverviewBuild::Failed;
  std::string storedAt;  // where the overview went
  std::string reason;    // why it failed, in words
};

// Computes the overview of the soundfile and stores it. progress gets 0..1 once per block; a set
// cancel ends the computation without storing anything.
OverviewBuildResult BuildOverview(const std::string& soundfile, const std::function<void(double)>& progress,
                                  const std::atomic<bool>* cancel,
                                  OverviewPlace place = OverviewPlace::BesideElseCache);

class Overview {
 public:
  Overview() = default;
  ~Overview();
  Overview(const Overview&) = delete;
  Overview& operator=(const Overview&) = delete;

  // Opens the stored overview that belongs to the soundfile as it is now (beside it or in the cache).
  // False when there is none, it is damaged, or the soundfile changed since it was made.
  bool Open(const std::string& soundfile);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& StorePath() const { return storePath_; }

  int Channels() const { return channels_; }
  std::int64_t Frames() const { return frames_; }
  std::int64_t Entries(int level) const;
  // Entries first .. first + count - 1 of a level, channel-interleaved (count x Channels() peaks).
  bool Read(int level, std::int64_t first, std::int64_t count, std::vector<Peak>& out) const;

  // The coarsest level whose entries are no wider than framesPerColumn; -1 when even level 0 is
  // wider (the view then reads the samples).
  static int LevelFor(double framesPerColumn);
  // One peak per channel and column (column-major: out[column * Channels() + channel]) for the
  // columns 0 .. columns - 1, column x covering frames firstFrame + x * framesPerColumn onwards.
  // Columns past the end of the file get an empty peak (min > max). False when the level is -1 or
  // a read failed.
  bool Columns(double firstFrame, double framesPerColumn, int columns, std::vector<Peak>& out) const;

 private:
  int fd_ = -1;
  std::string storePath_;
  int channels_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t levelOffset_[kOverviewLevels] = {};
  mutable std::vector<Peak> scratch_;
};

// Runs BuildOverview on a thread of its own. The destructor cancels and waits.
class OverviewTask {
 public:
  explicit OverviewTask(std::string soundfile);
  ~OverviewTask();
  OverviewTask(const OverviewTask&) = delete;
  OverviewTask& operator=(const OverviewTask&) = delete;

  double Progress() const { return progress_.load(); }
  bool Finished() const { return finished_.load(); }
  // Valid once Finished().
  const OverviewBuildResult& Result() const { return result_; }
  void Cancel() { cancel_.store(true); }

 private:
  std::string soundfile_;
  std::atomic<double> progress_{0.0};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancel_{false};
  OverviewBuildResult result_;
  std::thread thread_;
};

}  // namespace velt::desk
