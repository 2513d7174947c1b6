/*
 * Runs the equalizer over a wave file and records what it did. EqualizerFilter holds one
 * CEqualizerBank per channel, all given the same slider gains, and is the BlockFilter that
 * RunTwoPass drives block by block; it equalizes each block in place and reports whether it
 * clipped. The three entry points differ only in the TwoPassJob they fill (whole file, marked
 * block with warm-up, preview stretch) before sharing Run. EqualizerRecord and EqualizerDescriptor
 * carry the settings into the soundtree as 24 bytes and a text, and EqualizerTool maps the named
 * parameters onto the settings and picks the entry point.
 */
#include "toolbox/equalizer_engine.h"

#include <fmt/printf.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/byte_io.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/toolbox_texts.h"
#include "toolbox/two_pass_run.h"

namespace velt {

namespace {

// Every channel's bank with the run's accumulator; a block counts as clipped when an output sample
// reaches the extremes of the file's format.
class EqualizerFilter final : public BlockFilter {
 public:
  EqualizerFilter(const EqualizerSettings& settings, const WaveHeader& format)
      : eightBit_(format.bitsPerSample == 8) {
    // Stereo gets a left and a right bank over interleaved frames; any other channel count gets
    // one mono bank.
    if (format.channels == 2) {
      banks_.emplace_back(format.samplesPerSec, ChannelSelector::Left);
      banks_.emplace_back(format.samplesPerSec, ChannelSelector::Right);
    } else {
      banks_.emplace_back(format.samplesPerSec, ChannelSelector::Mono);
    }
    // All ten gains are computed and handed over, even when the rate's layout has only 8 or 9
    // bands.
    std::array<float, kMaxBands> gains{};
    for (int b = 0; b < kMaxBands; ++b) {
      gains[static_cast<std::size_t>(b)] =
          SliderGain(settings.sliders[static_cast<std::size_t>(b)], settings.linearPhase);
    }
    for (CEqualizerBank& bank : banks_)
      bank.SetGains(gains);
  }

  bool Valid() const {
    return std::all_of(banks_.begin(), banks_.end(), [](const CEqualizerBank& bank) { return bank.Valid(); });
  }

  void Reset() override {
    for (CEqualizerBank& bank : banks_)
      bank.Reset();
  }

  bool Filter(std::int16_t* frames, std::int64_t count, Direction direction) override {
    // The banks' own limit results are not used: clipping is judged on the equalized block itself.
    Equalize(frames, count, direction);
    // 8-bit samples reach 255 from 127 × 256 on (the soundfile layer narrows by truncation) and 0 only
    // at −32768.
    const std::int16_t top = eightBit_ ? 32512 : 32767;
    // The block is interleaved, so it holds count frames times one sample per bank.
    const std::int64_t samples = count * static_cast<std::int64_t>(banks_.size());
    bool clipped = false;
    for (std::int64_t i = 0; i < samples; ++i)
      clipped |= frames[i] >= top || frames[i] == -32768;
    return clipped;
  }

  // A wide file counts the samples that reach full scale: its word clamps them there.
  bool Filter(float* frames, std::int64_t count, Direction direction) override {
    Equalize(frames, count, direction);
    const std::int64_t samples = count * static_cast<std::int64_t>(banks_.size());
    bool clipped = false;
    for (std::int64_t i = 0; i < samples; ++i)
      clipped |= frames[i] >= 32767.0F || frames[i] <= -32768.0F;
    return clipped;
  }

 private:
  template <typename Sample>
  void Equalize(Sample* frames, std::int64_t count, Direction direction) {
    // Two banks run together in one pass over the interleaved pair; otherwise bank 0 takes the
    // block. Both write back in place.
    if (banks_.size() == 2) {
      CEqualizerBank::ProcessPair(banks_[0], banks_[1], frames, frames, count, direction);
    } else {
      banks_[0].Process(frames, frames, count, direction);
    }
  }

  bool eightBit_;
  std::vector<CEqualizerBank> banks_;
};

EqualizerOutcome Run(const EqualizerSettings& settings, const TwoPassJob& job, WaveFile& source,
                     WaveFile& destination, Progress& progress, UserInterface& ui,
                     TemporaryFolder& temporary) {
  EqualizerOutcome outcome;
  // Construction can throw while the banks allocate; the catch turns that into the same
  // out-of-memory report as an invalid bank.
  std::unique_ptr<EqualizerFilter> filter;
  try {
    filter = std::make_unique<EqualizerFilter>(settings, source.Header());
  } catch (const std::bad_alloc&) {
    filter.reset();
  }
  if (!filter || !filter->Valid()) {
    ui.Error(text::kOutOfMemory);
    outcome.status = RunStatus::OutOfMemory;
    return outcome;
  }
  const TwoPassOutcome run = RunTwoPass(job, *filter, source, destination, progress, ui, temporary);
  outcome.status = run.status;
  outcome.clipped = run.clipped;
  outcome.framesDone = run.framesRead;
  // The clipping warning appears only for a finished or broken-off run, not a failed one; the
  // result is kept either way.
  if (run.clipped && (run.status == RunStatus::Done || run.status == RunStatus::BrokenOff))
    ui.Warning(text::kClipped);
  return outcome;
}

}  // namespace

EqualizerOutcome RunEqualizer(const EqualizerSettings& settings, WaveFile& source, WaveFile& destination,
                              Progress& progress, UserInterface& ui, TemporaryFolder& temporary) {
  TwoPassJob job;
  job.blockFrames = kEqualizerBlockFrames;
  // A negative length reads as an empty file.
  job.readTo = std::max<std::int64_t>(0, source.GetLength());
  job.keepTo = job.readTo;
  job.linearPhase = settings.linearPhase;
  job.forwardToDestination = true;
  job.backwardAfterBreak = true;
  EqualizerOutcome outcome = Run(settings, job, source, destination, progress, ui, temporary);
  // Header and close happen whatever the status; a failed close only turns Done into Failed, so an
  // earlier failure or break keeps its own status.
  destination.FlushHeader();
  if (!destination.Close() && outcome.status == RunStatus::Done) outcome.status = RunStatus::Failed;
  return outcome;
}

EqualizerOutcome RunEqualizerBlock(const EqualizerSettings& settings, WaveFile& source, WaveFile& destination,
                                   std::int64_t blockStart, std::int64_t blockEnd, Progress& progress,
                                   UserInterface& ui, TemporaryFolder& temporary) {
  const std::int64_t length = source.GetLength();
  // The ends may come in either order and are clipped to the file: blockStart 1000, blockEnd 500
  // and length 600 give s = 500, e = 600.
  const std::int64_t s = std::max<std::int64_t>(0, std::min(blockStart, blockEnd));
  const std::int64_t e = std::min(length, std::max(blockStart, blockEnd));
  TwoPassJob job;
  job.blockFrames = kEqualizerBlockFrames;
  // Reading starts up to 256 frames early so the sections have settled when the kept part begins;
  // linear phase needs the same lead past e for the backward pass. In the example, readFrom is 244
  // and readTo stays 600.
  job.readFrom = std::max<std::int64_t>(s - kEqualizerWarmUpFrames, 0);
  job.readTo = settings.linearPhase ? std::min(e + kEqualizerWarmUpFrames, length) : e;
  // An empty block returns a default outcome: Done, nothing clipped, no frames.
  if (s >= e) return {};
  job.keepFrom = s;
  job.keepTo = e;
  // The output goes back to the block's own place in the destination copy, so frames outside it
  // stay as copied.
  job.destinationAt = s;
  job.linearPhase = settings.linearPhase;
  job.forwardToDestination = false;
  return Run(settings, job, source, destination, progress, ui, temporary);
}

EqualizerOutcome RunEqualizerStretch(const EqualizerSettings& settings, WaveFile& source,
                                     WaveFile& destination, std::int64_t start, std::int64_t end,
                                     Progress& progress, UserInterface& ui, TemporaryFolder& temporary) {
  const std::int64_t length = source.GetLength();
  TwoPassJob job;
  job.blockFrames = kEqualizerBlockFrames;
  // The stretch is clipped to the file, end never below start; with no warm-up the kept range
  // equals the read range.
  job.readFrom = std::clamp<std::int64_t>(start, 0, length);
  job.readTo = std::clamp<std::int64_t>(end, job.readFrom, length);
  if (job.readFrom >= job.readTo) return {};
  job.keepFrom = job.readFrom;
  job.keepTo = job.readTo;
  job.linearPhase = settings.linearPhase;
  return Run(settings, job, source, destination, progress, ui, temporary);
}

// bandCount follows the rate, but all ten slider values are kept.
EqualizerRecord EqualizerRecord::Of(const EqualizerSettings& settings, int samplesPerSec) {
  EqualizerRecord record;
  record.bandCount = static_cast<std::int16_t>(BandCount(samplesPerSec));
  record.sliders = settings.sliders;
  record.linearPhase = settings.linearPhase ? 1 : 0;
  return record;
}

void EqualizerRecord::Encode(std::span<std::uint8_t> out) const {
  ByteWriter w(out);
  w.i16(bandCount);
  for (std::int16_t v : sliders)
    w.i16(v);
  w.i16(linearPhase);
}

// Decodes into a local copy and assigns out only when every read succeeded, so a short input
// leaves out unchanged.
bool EqualizerRecord::Decode(std::span<const std::uint8_t> in, EqualizerRecord& out) {
  ByteReader r(in);
  EqualizerRecord d;
  d.bandCount = r.i16();
  for (std::int16_t& v : d.sliders)
    v = r.i16();
  d.linearPhase = r.i16();
  if (!r.ok()) return false;
  out = d;
  return true;
}

// The stored count is printed as is, but at most ten gains are listed, each as −v: bandCount 2
// with sliders 3 and −2 gives " -3, 2 dB."; a count of 0 or less lists no gains.
std::string EqualizerParameterText(const EqualizerRecord& record) {
  const int bands = std::clamp<int>(record.bandCount, 0, kMaxBands);
  std::string text = fmt::sprintf(text::kEqualizerText, static_cast<int>(record.bandCount));
  for (int b = 0; b < bands; ++b) {
    text += fmt::sprintf(" %d", -static_cast<int>(record.sliders[static_cast<std::size_t>(b)]));
    text += b + 1 < bands ? "," : " dB.";
  }
  if (record.linearPhase) {
    text += "\r\n";
    text += text::kLinearPhaseOn;
  }
  return text;
}

static_assert(EqualizerRecord::kSize <= kParameterRecordSize);

void EqualizerDescriptor::WriteRecord(ParameterRecord& field) const {
  // Zeroing first leaves the bytes past the 24 encoded ones at zero.
  field.fill(0);
  record_.Encode(std::span<std::uint8_t>(field.data(), EqualizerRecord::kSize));
}

bool EqualizerDescriptor::ReadRecord(const ParameterRecord& field) {
  return EqualizerRecord::Decode(std::span<const std::uint8_t>(field.data(), EqualizerRecord::kSize),
                                 record_);
}

std::string EqualizerGainKey(int band) {
  return "gain" + std::to_string(band + 1);
}

namespace {

ParameterTable MakeEqualizerTable() {
  std::vector<ParameterSpec> rows;
  for (int b = 0; b < kMaxBands; ++b) {
    ParameterSpec gain;
    gain.key = EqualizerGainKey(b);
    gain.label = "Gain of band " + std::to_string(b + 1);
    gain.unit = "dB";
    gain.kind = ParameterKind::Whole;
    gain.minimum = -kSliderLimit;
    gain.maximum = kSliderLimit;
    gain.help = gain.label + " in dB, the lowest band first";
    gain.hidden = true;
    rows.push_back(gain);
  }
  ParameterSpec linear;
  linear.key = "linear-phase";
  linear.label = "Linear phase";
  linear.kind = ParameterKind::Switch;
  linear.help =
      "Zero phase: equalize forward, then backward over the result with the square root of each gain";
  rows.push_back(linear);
  return ParameterTable(std::move(rows));
}

class EqualizerTool final : public Tool {
 public:
  std::string Key() const override { return "eq"; }
  std::string Caption() const override { return "Equalizer"; }
  ToolCode Code() const override { return ToolCode::Equalizer; }
  const ParameterTable& Parameters() const override { return EqualizerParameterTable(); }
  ToolAbilities Abilities() const override { return {true, true, false, true}; }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    // A slider value v shows as a gain of −v dB.
    for (int b = 0; b < kMaxBands; ++b) {
      // Each value is clamped to ±15 and negated into a slider value: a requested +6 dB becomes v
      // = −6, which SliderGain turns back into +6 dB.
      const double gain = std::clamp<double>(values.Get(EqualizerGainKey(b)), -kSliderLimit, kSliderLimit);
      settings_.sliders[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(-gain);
    }
    settings_.linearPhase = values.On("linear-phase");
    samplesPerSec_ = source.samplesPerSec;
    return {};
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    WaveFile source(&run.ui), destination(&run.ui);
    if (!OpenRunFiles(run, source, destination)) return RunStatus::Failed;
    const RunRange& range = run.plan.range;
    EqualizerOutcome outcome;
    // A stretch run is never treated as whole, even if its range covers the file.
    const bool whole = !run.stretchOnly && range.WholeFile();
    if (run.stretchOnly) {
      outcome = RunEqualizerStretch(settings_, source, destination, range.start, range.end, run.progress,
                                    run.ui, run.temporary);
    } else if (whole) {
      // The whole-file run completes and closes the destination itself.
      outcome = RunEqualizer(settings_, source, destination, run.progress, run.ui, run.temporary);
    } else {
      outcome = RunEqualizerBlock(settings_, source, destination, range.start, range.end, run.progress,
                                  run.ui, run.temporary);
    }
    // Only the whole-file path closes the destination itself, so the other two are completed here.
    if (!whole) {
      destination.FlushHeader();
      destination.Close();
    }
    figures.samples = outcome.framesDone;
    // The band count follows the rate seen by Configure, or 44100 Hz (ten bands) before any
    // Configure.
    figures.json.emplace_back("bands", std::to_string(BandCount(samplesPerSec_)));
    figures.json.emplace_back("clipped", outcome.clipped ? "true" : "false");
    return outcome.status;
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<EqualizerDescriptor>(EqualizerRecord::Of(settings_, samplesPerSec_));
  }

 private:
  EqualizerSettings settings_;
  int samplesPerSec_ = 44100;
};

}  // namespace

const ParameterTable& EqualizerParameterTable() {
  static const ParameterTable table = MakeEqualizerTable();
  return table;
}

std::unique_ptr<Tool> MakeEqualizerTool() {
  return std::make_unique<EqualizerTool>();
}

}  // namespace velt
