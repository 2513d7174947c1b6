#include "spectral/noise_reducer.h"

#include <fmt/printf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>

#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/run_texts.h"
#include "spectral/ar_estimator.h"
#include "spectral/band_split.h"
#include "spectral/convert8_scope.h"
#include "spectral/noise_print_record.h"
#include "spectral/real_fft.h"
#include "spectral/texts.h"

namespace velt {

namespace {

// The smallest noise level a bin is measured against: keeps the ratios finite for a model that
// evaluates to nothing.
constexpr float kNoiseFloor = 1e-20f;
// How much of the previous frame's estimate the a-priori signal-to-noise ratio keeps, by
// "Smoothing range": more smoothing, fewer isolated tones left from the noise, slower onsets.
constexpr float kCarryOver[kListEntries] = {0.5f, 0.75f, 0.9f, 0.95f, 0.98f};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void Report(UserInterface* ui, const std::string& message) {
  if (ui) ui->Error(message);
}

// The frames are windowed on the way in and on the way out by the square root of a raised-cosine
// taper over the overlap (flat in between), so that consecutive frames' squared windows add up to
// one: a frame whose gains are all 1 comes back exactly, whatever the frame size and overlap.
std::vector<float> NoiseReductionWindow(int m, int c) {
  std::vector<float> window(static_cast<std::size_t>(m), 1.0f);
  for (int i = 0; i < c; ++i) {
    const double rise = std::sqrt(0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / c));
    window[static_cast<std::size_t>(i)] = static_cast<float>(rise);
    window[static_cast<std::size_t>(m - 1 - i)] = static_cast<float>(rise);
  }
  return window;
}

}  // namespace

struct NoiseReducer::State {
  FrameGeometry geo{};
  int channels = 1;
  int bins = 0;  // m/2 + 1
  float unit = 1;
  float minimum = -32768;
  float maximum = 32767;
  float carryOver = 0.9f;
  RealFft fft;
  std::vector<float> carving;  // K(j) at j - 1
  std::vector<float> window;   // analysis and synthesis, m values

  struct Channel {
    BandSplit split;
    std::vector<float> noise;    // the noise's expected power per bin (aN or the flat level), at j - 1
    std::vector<float> inverse;  // 1 / noise
    std::vector<float> low;      // v slots of m samples (position p at p - 1)
    std::vector<float> high;
    std::vector<float> spectrum;  // v slots of m + 1 floats, half-complex from element 1
    std::vector<float> ratio;     // v slots of m/2 + 1: each bin's estimated signal-to-noise ratio
    std::vector<float> estimate;  // the last frame's estimated signal power per bin
    std::vector<float> carryLow;  // c samples
    std::vector<float> carryHigh;
    std::vector<float> overlap;  // m: the overlap-add of the frames synthesised so far
  };
  std::array<Channel, 2> channel;
  std::vector<float> y;      // m + 1, 1-based
  std::vector<float> power;  // m/2 + 1
  std::vector<float> gain;   // m/2 + 1
  std::vector<std::int16_t> input;
  std::vector<std::int16_t> output;
  std::int64_t readPosition = 0;
  std::int64_t outputBase = 0;
  std::int64_t nextWrite = 0;  // the first position not written yet

  explicit State(UserInterface* ui) : fft(ui) {}
};

NoiseReductionJob NoiseReductionJob::From(NoiseTool tool, const NoiseReductionSettings& settings) {
  NoiseReductionJob job;
  job.tool = tool;
  job.value = settings.value;
  job.frameSize = settings.frameSize;
  job.smoothingRange = settings.smoothingRange;
  job.frequencyCarving = settings.frequencyCarving;
  job.overlay = settings.overlay;
  job.range = settings.range;
  return job;
}

std::optional<NoiseReductionPlan> PlanNoiseReduction(const NoiseReductionJob& job, int channels,
                                                     std::int64_t length, const std::string& sourcePath) {
  UserInterface* ui = job.ui;
  auto inList = [](int index, int entries) { return index >= 0 && index < entries; };
  if (!inList(job.frameSize, kListEntries) || !inList(job.smoothingRange, kListEntries) ||
      !inList(job.overlay, kListEntries) || !inList(job.frequencyCarving, kCarvingEntries)) {
    Report(ui, text::kListIndexOutOfRange);
    return std::nullopt;
  }
  const FrameGeometry geo = Geometry(job.frameSize, job.smoothingRange, job.overlay);

  if (job.tool == NoiseTool::DeNoise) {
    if (!job.noisePrint) {
      Report(ui, text::kNoisePrintNotSelected);
      return std::nullopt;
    }
    for (int c = 0; c < channels; ++c) {
      if (!job.noisePrint->models[static_cast<std::size_t>(c)][static_cast<std::size_t>(job.frameSize)]
               .IsValid()) {
        Report(ui, text::kBlockNotAppropriate);
        return std::nullopt;
      }
    }
  }

  // The range and the context around it.
  NoiseReductionPlan plan;
  const std::int64_t hop = geo.hop;
  plan.length = length;
  if (job.range == NoiseRange::All && !job.rangeOnlyOutput) {
    plan.start = 0;
    plan.last = length - 1;
  } else {
    plan.start = job.start;
    plan.last = job.end - 1;
    if (plan.start < 0 || plan.last < plan.start || plan.last >= length) {
      Report(ui, fmt::sprintf(text::kRangeOutsideSoundfile, sourcePath));
      return std::nullopt;
    }
  }
  const bool rangeRun = job.range != NoiseRange::All || job.rangeOnlyOutput;
  plan.earlyStart = rangeRun && plan.start - hop >= 0;
  plan.g = plan.earlyStart ? plan.start - hop : plan.start;
  plan.history = std::min<std::int64_t>(plan.g / hop, geo.w);
  if (plan.history < geo.w && plan.earlyStart) {
    plan.earlyStart = false;
    plan.g = plan.start;
    plan.history = std::min<std::int64_t>(plan.g / hop, geo.w);
  }
  plan.main = std::max<std::int64_t>(0, FloorDiv(plan.last - geo.c - plan.g + 1, hop));
  plan.covered = plan.main == 0 ? plan.last : plan.g + geo.c + plan.main * hop;
  plan.future =
      std::min<std::int64_t>(std::max<std::int64_t>(FloorDiv(length - plan.covered, hop), 0), geo.w);
  if (plan.main == 0 && plan.history == geo.w && plan.future == geo.w) {
    // Too short for a main frame, but with full context: one frame, of which only the range is written.
    if (plan.last + hop >= length) {
      Report(ui, text::kTooLittleRight);
      return std::nullopt;
    }
    plan.main = 1;
    plan.covered = plan.g + geo.c + hop;
  }
  if (plan.main < geo.v && (plan.history < geo.w || plan.future < geo.w)) {
    if (plan.history < geo.w) Report(ui, text::kTooLittleLeft);
    if (plan.future < geo.w) Report(ui, text::kTooLittleRight);
    return std::nullopt;
  }
  plan.remainder = plan.last - plan.covered;
  plan.firstRead = plan.g - plan.history * hop;
  plan.firstOutput = plan.history + 1;
  plan.lastOutput = plan.history + plan.main + (plan.remainder >= 0 ? 1 : 0);
  plan.frames = std::max(plan.history + plan.main + plan.future, plan.lastOutput);
  return plan;
}

NoiseReducer::NoiseReducer(const NoiseReductionJob& job) : job_(job) {}

NoiseReducer::~NoiseReducer() = default;

void NoiseReducer::Release() {
  state_.reset();
}

RunStatus NoiseReducer::Construct() {
  UserInterface* ui = job_.ui;
  WaveFile* source = job_.source;
  if (!source || !source->IsOpen()) {
    Report(ui, text::kChooseParentWindow);
    return result_.status = RunStatus::Failed;
  }
  const WaveHeader format = source->Header();
  if (!format.IsSupported() || format.IsWide()) {
    Report(ui, fmt::sprintf(text::kUnsupportedSoundfile, source->GetPath()));
    return result_.status = RunStatus::Failed;
  }
  if (!job_.output || !job_.output->IsOpen()) {
    Report(ui, text::kErrorOpeningResult);
    return result_.status = RunStatus::Failed;
  }
  const auto planned = PlanNoiseReduction(job_, format.channels, source->GetLength(), source->GetPath());
  if (!planned) return result_.status = RunStatus::Failed;
  plan_ = *planned;
  const NoiseReductionPlan& plan = plan_;
  const FrameGeometry geo = Geometry(job_.frameSize, job_.smoothingRange, job_.overlay);
  const std::int64_t hop = geo.hop;
  const int channels = format.channels;
  const bool deNoise = job_.tool == NoiseTool::DeNoise;
  const bool rangeRun = job_.range != NoiseRange::All || job_.rangeOnlyOutput;

  // Buffers, once for the run.
  try {
    state_ = std::make_unique<State>(ui);
    State& st = *state_;
    st.geo = geo;
    st.channels = channels;
    st.bins = geo.m / 2 + 1;
    st.unit = SampleUnit(format);
    st.minimum = format.bitsPerSample == 8 ? -128.0f : -32768.0f;
    st.maximum = format.bitsPerSample == 8 ? 127.0f : 32767.0f;
    st.carryOver = kCarryOver[job_.smoothingRange];
    st.carving.resize(static_cast<std::size_t>(st.bins));
    for (int j = 1; j <= st.bins; ++j)
      st.carving[static_cast<std::size_t>(j - 1)] = CarvingWeight(job_.frequencyCarving, j, geo.m);
    st.window = NoiseReductionWindow(geo.m, geo.c);
    const auto slots = static_cast<std::size_t>(geo.v);
    const auto bins = static_cast<std::size_t>(st.bins);
    for (int c = 0; c < channels; ++c) {
      State::Channel& ch = st.channel[static_cast<std::size_t>(c)];
      ch.noise.assign(bins, 0.0f);
      ch.inverse.assign(bins, 0.0f);
      ch.low.assign(slots * static_cast<std::size_t>(geo.m), 0.0f);
      ch.high.assign(slots * static_cast<std::size_t>(geo.m), 0.0f);
      ch.spectrum.assign(slots * static_cast<std::size_t>(geo.m + 1), 0.0f);
      ch.ratio.assign(slots * bins, 0.0f);
      ch.estimate.assign(bins, 0.0f);
      ch.carryLow.assign(static_cast<std::size_t>(geo.c), 0.0f);
      ch.carryHigh.assign(static_cast<std::size_t>(geo.c), 0.0f);
      ch.overlap.assign(static_cast<std::size_t>(geo.m), 0.0f);
      ch.split.Reset(BandSplitAlpha(format.samplesPerSec), 0.0f);
    }
    st.y.assign(static_cast<std::size_t>(geo.m + 1), 0.0f);
    st.power.assign(bins, 0.0f);
    st.gain.assign(bins, 0.0f);
    st.input.assign(static_cast<std::size_t>(hop * channels), 0);
    st.output.assign(static_cast<std::size_t>(geo.m * channels), 0);
  } catch (const std::bad_alloc&) {
    state_.reset();
    Report(ui, text::kOutOfMemory);
    return result_.status = RunStatus::OutOfMemory;
  }
  State& st = *state_;
  if (!st.fft.Prepare(geo.m)) {
    state_.reset();
    return result_.status = RunStatus::OutOfMemory;
  }

  // The noise the gains are measured against, as the power it is expected to leave in a bin of a
  // windowed frame: its power per sample (per unit of frequency) times the window's energy, which the
  // taper makes the hop.
  const float windowEnergy = static_cast<float>(hop);
  if (deNoise) {
    ArEstimator model(ui);
    if (!model.Init(ArMethod::Burg, kNoiseModelOrder, 256, false)) {
      state_.reset();
      return result_.status = RunStatus::OutOfMemory;
    }
    const float alpha = 5.0f * job_.value;
    // The 128-sample frame reads its model on the 256-point grid of its analysis, every second
    // value: bin j - 1 of 128 points lies at the frequency of bin 2 (j - 1) of 256. Its stored
    // power is scaled to the 128-sample frame (half the analysis frame's), so it is doubled back.
    const int grid = job_.frameSize == 0 ? 256 : geo.m;
    const int step = grid / geo.m;
    for (int c = 0; c < channels; ++c) {
      const NoiseModel& noise =
          job_.noisePrint->models[static_cast<std::size_t>(c)][static_cast<std::size_t>(job_.frameSize)];
      model.SetPower(noise.power * static_cast<float>(step) * windowEnergy);
      model.Spectrum(grid, noise.polynomial.data());
      const auto spectrum = model.SpectrumValues();
      State::Channel& ch = st.channel[static_cast<std::size_t>(c)];
      for (int j = 1; j <= st.bins; ++j) {
        ch.noise[static_cast<std::size_t>(j - 1)] =
            alpha * spectrum[static_cast<std::size_t>((j - 1) * step)];
      }
    }
  } else {
    // White hiss of variance 10^(g - 0.4) (8-bit: 10^(0.7 g - 0.4) / 256 in byte units).
    const float g = job_.value;
    const float variance =
        format.bitsPerSample == 8 ? std::pow(10.0f, 0.7f * g - 0.4f) / 256.0f : std::pow(10.0f, g - 0.4f);
    for (int c = 0; c < channels; ++c) {
      std::fill(st.channel[static_cast<std::size_t>(c)].noise.begin(),
                st.channel[static_cast<std::size_t>(c)].noise.end(), variance * windowEnergy);
    }
  }
  for (int c = 0; c < channels; ++c) {
    State::Channel& ch = st.channel[static_cast<std::size_t>(c)];
    for (std::size_t j = 0; j < ch.noise.size(); ++j) {
      ch.noise[j] = std::max(ch.noise[j], kNoiseFloor);
      ch.inverse[j] = 1.0f / ch.noise[j];
    }
  }

  // The output: an All run and a test run write a fresh file, a range run its copy of the source.
  WaveFile& output = *job_.output;
  const WaveHeader outputFormat =
      WaveHeader::Pcm(format.channels, format.samplesPerSec, format.bitsPerSample);
  if (!rangeRun || job_.rangeOnlyOutput) {
    if ((output.GetLength() > 0 && !output.Truncate()) || !output.SetHeader(outputFormat)) {
      state_.reset();
      Report(ui, text::kErrorOpeningResult);
      return result_.status = RunStatus::Failed;
    }
    st.outputBase = job_.rangeOnlyOutput ? plan.start : 0;
  } else {
    if (!output.Header().SameFormat(format) || output.GetLength() <= plan.last) {
      state_.reset();
      Report(ui, text::kErrorOpeningResult);
      return result_.status = RunStatus::Failed;
    }
    st.outputBase = 0;
  }
  return result_.status = RunStatus::Done;
}

RunStatus NoiseReducer::Process() {
  const auto started = std::chrono::steady_clock::now();
  result_ = NoiseReductionResult{};
  if (!state_) return result_.status = RunStatus::Failed;
  State& st = *state_;
  const NoiseReductionPlan& plan = plan_;
  const FrameGeometry& geo = st.geo;
  const int channels = st.channels;
  const int m = geo.m;
  const int c = geo.c;
  const int hop = geo.hop;
  const auto slotSize = static_cast<std::size_t>(m);
  const auto spectrumSize = static_cast<std::size_t>(m + 1);
  const auto bins = static_cast<std::size_t>(st.bins);
  WaveFile& source = *job_.source;
  WaveFile& output = *job_.output;
  UserInterface* ui = job_.ui;
  NoProgress noProgress;
  Progress& progress = job_.progress ? *job_.progress : noProgress;
  Convert8Scope sourceConvert(source);
  Convert8Scope outputConvert(output);
  RunStatus status = RunStatus::Done;

  // Reads `count` frames from the read position (zeros past the end of the file) and splits them
  // into low and high bands at lowOut/highOut (per channel, stride 1).
  auto readAndSplit = [&](std::int64_t count, std::array<float*, 2> lowOut,
                          std::array<float*, 2> highOut) -> bool {
    std::int64_t got = 0;
    if (st.readPosition < plan.length) {
      got = source.Read(st.input.data(), std::min(count, plan.length - st.readPosition));
      if (got < 0) return false;
    }
    std::fill(st.input.begin() + got * channels, st.input.begin() + count * channels, std::int16_t{0});
    const float inverseUnit = 1.0f / st.unit;  // a power of two: exact
    for (int ch = 0; ch < channels; ++ch) {
      State::Channel& chan = st.channel[static_cast<std::size_t>(ch)];
      float* __restrict low = lowOut[static_cast<std::size_t>(ch)];
      float* __restrict high = highOut[static_cast<std::size_t>(ch)];
      const std::int16_t* in = st.input.data() + ch;
      BandSplit split = chan.split;
      for (std::int64_t i = 0; i < count; ++i) {
        const BandSplit::Bands bands = split.Split(static_cast<float>(in[i * channels]) * inverseUnit);
        low[i] = bands.low;
        high[i] = bands.high;
      }
      chan.split = split;
    }
    st.readPosition += count;
    return true;
  };

  if (source.Seek(plan.firstRead, SeekOrigin::Begin) < 0) return result_.status = RunStatus::Failed;
  st.readPosition = plan.firstRead;
  if (!readAndSplit(c, {st.channel[0].carryLow.data(), st.channel[1].carryLow.data()},
                    {st.channel[0].carryHigh.data(), st.channel[1].carryHigh.data()})) {
    return result_.status = RunStatus::Failed;
  }
  if (output.Seek(plan.start - st.outputBase, SeekOrigin::Begin) < 0)
    return result_.status = RunStatus::Failed;
  st.nextWrite = plan.start;
  const float* window = st.window.data();
  const float carryOver = st.carryOver;
  const float fresh = 1.0f - carryOver;

  // Synthesises frame f from its spectrum and gains, adds it to the overlap of the frames before it
  // and writes the positions of the range that no later frame touches: the frame's first hop, or all
  // of it for the last frame of the run. `frames` is the last frame read.
  auto synthesise = [&](std::int64_t f, std::int64_t frames) -> RunStatus {
    const bool last = f > plan.frames;
    const std::int64_t begin = plan.firstRead + (f - 1) * hop;
    const bool needed = begin + m > plan.start && begin <= plan.last;
    for (int ch = 0; ch < channels && !needed; ++ch)
      std::fill(st.channel[static_cast<std::size_t>(ch)].overlap.begin(),
                st.channel[static_cast<std::size_t>(ch)].overlap.end(), 0.0f);
    if (!needed) return RunStatus::Done;
    const std::int64_t from = std::max(st.nextWrite, begin);
    const std::int64_t to = std::min(begin + (last ? m : hop), plan.last + 1);
    const std::size_t slot = static_cast<std::size_t>(f % geo.v);
    const std::size_t before = static_cast<std::size_t>((f + geo.v - 1) % geo.v);
    const std::size_t after = static_cast<std::size_t>((f + 1) % geo.v);
    float* y = st.y.data();
    float* __restrict gain = st.gain.data();
    const float* carving = st.carving.data();
    for (int ch = 0; ch < channels; ++ch) {
      State::Channel& chan = st.channel[static_cast<std::size_t>(ch)];
      // The gain: the frame's estimate of the signal-to-noise ratio, smoothed with its neighbours',
      // through the Wiener rule.
      const float* mid = chan.ratio.data() + slot * bins;
      const float* prev = f > 0 ? chan.ratio.data() + before * bins : mid;
      const float* next = f < frames ? chan.ratio.data() + after * bins : mid;
      for (std::size_t j = 0; j < bins; ++j) {
        const float r = 0.5f * mid[j] + 0.25f * (prev[j] + next[j]);
        gain[j] = r / (1.0f + r) * carving[j];
      }
      const float* spectrum = chan.spectrum.data() + slot * spectrumSize;
      y[1] = spectrum[1] * gain[0];
      for (int k = 1; k < m / 2; ++k) {
        y[1 + k] = spectrum[1 + k] * gain[k];
        y[m + 1 - k] = spectrum[m + 1 - k] * gain[k];
      }
      y[m / 2 + 1] = spectrum[m / 2 + 1] * gain[m / 2];
      st.fft.Inverse(y);
      float* __restrict overlap = chan.overlap.data();
      std::copy(overlap + hop, overlap + m, overlap);
      std::fill(overlap + c, overlap + m, 0.0f);
      for (int i = 0; i < m; ++i)
        overlap[i] += window[i] * y[i + 1];
      const float* low = chan.low.data() + slot * slotSize;
      std::int16_t* out = st.output.data() + ch;
      const int unit = static_cast<int>(st.unit);
      for (std::int64_t position = from; position < to; ++position) {
        const auto i = static_cast<std::size_t>(position - begin);
        float value = overlap[i] + low[i];
        if (!(value >= st.minimum)) value = std::isnan(value) ? 0.0f : st.minimum;
        if (value > st.maximum) value = st.maximum;
        out[(position - from) * channels] =
            static_cast<std::int16_t>(static_cast<int>(std::lrint(value)) * unit);
      }
    }
    if (to <= from) return RunStatus::Done;
    const std::int64_t count = to - from;
    const std::int64_t written = output.Write(st.output.data(), count);
    if (written > 0) result_.samplesWritten += written;
    st.nextWrite = to;
    if (written != count) {
      Report(ui, text::kDiskFull);
      return RunStatus::DiskFull;
    }
    return RunStatus::Done;
  };

  // Analyses frame f into its slot: its samples (the carried overlap and a hop read from the file;
  // frame 0 is the carried overlap after a hop of silence), its spectrum and each bin's estimate.
  auto analyse = [&](std::int64_t f) -> bool {
    const std::size_t slot = static_cast<std::size_t>(f % geo.v);
    std::array<float*, 2> lowNew{}, highNew{};
    for (int ch = 0; ch < channels; ++ch) {
      State::Channel& chan = st.channel[static_cast<std::size_t>(ch)];
      float* low = chan.low.data() + slot * slotSize;
      float* high = chan.high.data() + slot * slotSize;
      if (f == 0) {
        std::fill(low, low + hop, 0.0f);
        std::fill(high, high + hop, 0.0f);
        std::copy(chan.carryLow.begin(), chan.carryLow.end(), low + hop);
        std::copy(chan.carryHigh.begin(), chan.carryHigh.end(), high + hop);
      } else {
        std::copy(chan.carryLow.begin(), chan.carryLow.end(), low);
        std::copy(chan.carryHigh.begin(), chan.carryHigh.end(), high);
      }
      lowNew[static_cast<std::size_t>(ch)] = low + c;
      highNew[static_cast<std::size_t>(ch)] = high + c;
    }
    if (f > 0 && !readAndSplit(hop, lowNew, highNew)) return false;
    for (int ch = 0; ch < channels; ++ch) {
      State::Channel& chan = st.channel[static_cast<std::size_t>(ch)];
      const float* low = chan.low.data() + slot * slotSize;
      const float* high = chan.high.data() + slot * slotSize;
      std::copy(low + hop, low + m, chan.carryLow.begin());
      std::copy(high + hop, high + m, chan.carryHigh.begin());
      float* spectrum = chan.spectrum.data() + slot * spectrumSize;
      for (int i = 0; i < m; ++i)
        spectrum[i + 1] = window[i] * high[i];
      st.fft.Forward(spectrum);
      // Powers first (bins 0 and m/2 have no imaginary part), then the estimates in one straight loop.
      float* __restrict power = st.power.data();
      power[0] = spectrum[1] * spectrum[1];
      for (int j = 1; j < m / 2; ++j)
        power[j] = spectrum[1 + j] * spectrum[1 + j] + spectrum[m + 1 - j] * spectrum[m + 1 - j];
      power[m / 2] = spectrum[m / 2 + 1] * spectrum[m / 2 + 1];
      // The a-priori signal-to-noise ratio of each bin, decided from the last frame's estimate of the
      // signal and this frame's excess over the noise; its Wiener gain gives this frame's estimate.
      const float* inverse = chan.inverse.data();
      float* __restrict estimate = chan.estimate.data();
      float* __restrict ratio = chan.ratio.data() + slot * bins;
      for (std::size_t j = 0; j < bins; ++j) {
        const float excess = power[j] * inverse[j] - 1.0f;
        const float prior = carryOver * estimate[j] * inverse[j] + fresh * (excess > 0.0f ? excess : 0.0f);
        const float g = prior / (1.0f + prior);
        estimate[j] = g * g * power[j];
        ratio[j] = estimate[j] * inverse[j];
      }
    }
    return true;
  };

  // Every position is shared by two frames: the run's first frame shares its start with frame 0,
  // and its last frame its end with one more frame read past the plan (zeros past the file's end).
  analyse(0);
  for (std::int64_t f = 1; f <= plan.frames; ++f) {
    if (!analyse(f)) {
      status = RunStatus::Failed;
      break;
    }
    status = synthesise(f - 1, f);
    if (status != RunStatus::Done) break;
    if (progress.Report(static_cast<double>(f) / static_cast<double>(plan.frames)) == Flow::Stop) {
      status = RunStatus::BrokenOff;
      break;
    }
  }
  if (status == RunStatus::Done) {
    const std::int64_t extra = plan.frames + 1;
    if (!analyse(extra)) {
      status = RunStatus::Failed;
    } else {
      status = synthesise(plan.frames, extra);
      if (status == RunStatus::Done) status = synthesise(extra, extra);
    }
  }

  output.FlushHeader();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result_.status = status;
  result_.interrupted = status == RunStatus::BrokenOff;
  result_.preciseSeconds = elapsed;
  result_.seconds = static_cast<std::int64_t>(elapsed);
  result_.ratio = result_.samplesWritten > 0
                      ? static_cast<double>(result_.seconds) * source.Header().samplesPerSec /
                            static_cast<double>(result_.samplesWritten)
                      : 0.0;
  return status;
}

NoiseReductionResult RunNoiseReduction(const NoiseReductionJob& job) {
  NoiseReducer reducer(job);
  if (reducer.Construct() != RunStatus::Done) return reducer.Result();
  reducer.Process();
  reducer.Release();
  return reducer.Result();
}

NoiseReductionTestResult RunNoiseReductionTest(NoiseReductionJob job, std::int64_t position,
                                               double localSeconds, TemporaryFolder& folder) {
  NoiseReductionTestResult test;
  if (!job.source || !job.source->IsOpen()) {
    Report(job.ui, text::kChooseParentWindow);
    return test;
  }
  if (!(localSeconds > 0)) {
    Report(job.ui, text::kInvalidLocalTime);
    return test;
  }
  const std::int64_t length = job.source->GetLength();
  const auto half = static_cast<std::int64_t>(localSeconds * job.source->Header().samplesPerSec / 2.0);
  test.start = std::clamp<std::int64_t>(position - half, 0, std::max<std::int64_t>(length - 1, 0));
  test.end = std::clamp<std::int64_t>(position + half, 0, length - 1) + 1;
  WaveFile result(job.ui);
  result.SetReportFileErrors(false);
  if (!result.OpenTemporary(folder)) {
    Report(job.ui, text::kErrorOpeningResult);
    return test;
  }
  result.SetReportFileErrors(true);
  job.output = &result;
  job.range = NoiseRange::Window;
  job.start = test.start;
  job.end = test.end;
  job.rangeOnlyOutput = true;
  test.result = RunNoiseReduction(job);
  const std::string path = result.GetPath();
  const bool kept = test.result.status == RunStatus::Done || test.result.status == RunStatus::BrokenOff;
  if (kept) {
    test.length = result.GetLength();
    test.path = path;
    result.Close();
  } else {
    result.CloseAndDelete();
  }
  return test;
}

}  // namespace velt
