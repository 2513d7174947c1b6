// DeDurev: the click repair run again from a detection file the user has inspected and edited.
//
// Before a run the detection file is scanned over the range (widened by 7000 samples on the left and
// 2200 on the right, as far as the engine will look): alarm stretches longer than the maximum alarm
// length are trimmed after a warning, manual blocks longer than 1500 samples refuse the run, and the
// manual blocks decide which "Large blocks" choices make sense. Large manual blocks (more than 15
// samples) are rebuilt by an autoregressive interpolation from both sides, or, as chosen, from a
// period of the signal on one side. The engine of DeClick then runs with writeDetection = 0 and
// speech mode on. A whole-file run writes straight into the destination. A
// range run writes into a temporary file and yields the versions a user compares: the source's range
// ("Original"), the destination's range before processing ("Before processing") and the result
// ("After processing", or one from each side with "Both"); the version accepted goes into the
// destination's range. Registration under tool code 14 follows an accepted result.
//
// Positions are sample frames; ranges are [start, end). Files go through the file layer in blocks;
// nothing here holds more than a block. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/run_status.h"
#include "restore/restoration_parameters.h"
#include "run/run_range.h"
#include "run/run_report.h"

namespace velt {

class Progress;
class ToolCatalog;
class UserInterface;
class WaveFile;

// Scan flags, combined by OR.
inline constexpr unsigned kScanLongAlarm =
    1;  // a stretch of alarm bits is longer than the maximum alarm length
inline constexpr unsigned kScanLargeManual = 2;  // a manual block is longer than 1500 samples
inline constexpr unsigned kScanCloseManual =
    4;  // a manual block starts within (the previous one's length + 1500)
inline constexpr unsigned kScanNoManual = 8;  // the range holds no manual block

inline constexpr std::int64_t kLargestManualBlock = 1500;
inline constexpr std::int64_t kScanBefore = 7000;
inline constexpr std::int64_t kScanAfter = 2200;
// Scans longer than this show progress ("Scanning file").
inline constexpr std::int64_t kScanShowsProgressAbove = 30000;

// Scans detection bytes fed in order; each channel's alarm and manual bits are followed on their own.
class DetectionScanner {
 public:
  explicit DetectionScanner(int maxAlarmLength) : maxAlarmLength_(maxAlarmLength) {}
  void Feed(const std::uint8_t* bytes, std::int64_t count);
  // The flags once every byte was fed.
  unsigned Flags();

 private:
  int maxAlarmLength_;
  std::int64_t position_ = 0;
  std::int64_t alarmRun_[2] = {0, 0};
  std::int64_t manualRun_[2] = {0, 0};
  std::int64_t manualStart_[2] = {0, 0};
  std::int64_t previousStart_[2] = {-1, -1};
  std::int64_t previousLength_[2] = {0, 0};
  bool anyManual_ = false;
  unsigned flags_ = 0;
};

// Scans the detection file over the widened range (clamped to the file); nullopt when it cannot be
// read (reported) or the progress was broken off.
std::optional<unsigned> ScanDetectionFile(const std::string& path, RunRange range, std::int64_t sourceLength,
                                          int maxAlarmLength, UserInterface& ui,
                                          Progress* progress = nullptr);

// Which "Large blocks" choices the dialog offers for the scan's flags, and which one it preselects.
struct LargeBlockChoices {
  bool both = false;
  bool left = false;
  bool right = false;
  bool none = true;
  std::int16_t preselected = kLargeBlocksNone;

  bool Allows(std::int16_t choice) const;
};
LargeBlockChoices ChooseLargeBlocks(unsigned flags, bool wholeFile);

// How large manual blocks are rebuilt (when "Large blocks" is not None).
enum class LargeBlockRebuild {
  // From both sides by the least-squares autoregressive interpolation (block_rebuild.h), before the
  // engine runs; the side chosen under "Large blocks" does not matter, and Both makes one result.
  Autoregressive,
  // The engine's period copy from the chosen side (Both: one result from each side). On music it
  // comes out further from the original than the autoregressive interpolation, often further than
  // silence, so it is no longer the default.
  PeriodCopy,
};

// What stays in the destination's range after a range run.
enum class DeDurevVersion { Result, ResultRight, Original, Before };

struct DeDurevRequest {
  std::string source;
  std::string destination;
  std::string detection;
  RunRange range;                    // All, or a range (Block, Window, Auto)
  RestorationParameters parameters;  // smoothing, postfiltering, maximum alarm length, largeBlocks, ...
  // Keep the comparison versions of a range run as "<prefix>-original.wav", "<prefix>-before.wav"
  // and "<prefix>-after.wav" (with Both "<prefix>-after-left.wav" and "<prefix>-after-right.wav");
  // empty: they go once the choice is made.
  std::string versionsPrefix;
  DeDurevVersion accept = DeDurevVersion::Result;  // with Both, Result is the left-side result
  LargeBlockRebuild rebuild = LargeBlockRebuild::Autoregressive;
};

struct DeDurevOutcome {
  RunStatus status = RunStatus::Done;
  bool cancelled = false;             // the trimming warning was answered with Cancel; nothing ran
  std::vector<RunFigures> figures;    // one per engine run (two with Both)
  std::vector<std::string> versions;  // the version files kept
  bool registered = false;            // the result was recorded in the source's soundtree
  std::int16_t largeBlocks = kLargeBlocksNone;
};

// Rebuilds, in the soundfile `work` (open for reading and writing), every manual block longer than
// 15 samples that meets [from, to), each channel's blocks from that channel's own bits, by the
// autoregressive interpolation from both sides; `rebuilt` counts them. Returns false when a file
// could not be read or written (reported by the file layer).
bool InterpolateManualBlocks(const std::string& detection, WaveFile& work, std::int64_t from, std::int64_t to,
                             UserInterface& ui, std::int64_t* rebuilt = nullptr);

class DeDurevRun {
 public:
  DeDurevRun(UserInterface& ui, const ToolCatalog& tools) : ui_(ui), tools_(tools) {}
  // Scans, asks, prepares and runs. The status is Failed (reported) or the run's own.
  DeDurevOutcome Run(const DeDurevRequest& request, Progress* progress = nullptr);

 private:
  UserInterface& ui_;
  const ToolCatalog& tools_;
};

}  // namespace velt
