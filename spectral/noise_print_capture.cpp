/*
 * Builds noise models from a marked block of a soundfile and installs them as the current
 * NoisePrint. TakeNoisePrint checks the marks, the source and the block size, clamps the block to
 * the file, and then calls CaptureNoiseModels. That function streams the block once through each
 * channel's band split and feeds the high band into accumulators, one per frame size. Their
 * averaged Burg results become the models. A record is filled only when every model of both sets
 * is valid, and for long enough blocks an audition sample is written before the record is set as
 * current.
 */
#include "spectral/noise_print_capture.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "core/atomic_file.h"
#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "spectral/ar_estimator.h"
#include "spectral/band_split.h"
#include "spectral/convert8_scope.h"
#include "spectral/current_noise_print.h"
#include "spectral/texts.h"

namespace velt {

namespace {

// first and last are inclusive, so last - first must be at least 2047.
constexpr std::int64_t kMinimumBlock = 2048;
constexpr std::int64_t kPiece = 4096;  // sample frames read at a time
// Leading samples used to seed each channel's band-split mean; if the read returns fewer, the mean
// divides by what was read.
constexpr int kMeanSamples = 100;

// One channel's running sums for one frame size.
struct Accumulator {
  // The frame being filled; its length is the analysis frame length of this size.
  std::vector<float> frame;
  int filled = 0;
  // Starts at length / frame length, so a partial frame at the end of the block is never analysed.
  std::int64_t framesLeft = 0;
  // Frames the estimator accepted. It is the divisor for both averages, and 0 leaves the model
  // untouched.
  int counted = 0;
  float powerSum = 0;
  std::array<float, kNoiseModelOrder> reflectionSum{};
};

// The sample is made beside the old one and replaces it only when it is whole.
bool WriteAuditionSample(WaveFile& source, std::int64_t first, const std::string& path, UserInterface& ui) {
  const WaveHeader& format = source.Header();
  // Half a second of sample frames, e.g. 22050 at 44.1 kHz.
  const std::int64_t frames = format.samplesPerSec / 2;
  AtomicFile replacement(path);
  if (!replacement.Begin(ui)) return false;
  // The layer's own messages would name the new file, which means nothing to the user.
  SilentUserInterface quiet;
  bool written = false;
  std::int64_t done = 0;
  {
    // Scoped so the sample file is closed before Commit swaps it in.
    WaveFile sample(&quiet);
    std::vector<std::int16_t> block(static_cast<std::size_t>(kPiece * format.channels));
    if (sample.Open(replacement.NewPath(), kOpenCreateReadWrite) &&
        sample.SetHeader(WaveHeader::Pcm(format.channels, format.samplesPerSec, format.bitsPerSample)) &&
        source.Seek(first, SeekOrigin::Begin) >= 0) {
      while (done < frames) {
        const std::int64_t want = std::min(kPiece, frames - done);
        const std::int64_t got = source.Read(block.data(), want);
        // A read of nothing, a read error or a short write ends the copy early; done then falls
        // short of frames.
        if (got <= 0 || sample.Write(block.data(), got) != got) break;
        done += got;
      }
      const bool flushed = sample.FlushHeader();
      // A short copy, a failed header flush or a failed close each leave written false, and the
      // replacement is then never committed.
      written = sample.Close() && flushed && done == frames;
    }
  }
  if (!written) {
    ui.Error(
        fmt::format("The audition sample {} could not be written (is the disk full?); the NoisePrint was "
                    "not taken.",
                    path));
    return false;
  }
  // The old sample is replaced only here; Commit's result is the function's result.
  return replacement.Commit(ui);
}

}  // namespace

RunStatus CaptureNoiseModels(WaveFile& source, std::int64_t first, std::int64_t last,
                             std::array<NoiseModelSet, 2>& models, Progress& progress, UserInterface& ui) {
  // Reset first, so any early return leaves the caller default models rather than those of an
  // earlier capture.
  models = {};
  // Checked again for direct callers: e.g. first 0 and last 2046 give 2047 samples and fail.
  if (last - first < kMinimumBlock - 1) {
    ui.Error(text::kBlockTooSmall);
    return RunStatus::Failed;
  }
  const WaveHeader format = source.Header();
  const int channels = format.channels;
  const float unit = SampleUnit(format);
  const std::int64_t length = last - first + 1;
  Convert8Scope convert(source);

  // One estimator per frame size, shared by both channels, since each call works on one complete
  // frame.
  std::array<ArEstimator, kFrameSizeCount> estimators{ArEstimator(&ui), ArEstimator(&ui), ArEstimator(&ui),
                                                      ArEstimator(&ui), ArEstimator(&ui)};
  std::array<std::array<Accumulator, kFrameSizeCount>, 2> sums;
  std::vector<std::int16_t> block;
  try {
    for (int g = 0; g < kFrameSizeCount; ++g) {
      if (!estimators[static_cast<std::size_t>(g)].Init(ArMethod::Burg, kNoiseModelOrder,
                                                        AnalysisFrameLength(g), true)) {
        return RunStatus::OutOfMemory;
      }
      for (int c = 0; c < channels; ++c) {
        Accumulator& sum = sums[static_cast<std::size_t>(c)][static_cast<std::size_t>(g)];
        sum.frame.assign(static_cast<std::size_t>(AnalysisFrameLength(g)), 0.0f);
        // Each channel of a size gets the same count of whole frames from the block length.
        sum.framesLeft = length / AnalysisFrameLength(g);
      }
    }
    block.assign(static_cast<std::size_t>(kPiece * channels), 0);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }

  // The low band starts at the mean of the block's first samples, so the split settles at once.
  std::array<BandSplit, 2> split;
  if (source.Seek(first, SeekOrigin::Begin) < 0) return RunStatus::Failed;
  const std::int64_t head = source.Read(block.data(), kMeanSamples);
  if (head <= 0) return RunStatus::Failed;
  for (int c = 0; c < channels; ++c) {
    float mean = 0;
    for (std::int64_t i = 0; i < head; ++i)
      mean += block[static_cast<std::size_t>(i * channels + c)] / unit;
    split[static_cast<std::size_t>(c)].Reset(BandSplitAlpha(format.samplesPerSec),
                                             mean / static_cast<float>(head));
  }

  // The head read moved the position, so the main pass must seek back to first.
  if (source.Seek(first, SeekOrigin::Begin) < 0) return RunStatus::Failed;
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t want = std::min(kPiece, length - done);
    const std::int64_t got = source.Read(block.data(), want);
    // A failed read ends the capture as Failed, with the sums unused and the models still reset.
    if (got <= 0) return RunStatus::Failed;
    for (std::int64_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels; ++c) {
        const float x = block[static_cast<std::size_t>(i * channels + c)] / unit;
        // Only the high band is framed; the low band output is discarded.
        const float high = split[static_cast<std::size_t>(c)].Split(x).high;
        for (int g = 0; g < kFrameSizeCount; ++g) {
          Accumulator& sum = sums[static_cast<std::size_t>(c)][static_cast<std::size_t>(g)];
          // This size already has all its whole frames, so the remaining samples are ignored for
          // it.
          if (sum.framesLeft == 0) continue;
          sum.frame[static_cast<std::size_t>(sum.filled++)] = high;
          if (sum.filled < static_cast<int>(sum.frame.size())) continue;
          sum.filled = 0;
          --sum.framesLeft;
          ArEstimator& estimator = estimators[static_cast<std::size_t>(g)];
          // The sample count still drops for a rejected frame, so the estimator's failure only
          // lowers counted.
          if (!estimator.EstimateFromFloat(sum.frame.data())) continue;  // unusable frames are skipped
          ++sum.counted;
          sum.powerSum += estimator.Power();
          const auto k = estimator.Reflection();
          for (int s = 0; s < kNoiseModelOrder; ++s)
            sum.reflectionSum[static_cast<std::size_t>(s)] += k[static_cast<std::size_t>(s)];
        }
      }
    }
    done += got;
    // Stop ends the capture as BrokenOff with the models still reset.
    if (progress.Report(static_cast<double>(done) / static_cast<double>(length)) == Flow::Stop) {
      return RunStatus::BrokenOff;
    }
  }

  for (int c = 0; c < channels; ++c) {
    for (int g = 0; g < kFrameSizeCount; ++g) {
      const Accumulator& sum = sums[static_cast<std::size_t>(c)][static_cast<std::size_t>(g)];
      NoiseModel& model = models[static_cast<std::size_t>(c)][static_cast<std::size_t>(g)];
      // No usable frame: the model stays as reset, and TakeNoisePrint then rejects the block.
      if (sum.counted == 0) continue;
      const float counted = static_cast<float>(sum.counted);
      // Scaled to the DeNoise frame: half the mean for the 128-sample frame analysed at 256.
      model.power = static_cast<float>(DeNoiseFrameLength(g)) / static_cast<float>(AnalysisFrameLength(g)) *
                    (sum.powerSum / counted);
      std::array<float, kNoiseModelOrder> mean{};
      for (int s = 0; s < kNoiseModelOrder; ++s)
        mean[static_cast<std::size_t>(s)] = sum.reflectionSum[static_cast<std::size_t>(s)] / counted;
      ArEstimator& estimator = estimators[static_cast<std::size_t>(g)];
      // The mean reflection coefficients are turned into a polynomial by the same frame size's
      // estimator, and Polynomial then yields the model's coefficients.
      estimator.ToPolynomial(mean.data());
      const auto a = estimator.Polynomial();
      std::copy(a.begin(), a.end(), model.polynomial.begin());
      model.valid = 1;
    }
  }
  return RunStatus::Done;
}

RunStatus TakeNoisePrint(WaveFile* source, std::int64_t mark1, std::int64_t mark2, CurrentNoisePrint& current,
                         const std::string& dataFolder, Progress& progress, UserInterface& ui) {
  // A negative mark means none. Equal marks leave no block.
  if (mark1 < 0 || mark2 < 0 || std::min(mark1, mark2) >= std::max(mark1, mark2)) {
    ui.Error(text::kMarkTheBlock);
    return RunStatus::Failed;
  }
  std::int64_t first = std::min(mark1, mark2);
  std::int64_t last = std::max(mark1, mark2);
  if (last - first < kMinimumBlock - 1) {
    ui.Error(text::kBlockTooSmall);
    return RunStatus::Failed;
  }
  if (!source || !source->IsOpen()) {
    ui.Error(text::kChooseParentWindow);
    return RunStatus::Failed;
  }
  const WaveHeader format = source->Header();
  if (!format.IsSupported() || format.IsWide()) {
    ui.Error(fmt::sprintf(text::kUnsupportedSoundfile, source->GetPath()));
    return RunStatus::Failed;
  }
  // A mark past the end means the end.
  last = std::min(last, source->GetLength() - 1);
  // Rechecked after clamping: e.g. marks 0 and 5000 on a 1500-frame file give last 1499 and fail.
  if (last - first < kMinimumBlock - 1) {
    ui.Error(text::kBlockTooSmall);
    return RunStatus::Failed;
  }

  // Cleared only after every check has passed, so a failure from here on leaves no current
  // NoisePrint.
  current.Clear();
  std::array<NoiseModelSet, 2> models;
  const RunStatus status = CaptureNoiseModels(*source, first, last, models, progress, ui);
  if (status != RunStatus::Done) return status;
  const bool mono = format.channels == 1;
  // A mono capture fills set 0 only. Copying it lets the loop below check both sets and the record
  // carry two usable sets.
  if (mono) models[1] = models[0];
  for (const NoiseModelSet& set : models) {
    for (const NoiseModel& model : set) {
      if (!model.IsValid()) {
        ui.Error(text::kBlockNotAppropriate);
        return RunStatus::Failed;
      }
    }
  }

  NoisePrintRecord record;
  record.name = text::kAnonymous;
  std::error_code error;
  // If the absolute path cannot be formed, the path as opened is stored.
  const std::filesystem::path absolute = std::filesystem::absolute(source->GetPath(), error);
  record.sourcePath = error ? source->GetPath() : absolute.string();
  record.blockFirst = static_cast<std::int32_t>(first);
  record.blockLast = static_cast<std::int32_t>(last);
  record.mono = mono ? 1 : 0;
  record.models = models;
  record.samplesPerSec = format.samplesPerSec;
  record.bitsPerSample = static_cast<std::uint16_t>(format.bitsPerSample);
  record.channels = static_cast<std::uint16_t>(format.channels);
  // Half a second at the source rate, taken between the two marks, decides whether an audition
  // sample is written.
  if (std::max(mark1, mark2) - std::min(mark1, mark2) >= format.samplesPerSec / 2) {
    Convert8Scope convert(*source);
    // A NoisePrint whose sample is missing would be taken silently without it: a failure is one.
    if (!WriteAuditionSample(*source, first, AuditionSamplePath(dataFolder, 0), ui)) return RunStatus::Failed;
    record.hasSample = 1;
  }
  // -1 marks the NoisePrint as not taken from the library.
  current.Set(std::move(record), -1);
  return RunStatus::Done;
}

}  // namespace velt
