/*
 * Carries out a DeDurev run over a source, destination and detection file. ScanDetectionFile feeds
 * the detection bytes to DetectionScanner, which flags alarm runs over the limit and manual blocks
 * that are too large or too close, or reports that there are none. ChooseLargeBlocks turns those
 * flags into the large-block choices allowed. InterpolateManualBlocks can rebuild manual blocks in
 * a copy of the source. DeDurevRun::Run checks, scans, prepares the frame, then runs the engine
 * once or once per side; for a range it offers versions, copies the chosen one in, and finally
 * registers the result.
 */
#include "restore/dedurev.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/file_copy.h"
#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "restore/block_rebuild.h"
#include "restore/declick_channel.h"
#include "restore/declick_engine.h"
#include "restore/declick_texts.h"
#include "run/processing_run.h"
#include "run/run_texts.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

namespace {

constexpr std::int64_t kScanPiece = 65536;
// Index 0 is the left channel and index 1 the right, in both tables.
constexpr std::uint8_t kAlarmBits[2] = {bits::kAlarmLeft, bits::kAlarmRight};
constexpr std::uint8_t kManualBits[2] = {bits::kManualLeft, bits::kManualRight};

bool Exists(const std::string& path) {
  // F_OK tests existence only, not whether the file can be read.
  return ::access(path.c_str(), F_OK) == 0;
}

// Copies frames [from, to) of a soundfile into a new soundfile of the same format.
bool CopyRangeToFile(const std::string& source, std::int64_t from, std::int64_t to, const std::string& target,
                     UserInterface& ui) {
  WaveFile in(&ui);
  WaveFile out(&ui);
  if (!in.Open(source, kOpenRead) || !out.Open(target, kOpenCreateReadWrite)) return false;
  if (!out.SetHeader(in.Header())) return false;
  // The frame count is compared to to - from, and the header is still flushed on a short copy, but
  // the result is then false.
  const bool copied = CopyFrames(in, out, from, to) == to - from;
  return out.FlushHeader() && out.Close() && copied;
}

// Puts the frames of a version file into the destination from frame `at` on.
bool CopyFileIntoRange(const std::string& version, const std::string& destination, std::int64_t at,
                       UserInterface& ui) {
  WaveFile in(&ui);
  WaveFile out(&ui);
  if (!in.Open(version, kOpenRead) || !out.Open(destination, kOpenReadWrite)) return false;
  // The destination is opened read-write without creating it, so its frames from `at` on are
  // overwritten in place and the rest stay.
  if (out.Seek(at, SeekOrigin::Begin) < 0) return false;
  const std::int64_t frames = in.GetLength();
  const bool copied = CopyFrames(in, out, 0, frames) == frames;
  return out.FlushHeader() && out.Close() && copied;
}

// Temporary files that go unless they were kept.
class TemporaryFiles {
 public:
  explicit TemporaryFiles(UserInterface& ui) : ui_(ui) {}
  // Every path still listed is deleted, and unlink failures are ignored.
  ~TemporaryFiles() {
    for (const auto& path : paths_) {
      ::unlink(path.c_str());
      ForgetTemporary(path);
    }
  }
  // A new empty file made exclusively under an unguessable name (so nothing planted at a name can
  // redirect the writes); "" with a message when none can be made.
  std::string Make() {
    const std::string path = TemporaryFolder::Standard().CreateFile("wav");
    if (path.empty()) {
      ui_.Error(fmt::format("No temporary file can be made in {} ({}).", TemporaryFolder::Standard().Path(),
                            std::strerror(errno)));
      return path;
    }
    paths_.push_back(path);
    return path;
  }
  // Moves a temporary file to a name of its own; it then stays.
  bool Keep(const std::string& path, const std::string& name) {
    // Rename first; when it fails, for example across file systems, the bytes are copied instead.
    // After a rename the unlink finds nothing to remove.
    if (std::rename(path.c_str(), name.c_str()) != 0 && !CopyFileBytes(path, name, nullptr)) return false;
    // Taking the path off the list keeps the destructor from touching it; the kept name is never
    // listed.
    std::erase(paths_, path);
    ::unlink(path.c_str());
    ForgetTemporary(path);
    return true;
  }

 private:
  UserInterface& ui_;
  std::vector<std::string> paths_;
};

}  // namespace

void DetectionScanner::Feed(const std::uint8_t* bytes, std::int64_t count) {
  // position_ advances with every byte and persists between calls, so successive pieces are
  // scanned as one stream.
  for (std::int64_t k = 0; k < count; ++k, ++position_) {
    const std::uint8_t b = bytes[k];
    // A zero byte while no run is open in either channel changes nothing, so it is skipped.
    if (b == 0 && alarmRun_[0] == 0 && alarmRun_[1] == 0 && manualRun_[0] == 0 && manualRun_[1] == 0)
      continue;
    for (int c = 0; c < 2; ++c) {
      if (b & kAlarmBits[c]) {
        // With a limit of 50, the 51st consecutive alarm byte of one channel sets kScanLongAlarm.
        if (++alarmRun_[c] > maxAlarmLength_) flags_ |= kScanLongAlarm;
      } else {
        alarmRun_[c] = 0;
      }
      if (b & kManualBits[c]) {
        if (manualRun_[c] == 0) {
          anyManual_ = true;
          manualStart_[c] = position_;
          // Close means this block starts less than kLargestManualBlock after the previous one
          // ended: with a previous block at 1000 of length 200, any block starting before 1200 +
          // kLargestManualBlock is flagged.
          if (previousStart_[c] >= 0 &&
              position_ - previousStart_[c] < previousLength_[c] + kLargestManualBlock) {
            flags_ |= kScanCloseManual;
          }
        }
        // A run longer than kLargestManualBlock is flagged once the run passes that length; the
        // count goes on.
        if (++manualRun_[c] > kLargestManualBlock) flags_ |= kScanLargeManual;
      } else if (manualRun_[c] > 0) {
        // A block that ends becomes the previous block of its channel, for the closeness test.
        previousStart_[c] = manualStart_[c];
        previousLength_[c] = manualRun_[c];
        manualRun_[c] = 0;
      }
    }
  }
}

unsigned DetectionScanner::Flags() {
  // kScanNoManual is added only when no byte carried a manual bit.
  return flags_ | (anyManual_ ? 0u : kScanNoManual);
}

std::optional<unsigned> ScanDetectionFile(const std::string& path, RunRange range, std::int64_t sourceLength,
                                          int maxAlarmLength, UserInterface& ui, Progress* progress) {
  DetectionFile file(&ui);
  if (!file.Open(path, kOpenRead)) return std::nullopt;
  // A range is widened by kScanBefore and kScanAfter, clipped to the start and to the source's
  // length.
  const std::int64_t from = range.WholeFile() ? 0 : std::max<std::int64_t>(0, range.start - kScanBefore);
  const std::int64_t to = range.WholeFile() ? sourceLength : std::min(sourceLength, range.end + kScanAfter);
  // A detection file shorter than the span is read only to its end, without error; what lies
  // beyond it counts as unmarked.
  const std::int64_t available = std::min(to, file.GetLength());
  const bool show = progress && to - from > kScanShowsProgressAbove;
  DetectionScanner scanner(maxAlarmLength);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(kScanPiece));
  // The seek is made only when there is something to read, so an empty span seeks nothing.
  if (from < available && file.Seek(from, SeekOrigin::Begin) < 0) return std::nullopt;
  for (std::int64_t at = from; at < available;) {
    const std::int64_t count = std::min(kScanPiece, available - at);
    // A short read, a failed seek and a stop all give nullopt, and the caller treats all three as
    // failure.
    if (file.Read(piece.data(), count) != count) return std::nullopt;
    scanner.Feed(piece.data(), count);
    at += count;
    if (show &&
        progress->Report(static_cast<double>(at - from) / static_cast<double>(to - from)) == Flow::Stop) {
      return std::nullopt;
    }
  }
  return scanner.Flags();
}

bool LargeBlockChoices::Allows(std::int16_t choice) const {
  switch (choice) {
    case kLargeBlocksBoth:
      return both;
    case kLargeBlocksLeft:
      return left;
    case kLargeBlocksRight:
      return right;
    case kLargeBlocksNone:
      return none;
    default:
      // A value outside the four choices is never allowed.
      return false;
  }
}

LargeBlockChoices ChooseLargeBlocks(unsigned flags, bool wholeFile) {
  LargeBlockChoices c;
  const bool manual = (flags & kScanNoManual) == 0;
  const bool close = (flags & kScanCloseManual) != 0;
  // Both needs manual blocks, a range, and no close blocks; Right needs manual blocks that are not
  // close; Left needs only manual blocks; None is always allowed.
  c.both = manual && !wholeFile && !close;
  c.left = manual;
  c.right = manual && !close;
  c.none = true;
  if (!manual) {
    c.preselected = kLargeBlocksNone;
  } else if (close || wholeFile) {
    c.preselected = kLargeBlocksLeft;
  } else {
    c.preselected = kLargeBlocksBoth;
  }
  return c;
}

bool InterpolateManualBlocks(const std::string& detection, WaveFile& work, std::int64_t from, std::int64_t to,
                             UserInterface& ui, std::int64_t* rebuilt) {
  if (rebuilt) *rebuilt = 0;
  struct Block {
    int channel;
    std::int64_t start, end;
  };
  // Any channel count other than 2 is handled as one channel.
  const int channels = work.Header().channels == 2 ? 2 : 1;
  const std::int64_t length = work.GetLength();
  // The blocks that meet [from, to): a block can start up to its largest length before it.
  std::vector<Block> blocks;
  {
    DetectionFile file(&ui);
    if (!file.Open(detection, kOpenRead)) return false;
    // The scan reaches one largest block beyond each end, so a block that overlaps [from, to) is
    // seen whole.
    const std::int64_t scanFrom = std::max<std::int64_t>(0, from - kLargestManualBlock);
    const std::int64_t scanTo = std::min({length, to + kLargestManualBlock, file.GetLength()});
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(kScanPiece));
    std::int64_t runStart[2] = {-1, -1};
    auto close = [&](int c, std::int64_t end) {
      // Kept only when longer than DeClickChannel::kLargeBlock and overlapping [from, to); a run
      // that is cut at scanTo is closed there.
      if (runStart[c] >= 0 && end - runStart[c] > DeClickChannel::kLargeBlock && end > from &&
          runStart[c] < to) {
        blocks.push_back({c, runStart[c], end});
      }
      runStart[c] = -1;
    };
    if (scanFrom < scanTo && file.Seek(scanFrom, SeekOrigin::Begin) < 0) return false;
    for (std::int64_t at = scanFrom; at < scanTo;) {
      const std::int64_t count = std::min(kScanPiece, scanTo - at);
      if (file.Read(piece.data(), count) != count) return false;
      for (std::int64_t k = 0; k < count; ++k) {
        for (int c = 0; c < channels; ++c) {
          // Each channel's bit is tested on every byte; a byte without it closes that channel's
          // open run, and with no run open the close only resets.
          if (piece[static_cast<std::size_t>(k)] & kManualBits[c]) {
            if (runStart[c] < 0) runStart[c] = at + k;
          } else {
            close(c, at + k);
          }
        }
      }
      at += count;
    }
    for (int c = 0; c < channels; ++c)
      close(c, scanTo);
  }
  if (blocks.empty()) return true;

  // Each block with its context; blocks are done in order, so a block's context holds the blocks
  // before it already rebuilt.
  GapInterpolator interpolator(static_cast<int>(kLargestManualBlock));
  // One gap of the largest size plus context on both sides, so both buffers are sized once for
  // every block.
  const std::int64_t span = kLargestManualBlock + 2 * kInterpolationContext;
  // Whole 16-bit values for 8- and 16-bit files, as always; wider files keep the estimate's fraction.
  const bool wholeSamples = !work.Header().IsWide();
  std::vector<float> frames(static_cast<std::size_t>(span * channels));
  std::vector<float> x(static_cast<std::size_t>(span));
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.start < b.start; });
  for (const Block& block : blocks) {
    const std::int64_t start = block.start;
    // A block longer than kLargestManualBlock is rebuilt only over its first kLargestManualBlock
    // frames; the rest keeps its samples.
    const std::int64_t end = std::min(block.end, start + kLargestManualBlock);
    // The context is clipped at the file's ends, so a block near frame 0 or the end has a shorter
    // context on that side.
    const std::int64_t lo = std::max<std::int64_t>(0, start - kInterpolationContext);
    const std::int64_t hi = std::min(length, end + kInterpolationContext);
    // Whole frames are read, and only block.channel is replaced before the frames are written
    // back, so the other channel is written unchanged.
    if (work.Seek(lo, SeekOrigin::Begin) < 0 || work.ReadSamples(frames.data(), hi - lo) != hi - lo)
      return false;
    for (std::int64_t t = lo; t < hi; ++t)
      x[static_cast<std::size_t>(t - lo)] =
          frames[static_cast<std::size_t>((t - lo) * channels + block.channel)];
    interpolator.Interpolate(x.data(), static_cast<int>(start - lo), static_cast<int>(end - start),
                             static_cast<int>(hi - end));
    for (std::int64_t t = start; t < end; ++t) {
      float v = x[static_cast<std::size_t>(t - lo)];
      // std::clamp then std::nearbyint in the current rounding mode: 40000.3 gives 32767, and 12.5
      // gives 12 under round-to-nearest-even.
      if (wholeSamples) v = std::nearbyint(std::clamp(v, -32768.0f, 32767.0f));
      frames[static_cast<std::size_t>((t - lo) * channels + block.channel)] = v;
    }
    // Only the gap's frames [start, end) are written back; the context stays as read.
    if (work.Seek(start, SeekOrigin::Begin) < 0 ||
        work.WriteSamples(frames.data() + (start - lo) * channels, end - start) != end - start) {
      return false;
    }
    if (rebuilt) ++*rebuilt;
  }
  return work.FlushHeader();
}

DeDurevOutcome DeDurevRun::Run(const DeDurevRequest& request, Progress* progress) {
  DeDurevOutcome outcome;
  // Marks the outcome Failed and returns it with whatever it already holds.
  auto fail = [&] {
    outcome.status = RunStatus::Failed;
    return outcome;
  };
  // All three files must exist before anything is opened.
  for (const std::string* path : {&request.source, &request.destination, &request.detection}) {
    if (!Exists(*path)) {
      ui_.Error(*path + ": " + text::kFileDoesNotExist);
      return fail();
    }
  }
  std::int64_t sourceLength = 0;
  int channels = 1;
  {
    WaveFile source(&ui_);
    if (!source.Open(request.source, kOpenRead)) return fail();
    sourceLength = source.GetLength();
    channels = source.Header().channels;
  }

  // The dialog's scan, its refusal and its warning. It comes before the run and so has no share of
  // the run's progress.
  const auto flags = ScanDetectionFile(request.detection, request.range, sourceLength,
                                       request.parameters.maxAlarmLength, ui_);
  if (!flags) return fail();
  // The refusal of large manual blocks comes before the long-alarm question, so a file with both
  // never asks.
  if (*flags & kScanLargeManual) {
    ui_.Error(text::kManualBlocksTooLarge);
    return fail();
  }
  if (*flags & kScanLongAlarm) {
    const Question q = OkCancelQuestion("dedurev.trim", text::kAlarmBlocksTooLarge, text::kWarningCaption);
    if (ui_.Ask(q) != kOk) {
      // A cancel is told apart from a failure by the cancelled flag.
      outcome.cancelled = true;
      outcome.status = RunStatus::Failed;
      return outcome;
    }
  }
  const bool whole = request.range.WholeFile();
  std::int16_t largeBlocks = request.parameters.largeBlocks;
  // Both needs a range: a whole-file run takes the left side.
  if (whole && largeBlocks == kLargeBlocksBoth) largeBlocks = kLargeBlocksLeft;
  outcome.largeBlocks = largeBlocks;

  // The frame: checks and, for a range, the destination's and detection file's lengths. A whole-file
  // run leaves the detection file alone: it is this run's input.
  ProcessingRun frame(ui_, tools_);
  RunOptions options;
  options.restorationSource = true;
  options.detectionFile = !whole;
  options.detection = request.detection;
  const auto plan = frame.Prepare(request.source, request.destination, request.range, options);
  if (!plan) return fail();

  // A copy of the request's parameters with DeDurev's fixed settings: the detection file's marks
  // decide (writeDetection 0), speech and music is always on, and there is no extra output.
  RestorationParameters p = request.parameters;
  p.writeDetection = 0;
  p.speechAndMusic = 1;
  p.extraOutput = 0;
  p.rangeGiven = whole ? 0 : 1;
  p.rangeStart = static_cast<std::int32_t>(whole ? 0 : plan->range.start);
  p.rangeEnd = static_cast<std::int32_t>(whole ? 0 : plan->range.end);

  TemporaryFiles temporary(ui_);
  std::string engineSource = plan->source;
  std::int64_t interpolated = 0;  // blocks rebuilt before the engine, counted with its interventions
  std::vector<std::int16_t> sides;
  // The rebuild path needs an autoregressive rebuild, a side other than None, and manual blocks
  // found by the scan.
  if (request.rebuild == LargeBlockRebuild::Autoregressive && largeBlocks != kLargeBlocksNone &&
      !(*flags & kScanNoManual)) {
    // The blocks are rebuilt in a copy of the source, which the engine then reads with the large
    // blocks left to the marks alone; the comparison's "Original" still comes from the source.
    engineSource = temporary.Make();
    if (engineSource.empty() || !CopyFileBytes(plan->source, engineSource, &ui_)) return fail();
    WaveFile work(&ui_);
    if (!work.Open(engineSource, kOpenReadWrite)) return fail();
    const std::int64_t from = whole ? 0 : plan->range.start;
    const std::int64_t to = whole ? sourceLength : plan->range.end;
    // Blocks are rebuilt only where they meet the range; their count is added to the engine's
    // interventions below.
    if (!InterpolateManualBlocks(request.detection, work, from, to, ui_, &interpolated) || !work.Close())
      return fail();
    // The blocks are already rebuilt, so the engine runs once with None.
    sides = {kLargeBlocksNone};
  } else if (request.rebuild == LargeBlockRebuild::Autoregressive) {
    sides = {kLargeBlocksNone};  // no manual block to rebuild
  } else if (largeBlocks == kLargeBlocksBoth) {
    // Only a range run gets here with Both, since a whole-file Both became Left; it runs the
    // engine twice, once per side, each into its own temporary.
    sides = {kLargeBlocksLeft, kLargeBlocksRight};
  } else {
    sides = {largeBlocks};
  }
  std::vector<std::string> results;
  for (std::size_t k = 0; k < sides.size(); ++k) {
    p.largeBlocks = sides[k];
    RestorationFiles files;
    files.source = engineSource;
    files.detection = request.detection;
    // A whole-file run writes straight into the destination; a range run writes into a temporary
    // marked as a separate destination, which the versions step later offers.
    if (whole) {
      files.destination = plan->destination;
    } else {
      files.destination = temporary.Make();
      if (files.destination.empty()) return fail();
      files.separateDestination = true;
      results.push_back(files.destination);
    }
    DeClickEngine engine(ui_, channels);
    // With Both each side's run takes half of the bar.
    std::unique_ptr<ProgressShare> part;
    if (progress) {
      // With two sides, the first run reports over 0 to 0.5 of the bar and the second over 0.5 to
      // 1.
      const double share = 1.0 / static_cast<double>(sides.size());
      part = std::make_unique<ProgressShare>(*progress, share * static_cast<double>(k), share);
    }
    RunResult result;
    const int code = engine.Run(p, result, files, part.get());
    // The figures are pushed before the code is checked, so the outcome holds those of a failed
    // run too.
    outcome.figures.push_back(engine.Figures());
    outcome.figures.back().interventions += interpolated;
    if (code == kEngineOutOfMemory) {
      ui_.Error(text::kNotEnoughMemory);
      outcome.status = RunStatus::OutOfMemory;
      return outcome;
    }
    if (engine.Status() != RunStatus::Done) {
      // A Break or a failure: no comparison set and no registration; a whole-file run keeps what it
      // wrote, a range run leaves the destination as it was.
      outcome.status = engine.Status();
      return outcome;
    }
  }

  if (!whole) {
    const std::int64_t start = plan->range.start;
    const std::int64_t end = plan->range.end;
    // Original comes from plan->source, not from the rebuilt copy, and Before from the
    // destination's range as it is before any copy into it.
    const std::string original = temporary.Make();
    const std::string before = temporary.Make();
    if (original.empty() || before.empty() || !CopyRangeToFile(plan->source, start, end, original, ui_) ||
        !CopyRangeToFile(plan->destination, start, end, before, ui_)) {
      return fail();
    }
    std::string chosen;
    // Result takes the first engine result and ResultRight the last; with one side both name the
    // same file.
    switch (request.accept) {
      case DeDurevVersion::Result:
        chosen = results[0];
        break;
      case DeDurevVersion::ResultRight:
        chosen = results.back();
        break;
      case DeDurevVersion::Original:
        chosen = original;
        break;
      case DeDurevVersion::Before:
        break;  // the destination keeps what it had
    }
    // The copy is made before Keep moves the temporaries away, so the chosen file is still at its
    // temporary path.
    if (!chosen.empty() && !CopyFileIntoRange(chosen, plan->destination, start, ui_)) return fail();
    // Without a prefix no version is kept, and the destructor deletes every temporary.
    if (!request.versionsPrefix.empty()) {
      const std::string& prefix = request.versionsPrefix;
      std::vector<std::pair<std::string, std::string>> keep = {{original, prefix + "-original.wav"},
                                                               {before, prefix + "-before.wav"}};
      // Two results exist only after a Both run, and they are named after the left and right
      // sides.
      if (results.size() == 2) {
        keep.emplace_back(results[0], prefix + "-after-left.wav");
        keep.emplace_back(results[1], prefix + "-after-right.wav");
      } else {
        keep.emplace_back(results[0], prefix + "-after.wav");
      }
      for (const auto& [path, name] : keep) {
        if (!temporary.Keep(path, name)) {
          ui_.Error(fmt::format(fmt::runtime(text::kCannotKeepVersion), name));
          return fail();
        }
        outcome.versions.push_back(name);
      }
    }
    // Accepting Original or Before ends the run without registering it.
    if (request.accept == DeDurevVersion::Original || request.accept == DeDurevVersion::Before)
      return outcome;
  }

  const auto descriptor = tools_.Make(ToolCode::DeDurev);
  // Registration happens only when the source is registered and a DeDurev descriptor could be
  // made; otherwise registered stays false.
  outcome.registered = plan->sourceRegistered && descriptor && frame.Register(*plan, *descriptor);
  return outcome;
}

}  // namespace velt
