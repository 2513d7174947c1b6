#include "toolbox/filter_engine.h"

#include <algorithm>
#include <new>

#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "restore/restore_texts.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

std::unique_ptr<FilterCascade> MakeFilterCascade(const FilterSettings& s, int samplesPerSec,
                                                 ChannelSelector channel) {
  const double fs = samplesPerSec;
  const int order = FilterOrder(s.kind, s.choice, s.linearPhase);
  const auto omega = [fs](double f) { return static_cast<float>(kTwoPi * f / fs); };
  switch (s.kind) {
    case FilterKind::LowPass:
      return std::make_unique<CLowPassCascade>(channel, order, omega(s.frequency));
    case FilterKind::HighPass:
      return std::make_unique<CHighPassCascade>(channel, order, omega(s.frequency));
    case FilterKind::BandPass:
      return std::make_unique<CBandPassCascade>(channel, order, omega(s.frequency), omega(s.higherFrequency));
    case FilterKind::BandStop:
      return std::make_unique<CBandStopCascade>(channel, order, omega(s.frequency), omega(s.higherFrequency));
    case FilterKind::Notch: {
      const double f0 = s.frequency;
      return std::make_unique<CNotchCascade>(channel, kTwoPi * f0 / fs, f0 / RejectionBandHz(s.choice));
    }
  }
  return nullptr;
}

ChannelFilters::ChannelFilters(const FilterSettings& settings, int samplesPerSec, int channels) {
  if (channels == 2) {
    cascades_.push_back(MakeFilterCascade(settings, samplesPerSec, ChannelSelector::Left));
    cascades_.push_back(MakeFilterCascade(settings, samplesPerSec, ChannelSelector::Right));
  } else {
    cascades_.push_back(MakeFilterCascade(settings, samplesPerSec, ChannelSelector::Mono));
  }
}

void ChannelFilters::Reset() {
  for (auto& cascade : cascades_)
    cascade->Reset();
}

bool ChannelFilters::Filter(std::int16_t* frames, std::int64_t count, Direction direction) {
  bool clipped = false;
  for (auto& cascade : cascades_)
    clipped |= cascade->Process(frames, frames, count, direction);
  return clipped;
}

namespace {

RunStatus Run(const FilterSettings& settings, const TwoPassJob& job, WaveFile& source, WaveFile& destination,
              Progress& progress, UserInterface& ui, TemporaryFolder& temporary, std::int64_t* framesDone) {
  if (framesDone) *framesDone = 0;
  const WaveHeader& format = source.Header();
  std::unique_ptr<ChannelFilters> filters;
  try {
    filters = std::make_unique<ChannelFilters>(settings, format.samplesPerSec, format.channels);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  const TwoPassOutcome outcome = RunTwoPass(job, *filters, source, destination, progress, ui, temporary);
  if (framesDone) *framesDone = outcome.framesRead;
  return outcome.status;
}

}  // namespace

RunStatus RunFilter(const FilterSettings& settings, WaveFile& source, WaveFile& destination,
                    Progress& progress, UserInterface& ui, TemporaryFolder& temporary,
                    std::int64_t* framesDone) {
  TwoPassJob job;
  job.blockFrames = kFilterBlockFrames;
  job.readFrom = 0;
  job.readTo = std::max<std::int64_t>(0, source.GetLength());
  job.keepFrom = 0;
  job.keepTo = job.readTo;
  job.destinationAt = 0;
  job.linearPhase = settings.linearPhase;
  job.forwardToDestination = true;
  job.backwardAfterBreak = true;
  const RunStatus status = Run(settings, job, source, destination, progress, ui, temporary, framesDone);
  // The frames that reached the disk stay described, whatever happened.
  destination.FlushHeader();
  if (!destination.Close() && status == RunStatus::Done) return RunStatus::Failed;
  return status;
}

int FilterResultCode(RunStatus status) {
  switch (status) {
    case RunStatus::Done:
      return 0;
    case RunStatus::BrokenOff:
      return 1;
    default:
      return 255;
  }
}

RunStatus RunFilterBlock(const FilterSettings& settings, WaveFile& source, WaveFile& destination,
                         std::int64_t blockStart, std::int64_t blockEnd, Progress& progress,
                         UserInterface& ui, TemporaryFolder& temporary, std::int64_t* framesDone) {
  if (framesDone) *framesDone = 0;
  const std::int64_t length = source.GetLength();
  const std::int64_t s = std::max<std::int64_t>(0, std::min(blockStart, blockEnd));
  const std::int64_t e = std::min(length, std::max(blockStart, blockEnd));
  TwoPassJob job;
  job.blockFrames = kFilterBlockFrames;
  job.readFrom = std::max<std::int64_t>(s - kFilterWarmUpFrames, 0);
  job.readTo = settings.linearPhase ? std::min(e + kFilterWarmUpFrames, length) : e;
  if (s >= job.readTo) return RunStatus::Done;
  job.keepFrom = s;
  job.keepTo = e;
  job.destinationAt = s;
  job.linearPhase = settings.linearPhase;
  job.forwardToDestination = false;
  job.backwardAfterBreak = false;
  return Run(settings, job, source, destination, progress, ui, temporary, framesDone);
}

RunStatus RunFilterStretch(const FilterSettings& settings, WaveFile& source, WaveFile& destination,
                           std::int64_t start, std::int64_t end, Progress& progress, UserInterface& ui,
                           TemporaryFolder& temporary, std::int64_t* framesDone) {
  const std::int64_t length = source.GetLength();
  TwoPassJob job;
  job.blockFrames = kFilterBlockFrames;
  job.readFrom = std::clamp<std::int64_t>(start, 0, length);
  job.readTo = std::clamp<std::int64_t>(end, job.readFrom, length);
  job.keepFrom = job.readFrom;
  job.keepTo = job.readTo;
  job.destinationAt = 0;
  job.linearPhase = settings.linearPhase;
  job.forwardToDestination = true;
  job.backwardAfterBreak = false;
  return Run(settings, job, source, destination, progress, ui, temporary, framesDone);
}

std::optional<Stretch> PreviewStretch(std::int64_t cursor, double seconds, int samplesPerSec,
                                      std::int64_t length, UserInterface& ui) {
  if (!(seconds > 0.0)) {
    ui.Error(text::kInvalidLocalTime);
    return std::nullopt;
  }
  const double frames = std::min(seconds * samplesPerSec, 9e15);
  Stretch stretch;
  stretch.start = std::max<std::int64_t>(0, cursor - static_cast<std::int64_t>(frames / 2.0));
  stretch.end = std::min<std::int64_t>(stretch.start + static_cast<std::int64_t>(frames), length - 1);
  stretch.end = std::max(stretch.end, stretch.start);
  return stretch;
}

}  // namespace velt
