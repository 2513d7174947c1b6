/*
 * Builds filter cascades from a FilterSettings, drives them through the two-pass runner over a
 * soundfile, and wraps this as a tool with per-kind parameter tables. Each channel gets its own
 * cascade, and all of them work in place on the same interleaved buffer; ChannelFilters is what
 * RunTwoPass is given. The three entry points differ only in the TwoPassJob they fill. One covers
 * the whole file, one writes a marked block back at its own position with warm-up frames read
 * around it, and one copies a stretch to the start of the destination. FilterTool reads the
 * parameter rows into settings_, has CheckFilterSettings refuse them against the source's rate,
 * and picks the entry point from the run's range.
 */
#include "toolbox/filter_engine.h"

#include <algorithm>
#include <new>

#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/run_texts.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

std::unique_ptr<FilterCascade> MakeFilterCascade(const FilterSettings& s, int samplesPerSec,
                                                 ChannelSelector channel) {
  // Frequencies become float angles in radians per sample, 2π f / fs: 1000 Hz at 44100 Hz gives
  // about 0.1425.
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
      // The notch gets its angle in double and no order. Its second value is the notch frequency
      // divided by the chosen 3-dB rejection band, so a narrower band gives a larger ratio.
      return std::make_unique<CNotchCascade>(channel, kTwoPi * f0 / fs, f0 / RejectionBandHz(s.choice));
    }
  }
  // Reached only for a kind value outside the five cases, and then the cascade is null.
  return nullptr;
}

ChannelFilters::ChannelFilters(const FilterSettings& settings, int samplesPerSec, int channels) {
  // Only exactly two channels get a Left and a Right cascade; any other count gets a single Mono
  // one.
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
  // Each cascade filters the whole buffer in place on its own channel. |= does not short-circuit,
  // so every cascade runs, and the result is true when any of them clipped.
  for (auto& cascade : cascades_)
    clipped |= cascade->Process(frames, frames, count, direction);
  return clipped;
}

bool ChannelFilters::Filter(float* frames, std::int64_t count, Direction direction) {
  bool clipped = false;
  for (auto& cascade : cascades_)
    clipped |= cascade->Process(frames, frames, count, direction);
  return clipped;
}

namespace {

RunStatus Run(const FilterSettings& settings, const TwoPassJob& job, WaveFile& source, WaveFile& destination,
              Progress& progress, UserInterface& ui, TemporaryFolder& temporary, std::int64_t* framesDone) {
  // framesDone is zeroed first, so a failure before the run still leaves a defined count.
  if (framesDone) *framesDone = 0;
  const WaveHeader& format = source.Header();
  std::unique_ptr<ChannelFilters> filters;
  try {
    // A bad_alloc thrown while building any cascade is caught here and reported once as out of
    // memory.
    filters = std::make_unique<ChannelFilters>(settings, format.samplesPerSec, format.channels);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  const TwoPassOutcome outcome = RunTwoPass(job, *filters, source, destination, progress, ui, temporary);
  // The frames read are passed on whatever status the run ended with.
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
  // The whole file is read and kept, and the forward pass goes straight to the destination at
  // frame 0; a negative length counts as 0.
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
  // A failed close turns only a Done into Failed; a break or an earlier failure keeps its own
  // status.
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
      // Every other status, OutOfMemory and DiskFull among them, gives 255.
      return 255;
  }
}

RunStatus RunFilterBlock(const FilterSettings& settings, WaveFile& source, WaveFile& destination,
                         std::int64_t blockStart, std::int64_t blockEnd, Progress& progress,
                         UserInterface& ui, TemporaryFolder& temporary, std::int64_t* framesDone) {
  if (framesDone) *framesDone = 0;
  const std::int64_t length = source.GetLength();
  // The bounds may come in either order: s is the lower one raised to 0, and e is the higher one
  // cut to the length.
  const std::int64_t s = std::max<std::int64_t>(0, std::min(blockStart, blockEnd));
  const std::int64_t e = std::min(length, std::max(blockStart, blockEnd));
  TwoPassJob job;
  job.blockFrames = kFilterBlockFrames;
  // Up to kFilterWarmUpFrames frames before s are read to settle the filter, and after e only with
  // linear phase. With W warm-up frames, a block 1000 .. 5000 of a long file reads 1000 - W ..
  // 5000 + W, or 1000 - W .. 5000 without linear phase.
  job.readFrom = std::max<std::int64_t>(s - kFilterWarmUpFrames, 0);
  job.readTo = settings.linearPhase ? std::min(e + kFilterWarmUpFrames, length) : e;
  // A block wholly past the end gives s >= readTo: with length 100 and a block 200 .. 300, e = 100
  // and nothing is filtered.
  if (s >= job.readTo) return RunStatus::Done;
  job.keepFrom = s;
  job.keepTo = e;
  // Only s .. e is kept and written at its own position, leaving the destination's other frames as
  // they are; the destination is not closed here.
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
  // start is clamped into 0 .. length and end into start .. length, so reversed or out-of-range
  // bounds give an empty stretch. The stretch is read without warm-up and lands at the
  // destination's frame 0.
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

namespace {

ParameterSpec FrequencyRow(std::string key, std::string label, double defaultValue, FilterKind kind) {
  ParameterSpec row;
  // The help text must be built before label is moved into row.label below.
  row.help = label + " in Hz";
  row.key = std::move(key);
  row.label = std::move(label);
  row.unit = "Hz";
  row.defaultValue = defaultValue;
  row.minimum = LowestFrequency(kind);
  // The true upper limit depends on the source's rate; the tool refuses in the dialog's words.
  row.maximum = FrequencyLimit(384000, kind);
  row.maximumText = "L";
  return row;
}

ParameterTable MakeFilterTable(FilterKind kind) {
  const FilterSettings defaults = DefaultFilterSettings(kind);
  std::vector<ParameterSpec> rows;
  switch (kind) {
    case FilterKind::LowPass:
    case FilterKind::HighPass:
      rows.push_back(FrequencyRow("cutoff", "Cutoff frequency (-3 dB)", defaults.frequency, kind));
      break;
    case FilterKind::BandPass:
    case FilterKind::BandStop:
      rows.push_back(FrequencyRow("lower", "Lower cutoff frequency", defaults.frequency, kind));
      rows.push_back(FrequencyRow("higher", "Higher cutoff frequency", defaults.higherFrequency, kind));
      break;
    case FilterKind::Notch: {
      rows.push_back(FrequencyRow("frequency", "Notch frequency", defaults.frequency, kind));
      ParameterSpec band;
      band.key = "band";
      band.label = "3-dB rejection band";
      band.unit = "Hz";
      band.kind = ParameterKind::Choice;
      // The notch's default is the Hz value of the default choice, and each entry carries its Hz
      // value both as text and as number.
      band.defaultValue = RejectionBandHz(defaults.choice);
      for (const int hertz : kRejectionBandHz)
        band.entries.push_back({std::to_string(hertz), double(hertz), {}});
      band.help = "3-dB rejection band in Hz";
      rows.push_back(band);
      break;
    }
  }
  // Every kind but the notch gets the slope row, and every kind ends with the linear-phase switch.
  if (kind != FilterKind::Notch) {
    ParameterSpec slope;
    slope.key = "slope";
    slope.label = "Stopband attenuation";
    slope.unit = "dB/oct";
    slope.kind = ParameterKind::Choice;
    slope.defaultValue = SlopeDbPerOctave(defaults.choice);
    for (const int db : kSlopeDbPerOctave)
      slope.entries.push_back({std::to_string(db), double(db), {}});
    slope.help = "Stopband attenuation in dB/oct (order 4, 8 or 14; with --linear-phase 2, 4 or 8 run twice)";
    rows.push_back(slope);
  }
  ParameterSpec linear;
  linear.key = "linear-phase";
  linear.label = "Linear phase";
  linear.kind = ParameterKind::Switch;
  linear.help =
      "Zero phase: filter forward, then backward over the result (the squared magnitude; a marked range "
      "gets 100 samples of warm-up on both sides)";
  rows.push_back(linear);
  return ParameterTable(std::move(rows));
}

class FilterTool final : public Tool {
 public:
  explicit FilterTool(FilterKind kind) : settings_(DefaultFilterSettings(kind)) {}

  std::string Key() const override { return FilterWord(settings_.kind); }
  std::string Caption() const override { return FilterCaption(settings_.kind); }
  ToolCode Code() const override { return FilterToolCode(settings_.kind); }
  const ParameterTable& Parameters() const override { return FilterParameterTable(settings_.kind); }
  ToolAbilities Abilities() const override { return {true, true, false, true}; }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    const FilterKind kind = settings_.kind;
    switch (kind) {
      case FilterKind::LowPass:
      case FilterKind::HighPass:
        settings_.frequency = static_cast<float>(values.Get("cutoff"));
        break;
      case FilterKind::BandPass:
      case FilterKind::BandStop:
        settings_.frequency = static_cast<float>(values.Get("lower"));
        settings_.higherFrequency = static_cast<float>(values.Get("higher"));
        break;
      case FilterKind::Notch:
        settings_.frequency = static_cast<float>(values.Get("frequency"));
        break;
    }
    // A negative index from the lookup falls back to entry 0.
    settings_.choice = kind == FilterKind::Notch ? std::max(0, RejectionBandIndexOf(values.Whole("band")))
                                                 : std::max(0, SlopeIndexOf(values.Whole("slope")));
    settings_.linearPhase = values.On("linear-phase");
    Refusals refusals;
    // The rate-dependent limits are checked here, after settings_ already hold the new values, so
    // a refused configuration still leaves them changed.
    refusals.messages = CheckFilterSettings(settings_, source.samplesPerSec);
    return refusals;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    WaveFile source(&run.ui), destination(&run.ui);
    if (!OpenRunFiles(run, source, destination)) return RunStatus::Failed;
    const RunRange& range = run.plan.range;
    RunStatus status;
    // A stretch-only run takes precedence over a whole-file range.
    if (run.stretchOnly) {
      status = RunFilterStretch(settings_, source, destination, range.start, range.end, run.progress, run.ui,
                                run.temporary, &figures.samples);
    } else if (range.WholeFile()) {
      // The whole-file run completes and closes the destination itself.
      return RunFilter(settings_, source, destination, run.progress, run.ui, run.temporary, &figures.samples);
    } else {
      status = RunFilterBlock(settings_, source, destination, range.start, range.end, run.progress, run.ui,
                              run.temporary, &figures.samples);
    }
    // The block and stretch runs leave the destination open, so its header is flushed and it is
    // closed here.
    destination.FlushHeader();
    destination.Close();
    return status;
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<FilterDescriptor>(Code(), FilterRecord::Of(settings_));
  }

 private:
  FilterSettings settings_;
};

}  // namespace

const ParameterTable& FilterParameterTable(FilterKind kind) {
  // The tables are built once, on the first call, and indexed by the kind's value minus one. Their
  // order must therefore follow FilterKind's values from 1: LowPass, HighPass, BandPass, Notch,
  // BandStop.
  static const ParameterTable tables[] = {
      MakeFilterTable(FilterKind::LowPass), MakeFilterTable(FilterKind::HighPass),
      MakeFilterTable(FilterKind::BandPass), MakeFilterTable(FilterKind::Notch),
      MakeFilterTable(FilterKind::BandStop)};
  return tables[static_cast<int>(kind) - 1];
}

std::unique_ptr<Tool> MakeFilterTool(FilterKind kind) {
  return std::make_unique<FilterTool>(kind);
}

}  // namespace velt
