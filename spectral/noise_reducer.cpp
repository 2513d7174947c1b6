#include "spectral/noise_reducer.h"

#include <fmt/printf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <new>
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

constexpr std::int64_t kResumEvery = 100;  // frames between full resummations of the gain sum
constexpr float kTrackKeep = 0.999f;
constexpr float kTrackTake = 0.001f;
constexpr int kSeamOrder = 4;
// Below this the level-tracking sums are taken as zero: after a long digital silence they would
// otherwise creep through the denormal range (slowly) and end in 0 / 0.
constexpr float kTrackFloor = 1e-30f;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void Report(UserInterface* ui, const std::string& message) {
  if (ui) ui->Error(message);
}

}  // namespace

struct NoiseReducer::State {
  FrameGeometry geo{};
  int channels = 1;
  int bins = 0;  // m/2 + 1
  float unit = 1;
  float minimum = -32768;
  float maximum = 32767;
  RealFft fft;
  ArEstimator seamFit;
  std::vector<float> carving;  // K(j)/v at j - 1

  struct Channel {
    BandSplit split;
    std::vector<float> noise;  // aN(j), or the flat level, at j - 1
    std::vector<float> low;    // v slots of m samples (position p at p - 1)
    std::vector<float> high;
    std::vector<float> spectrum;  // v slots of m + 1 floats, half-complex from element 1
    std::vector<float> gains;     // v slots of m/2 + 1
    std::vector<float> sigma;     // the running gain sum
    std::vector<float> carryLow;  // c samples
    std::vector<float> carryHigh;
    std::array<float, kSeamOrder> zHistory{};  // [0] is the latest high-band value written
    std::array<float, kSeamOrder> seam{};      // a1..a4
    float see = 1;
    float sex = 1;
  };
  std::array<Channel, 2> channel;
  std::vector<float> y;      // m + 1, 1-based
  std::vector<float> z;      // the seam's output, at the same positions
  std::vector<float> power;  // m/2 + 1
  std::vector<std::int16_t> input;
  std::vector<std::int16_t> output;
  std::int64_t readPosition = 0;
  std::int64_t outputBase = 0;
  bool historyFromSplit = false;
  bool continueInput = true;  // there are four input samples before start

  explicit State(UserInterface* ui) : fft(ui), seamFit(ui) {}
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
  if (!format.IsSupported()) {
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
    st.carving.resize(static_cast<std::size_t>(st.bins));
    for (int j = 1; j <= st.bins; ++j) {
      st.carving[static_cast<std::size_t>(j - 1)] =
          CarvingWeight(job_.frequencyCarving, j, geo.m) / static_cast<float>(geo.v);
    }
    const auto slots = static_cast<std::size_t>(geo.v);
    for (int c = 0; c < channels; ++c) {
      State::Channel& ch = st.channel[static_cast<std::size_t>(c)];
      ch.noise.assign(static_cast<std::size_t>(st.bins), 0.0f);
      ch.low.assign(slots * static_cast<std::size_t>(geo.m), 0.0f);
      ch.high.assign(slots * static_cast<std::size_t>(geo.m), 0.0f);
      ch.spectrum.assign(slots * static_cast<std::size_t>(geo.m + 1), 0.0f);
      ch.gains.assign(slots * static_cast<std::size_t>(st.bins), 0.0f);
      ch.sigma.assign(static_cast<std::size_t>(st.bins), 0.0f);
      ch.carryLow.assign(static_cast<std::size_t>(geo.c), 0.0f);
      ch.carryHigh.assign(static_cast<std::size_t>(geo.c), 0.0f);
      ch.split.Reset(BandSplitAlpha(format.samplesPerSec), 0.0f);
    }
    st.y.assign(static_cast<std::size_t>(geo.m + 1), 0.0f);
    st.z.assign(static_cast<std::size_t>(geo.m + 1), 0.0f);
    st.power.assign(static_cast<std::size_t>(st.bins), 0.0f);
    st.input.assign(static_cast<std::size_t>(hop * channels), 0);
    st.output.assign(static_cast<std::size_t>(geo.m * channels), 0);
  } catch (const std::bad_alloc&) {
    state_.reset();
    Report(ui, text::kOutOfMemory);
    return result_.status = RunStatus::OutOfMemory;
  }
  State& st = *state_;
  if (!st.fft.Prepare(geo.m) || !st.seamFit.Init(ArMethod::Burg, kSeamOrder, static_cast<int>(hop), false)) {
    state_.reset();
    return result_.status = RunStatus::OutOfMemory;
  }

  // The noise the gains are measured against.
  if (deNoise) {
    ArEstimator model(ui);
    if (!model.Init(ArMethod::Burg, kNoiseModelOrder, 256, false)) {
      state_.reset();
      return result_.status = RunStatus::OutOfMemory;
    }
    const float alpha = 5.0f * job_.value;
    // The 128-sample frame reads its model on the 256-point grid of its analysis, every second
    // value: bin j - 1 of 128 points lies at the frequency of bin 2 (j - 1) of 256.
    const int grid = job_.frameSize == 0 ? 256 : geo.m;
    const int step = grid / geo.m;
    for (int c = 0; c < channels; ++c) {
      const NoiseModel& noise =
          job_.noisePrint->models[static_cast<std::size_t>(c)][static_cast<std::size_t>(job_.frameSize)];
      model.SetPower(noise.power * static_cast<float>(grid - kNoiseModelOrder));
      model.Spectrum(grid, noise.polynomial.data());
      const auto spectrum = model.SpectrumValues();
      State::Channel& ch = st.channel[static_cast<std::size_t>(c)];
      for (int j = 1; j <= st.bins; ++j) {
        ch.noise[static_cast<std::size_t>(j - 1)] =
            alpha * spectrum[static_cast<std::size_t>((j - 1) * step)];
      }
    }
  } else {
    const float g = job_.value;
    const float m = static_cast<float>(geo.m);
    const float level = format.bitsPerSample == 8 ? m * std::pow(10.0f, 0.7f * g - 0.4f) / 256.0f
                                                  : m * std::pow(10.0f, g - 0.4f);
    for (int c = 0; c < channels; ++c) {
      std::fill(st.channel[static_cast<std::size_t>(c)].noise.begin(),
                st.channel[static_cast<std::size_t>(c)].noise.end(), level);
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
  const int halfOverlap = c / 2;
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

  // The seam's first history: the high band of the four samples before start. When the analysis
  // starts at start itself the split has not seen them; their plain values are what a split starting
  // there would give.
  st.historyFromSplit = plan.firstRead <= plan.start - kSeamOrder;
  st.continueInput = plan.start >= kSeamOrder;
  if (!st.historyFromSplit) {
    std::array<std::int16_t, kSeamOrder * 2> before{};
    const std::int64_t from = std::max<std::int64_t>(0, plan.start - kSeamOrder);
    const std::int64_t count = plan.start - from;
    if (count > 0 &&
        (source.Seek(from, SeekOrigin::Begin) < 0 || source.Read(before.data(), count) != count)) {
      return result_.status = RunStatus::Failed;
    }
    for (int ch = 0; ch < channels; ++ch) {
      auto& history = st.channel[static_cast<std::size_t>(ch)].zHistory;
      history.fill(0.0f);
      for (std::int64_t i = 0; i < count; ++i) {
        // history[0] is the sample just before start.
        history[static_cast<std::size_t>(count - 1 - i)] =
            before[static_cast<std::size_t>(i * channels + ch)] / st.unit;
      }
    }
  }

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
      if (st.historyFromSplit) {
        const std::int64_t from = std::max(st.readPosition, plan.start - kSeamOrder);
        const std::int64_t to = std::min(st.readPosition + count, plan.start);
        for (std::int64_t position = from; position < to; ++position) {
          chan.zHistory[static_cast<std::size_t>(plan.start - 1 - position)] =
              high[position - st.readPosition];
        }
      }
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

  // One output frame: all channels reconstructed, then written as one block.
  auto outputFrame = [&](std::int64_t frame) -> RunStatus {
    const std::size_t slot = static_cast<std::size_t>((frame - 1) % geo.v);
    const std::int64_t frameStart = plan.firstRead + (frame - 1) * hop;
    const bool first = frame == plan.firstOutput;
    std::int64_t lo = first ? plan.start : frameStart + halfOverlap;
    std::int64_t hi = frame == plan.lastOutput ? plan.last : frameStart + halfOverlap + hop - 1;
    lo = std::max(lo, plan.start);
    hi = std::min(hi, plan.last);
    if (hi < lo) return RunStatus::Done;
    const int p0 = static_cast<int>(lo - frameStart) + 1;
    const int p1 = static_cast<int>(hi - frameStart) + 1;
    float* y = st.y.data();
    for (int ch = 0; ch < channels; ++ch) {
      State::Channel& chan = st.channel[static_cast<std::size_t>(ch)];
      const float* spectrum = chan.spectrum.data() + slot * spectrumSize;
      const float* sigma = chan.sigma.data();
      y[1] = spectrum[1] * sigma[0];
      for (int k = 1; k < m / 2; ++k) {
        y[1 + k] = spectrum[1 + k] * sigma[k];
        y[m + 1 - k] = spectrum[m + 1 - k] * sigma[k];
      }
      y[m / 2 + 1] = spectrum[m / 2 + 1] * sigma[m / 2];
      st.fft.Inverse(y);
      // Seam healing: a model of the frame's own centre carries the join with what was written.
      if (st.seamFit.FitAutocorrelation(y + halfOverlap + 1)) {
        const auto a = st.seamFit.Polynomial();
        std::copy(a.begin(), a.end(), chan.seam.begin());
      }
      const float a1 = chan.seam[0], a2 = chan.seam[1], a3 = chan.seam[2], a4 = chan.seam[3];
      float z1 = chan.zHistory[0], z2 = chan.zHistory[1], z3 = chan.zHistory[2], z4 = chan.zHistory[3];
      float* zs = st.z.data();
      int p = p0;
      if (first) {
        // The run's first four values continue the preceding input by the model alone. A file's
        // first samples have no input before them to continue: they start from the frame itself.
        for (; p <= std::min(p1, p0 + kSeamOrder - 1); ++p) {
          const float z = st.continueInput ? -(a1 * z1 + a2 * z2 + a3 * z3 + a4 * z4) : y[p];
          z4 = z3;
          z3 = z2;
          z2 = z1;
          z1 = z;
          zs[p] = z;
        }
      }
      for (; p <= p1; ++p) {
        const float u = y[p] + a1 * y[p - 1] + a2 * y[p - 2] + a3 * y[p - 3] + a4 * y[p - 4];
        const float z = (u - (a2 * z2 + a3 * z3 + a4 * z4)) - a1 * z1;
        z4 = z3;
        z3 = z2;
        z2 = z1;
        z1 = z;
        zs[p] = z;
      }
      chan.zHistory = {z1, z2, z3, z4};

      const float* low = chan.low.data() + slot * slotSize;  // position p at p - 1
      const float* high = chan.high.data() + slot * slotSize;
      std::int16_t* out = st.output.data() + ch;
      const int ramp = first ? halfOverlap : 0;
      const float step = 1.0f / static_cast<float>(halfOverlap);
      const int unit = static_cast<int>(st.unit);
      float see = chan.see, sex = chan.sex;
      for (int q = p0; q <= p1; ++q) {
        const int k = q - p0 + 1;
        const float e = zs[q] + low[q - 1];
        const float x = low[q - 1] + high[q - 1];
        see = kTrackKeep * see + kTrackTake * e * e;
        sex = kTrackKeep * sex + kTrackTake * e * x;
        if (see < kTrackFloor) see = sex = 0.0f;
        const float rho = see > 0.0f ? sex / see : 1.0f;
        float value = k <= ramp ? e * (1.0f + (static_cast<float>(k) * step) * (rho - 1.0f)) : e * rho;
        if (!(value >= st.minimum)) value = std::isnan(value) ? 0.0f : st.minimum;
        if (value > st.maximum) value = st.maximum;
        out[(q - p0) * channels] = static_cast<std::int16_t>(static_cast<int>(value) * unit);
      }
      chan.see = see;
      chan.sex = sex;
    }
    const std::int64_t count = p1 - p0 + 1;
    const std::int64_t written = output.Write(st.output.data(), count);
    if (written > 0) result_.samplesWritten += written;
    if (written != count) {
      Report(ui, text::kDiskFull);
      return RunStatus::DiskFull;
    }
    return RunStatus::Done;
  };

  std::int64_t next = plan.firstOutput;
  for (std::int64_t f = 1; f <= plan.frames; ++f) {
    const std::size_t slot = static_cast<std::size_t>((f - 1) % geo.v);
    std::array<float*, 2> lowNew{}, highNew{};
    for (int ch = 0; ch < channels; ++ch) {
      State::Channel& chan = st.channel[static_cast<std::size_t>(ch)];
      if (f > geo.v) {
        // The slot is reused: its frame leaves the average.
        const float* old = chan.gains.data() + slot * bins;
        for (std::size_t j = 0; j < bins; ++j)
          chan.sigma[j] -= old[j];
      }
      float* low = chan.low.data() + slot * slotSize;
      float* high = chan.high.data() + slot * slotSize;
      std::copy(chan.carryLow.begin(), chan.carryLow.end(), low);
      std::copy(chan.carryHigh.begin(), chan.carryHigh.end(), high);
      lowNew[static_cast<std::size_t>(ch)] = low + c;
      highNew[static_cast<std::size_t>(ch)] = high + c;
    }
    if (!readAndSplit(hop, lowNew, highNew)) {
      status = RunStatus::Failed;
      break;
    }
    for (int ch = 0; ch < channels; ++ch) {
      State::Channel& chan = st.channel[static_cast<std::size_t>(ch)];
      const float* low = chan.low.data() + slot * slotSize;
      const float* high = chan.high.data() + slot * slotSize;
      std::copy(low + hop, low + m, chan.carryLow.begin());
      std::copy(high + hop, high + m, chan.carryHigh.begin());
      float* spectrum = chan.spectrum.data() + slot * spectrumSize;
      std::copy(high, high + m, spectrum + 1);
      st.fft.Forward(spectrum);
      float* __restrict gains = chan.gains.data() + slot * bins;
      const float* noise = chan.noise.data();
      const float* carving = st.carving.data();
      // Powers first (bins 0 and m/2 have no imaginary part), then the gains in one straight loop.
      float* __restrict power = st.power.data();
      power[0] = spectrum[1] * spectrum[1];
      for (int j = 1; j < m / 2; ++j)
        power[j] = spectrum[1 + j] * spectrum[1 + j] + spectrum[m + 1 - j] * spectrum[m + 1 - j];
      power[m / 2] = spectrum[m / 2 + 1] * spectrum[m / 2 + 1];
      for (std::size_t j = 0; j < bins; ++j) {
        const float d = power[j] - noise[j];
        // d > 0 implies a positive power, so the quotient is positive and its root defined.
        gains[j] = d > 0.0f ? __builtin_sqrtf(d / power[j]) * carving[j] : 0.0f;
      }
      if (f % kResumEvery == 0) {
        const std::int64_t held = std::min<std::int64_t>(f, geo.v);
        std::fill(chan.sigma.begin(), chan.sigma.end(), 0.0f);
        for (std::int64_t s = 0; s < held; ++s) {
          const float* g = chan.gains.data() + static_cast<std::size_t>(s) * bins;
          for (std::size_t j = 0; j < bins; ++j)
            chan.sigma[j] += g[j];
        }
      } else {
        for (std::size_t j = 0; j < bins; ++j)
          chan.sigma[j] += gains[j];
      }
    }
    if (f >= geo.v) {
      const std::int64_t centre = std::min(f - geo.w, plan.lastOutput);
      while (next <= centre && status == RunStatus::Done)
        status = outputFrame(next++);
      if (status != RunStatus::Done) break;
    }
    if (progress.Report(static_cast<double>(f) / static_cast<double>(plan.frames)) == Flow::Stop) {
      status = RunStatus::BrokenOff;
      break;
    }
  }
  // After the last frame the ones still owed are output with the final average.
  while (status == RunStatus::Done && next <= plan.lastOutput)
    status = outputFrame(next++);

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
