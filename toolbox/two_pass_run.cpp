/*
 * Runs a block filter over a stretch of a soundfile in one or two passes and writes only a chosen
 * part of the result to the destination. RunTwoPass picks the sample type: float when the source
 * is wide, 16-bit otherwise. A Runner of that type then does the work. Its forward pass reads
 * blocks from readFrom to readTo, filters them and either writes them straight out or, for linear
 * phase, stores them in a temporary file. The backward pass then reads that file from its end,
 * filters each block in reverse and overwrites the destination, with every write clipped by Keep
 * to the kept stretch.
 */
#include "toolbox/two_pass_run.h"

#include <fmt/printf.h>

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

namespace {

// Reads and writes the run's sample type: the 16-bit presentation, or float for a wide file.
std::int64_t ReadFrames(WaveFile& file, std::int16_t* frames, std::int64_t count) {
  return file.Read(frames, count);
}
std::int64_t ReadFrames(WaveFile& file, float* frames, std::int64_t count) {
  return file.ReadSamples(frames, count);
}
std::int64_t WriteFrames(WaveFile& file, const std::int16_t* frames, std::int64_t count) {
  return file.Write(frames, count);
}
std::int64_t WriteFrames(WaveFile& file, const float* frames, std::int64_t count) {
  return file.WriteSamples(frames, count);
}

// One Runner serves one run: it shares the job, the filter and the files by reference, and owns
// the buffer, the temporary file and the outcome it returns.
template <typename Sample>
class Runner {
 public:
  Runner(const TwoPassJob& job, BlockFilter& filter, WaveFile& source, WaveFile& destination,
         Progress& progress, UserInterface& ui, TemporaryFolder& temporary)
      : job_(job),
        filter_(filter),
        source_(source),
        destination_(destination),
        progress_(progress),
        ui_(ui),
        temporary_(temporary),
        temp_(&ui) {}

  // Removes the temporary file on every way out of Run, failures included.
  ~Runner() {
    if (temp_.IsOpen()) temp_.Delete();
  }

  TwoPassOutcome Run() {
    const std::int64_t total = job_.readTo - job_.readFrom;
    if (!source_.Header().IsSupported()) {
      ui_.Error(fmt::sprintf(text::kCannotProcess, source_.GetPath()));
      return Fail(RunStatus::Failed);
    }
    // An empty or inverted range returns the outcome as it stands, without reading or writing.
    if (total <= 0) return outcome_;
    try {
      // One block of interleaved samples, e.g. 8192 frames × 2 channels = 16384; running out of
      // memory ends the run with its own status instead of throwing.
      buffer_.assign(static_cast<std::size_t>(job_.blockFrames * source_.Header().channels), Sample{});
    } catch (const std::bad_alloc&) {
      ui_.Error(text::kOutOfMemory);
      outcome_.status = RunStatus::OutOfMemory;
      return outcome_;
    }
    if (job_.linearPhase) {
      WaveHeader format;
      source_.GetHeader(format);
      // A float run stores its forward result as float, so the backward pass reads it at full
      // precision.
      if constexpr (std::is_same_v<Sample, float>)
        format = WaveHeader::Float(format.channels, format.samplesPerSec);
      if (!temp_.OpenTemporary(temporary_) || !temp_.SetHeader(format)) {
        outcome_.status = RunStatus::Failed;
        return outcome_;
      }
    }

    bool broke = false;
    // The filter starts from a clean state, whatever an earlier run left in it.
    filter_.Reset();
    if (source_.Seek(job_.readFrom, SeekOrigin::Begin) < 0) return Fail(RunStatus::Failed);
    std::int64_t at = job_.readFrom;
    while (at < job_.readTo) {
      // The last block may be short, e.g. 20000 frames in blocks of 8192 are read as 8192, 8192
      // and 3616.
      const std::int64_t want = std::min(job_.blockFrames, job_.readTo - at);
      const std::int64_t got = ReadFrames(source_, buffer_.data(), want);
      if (got < 0) return Fail(RunStatus::Failed);
      if (got == 0) break;  // the source is shorter than it said: what there was is done
      outcome_.clipped |= filter_.Filter(buffer_.data(), got, Direction::Forward);
      // The temporary file gets every frame read, not just the kept ones, because the backward
      // pass needs them all.
      if (job_.linearPhase && WriteFrames(temp_, buffer_.data(), got) != got) return DiskFull();
      // With forwardToDestination, the forward result is written too; the backward pass later
      // overwrites the same positions, so any position it never reaches keeps the forward result.
      if ((!job_.linearPhase || job_.forwardToDestination) && !Keep(at, got)) return DiskFull();
      at += got;
      // framesRead counts what was really read and becomes the backward pass's length.
      outcome_.framesRead = at - job_.readFrom;
      if (progress_.Report(static_cast<double>(at - job_.readFrom) / static_cast<double>(total)) ==
          Flow::Stop) {
        broke = true;
        break;
      }
      if (got < want) break;
    }
    // A stop during the forward pass ends the run, unless backwardAfterBreak asks to finish the
    // backward pass over the frames read so far; that pass then ignores further stops, because
    // honourBreak is false, and the run still ends BrokenOff.
    if (broke && !(job_.linearPhase && job_.backwardAfterBreak)) {
      outcome_.status = RunStatus::BrokenOff;
      return outcome_;
    }
    if (job_.linearPhase) {
      const RunStatus backward = Backward(outcome_.framesRead, !broke);
      if (backward != RunStatus::Done) {
        outcome_.status = backward;
        return outcome_;
      }
    }
    outcome_.status = broke ? RunStatus::BrokenOff : RunStatus::Done;
    return outcome_;
  }

 private:
  // The backward pass over the first `length` frames of the temporary file: the last, partial block
  // first, then the full blocks in descending order, each filtered from its last frame to its first.
  RunStatus Backward(std::int64_t length, bool honourBreak) {
    filter_.Reset();
    const std::int64_t block = job_.blockFrames;
    std::int64_t end = length;
    while (end > 0) {
      // Only the first block read (the file's last) can be partial; the rest line up with the
      // forward pass's blocks.
      const std::int64_t n = end % block ? end % block : block;
      const std::int64_t start = end - n;
      if (temp_.Seek(start, SeekOrigin::Begin) < 0 || ReadFrames(temp_, buffer_.data(), n) != n) {
        return Fail(RunStatus::Failed).status;
      }
      outcome_.clipped |= filter_.Filter(buffer_.data(), n, Direction::Backward);
      // Each block goes back to its source position, readFrom + start, through the same keep
      // window as in the forward pass.
      if (!Keep(job_.readFrom + start, n)) return DiskFull().status;
      end = start;
      // The fraction reported is end / length, e.g. 16384 / 20000 after the first block, reaching
      // 0 at the file's start.
      const Flow flow = progress_.Report(static_cast<double>(end) / static_cast<double>(length));
      if (honourBreak && flow == Flow::Stop) return RunStatus::BrokenOff;
    }
    return RunStatus::Done;
  }

  // Writes the part of the block of source frames [at, at + count) that lies in the kept stretch.
  bool Keep(std::int64_t at, std::int64_t count) {
    // This is the intersection of the block and [keepFrom, keepTo): a block [8192, 16384) with
    // keepFrom 10000 writes frames 10000 to 16383 at destinationAt + 0.
    const std::int64_t from = std::max(at, job_.keepFrom);
    const std::int64_t to = std::min(at + count, job_.keepTo);
    // No overlap writes nothing and counts as success.
    if (from >= to) return true;
    const int channels = source_.Header().channels;
    if (destination_.Seek(job_.destinationAt + (from - job_.keepFrom), SeekOrigin::Begin) < 0) return false;
    // The buffer is interleaved, so the first kept frame lies (from − at) × channels samples in.
    const Sample* frames = buffer_.data() + (from - at) * channels;
    return WriteFrames(destination_, frames, to - from) == to - from;
  }

  // This is also used when Keep fails on a seek, so any failed write is reported as a full disk.
  TwoPassOutcome DiskFull() {
    ui_.Error(text::kDiskFull);
    return Fail(RunStatus::DiskFull);
  }

  // Only the status changes; clipped and framesRead keep what was gathered so far.
  TwoPassOutcome Fail(RunStatus status) {
    outcome_.status = status;
    return outcome_;
  }

  const TwoPassJob& job_;
  BlockFilter& filter_;
  WaveFile& source_;
  WaveFile& destination_;
  Progress& progress_;
  UserInterface& ui_;
  TemporaryFolder& temporary_;
  WaveFile temp_;
  std::vector<Sample> buffer_;
  TwoPassOutcome outcome_;
};

}  // namespace

TwoPassOutcome RunTwoPass(const TwoPassJob& job, BlockFilter& filter, WaveFile& source, WaveFile& destination,
                          Progress& progress, UserInterface& ui, TemporaryFolder& temporary) {
  // Wide sources run on float samples, all others on the 16-bit presentation.
  if (source.Header().IsWide()) {
    Runner<float> runner(job, filter, source, destination, progress, ui, temporary);
    return runner.Run();
  }
  Runner<std::int16_t> runner(job, filter, source, destination, progress, ui, temporary);
  return runner.Run();
}

}  // namespace velt
