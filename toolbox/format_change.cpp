/*
 * Rewrites a soundfile in another sample format and, optionally, at another sampling rate.
 * ChangeFormat sets the destination header, builds one WordReducer and feeds it either block by
 * block through SameRate, or through ConvertRateTo into a ReducingSink; both paths reduce float
 * frames before writing them. ConvertTool wraps this as the "convert" tool. Configure stores the
 * change and the derived target header that Prepare, ResultDataBytes, Run and Report later read,
 * so it has to be called first. Dither is used only when new samples are computed or the word gets
 * narrower.
 */
#include "toolbox/format_change.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <vector>

#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/rate_converter.h"
#include "toolbox/rate_operations.h"

namespace velt {

namespace {

// Frames per block on the same-rate path; the buffer holds this many times the channel count in
// floats.
constexpr std::int64_t kBlockFrames = 16384;

// Significant bits a word carries, for telling whether a change loses any.
int Resolution(SampleFormat format) {
  // Float32 and Pcm32 both count as 32, so converting between them is never "narrower" and gets no
  // dither.
  switch (format) {
    case SampleFormat::Pcm8:
      return 8;
    case SampleFormat::Pcm16:
      return 16;
    case SampleFormat::Pcm24:
      return 24;
    default:
      return 32;
  }
}

// Receives the converter's frames with their fraction, reduces them and writes them.
class ReducingSink final : public FrameSink {
 public:
  // Holds references only: the destination, reducer and ui must outlive the sink.
  ReducingSink(WaveFile& destination, WordReducer& reducer, int channels, UserInterface& ui)
      : destination_(destination), reducer_(reducer), channels_(channels), ui_(ui) {}
  bool KeepsFraction() const override { return true; }
  // Frames are copied because Reduce works in place and the incoming frames are const. The buffer
  // only grows. Example: 16384 stereo frames need 32768 floats.
  bool Put(const float* frames, std::int64_t count) override {
    const auto samples = static_cast<std::size_t>(count * channels_);
    if (buffer_.size() < samples) buffer_.resize(samples);  // the first block, and a long look-ahead once
    std::copy(frames, frames + samples, buffer_.begin());
    reducer_.Reduce(buffer_.data(), count);
    // A short write is reported as a full disk, and returning false tells the caller to stop.
    if (destination_.WriteSamples(buffer_.data(), count) == count) return true;
    ui_.Error(text::kDiskFull);
    return false;
  }

 private:
  WaveFile& destination_;
  WordReducer& reducer_;
  int channels_;
  UserInterface& ui_;
  std::vector<float> buffer_;
};

RunStatus SameRate(WaveFile& source, WaveFile& destination, WordReducer& reducer, Progress& progress,
                   UserInterface& ui) {
  // A negative length means the source could not report one, and the run fails before anything is
  // written.
  const std::int64_t length = source.GetLength();
  if (length < 0) return RunStatus::Failed;
  const int channels = source.Header().channels;
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames * channels));
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t want = std::min(kBlockFrames, length - done);
    // A short read fails the run without a message of its own.
    if (source.ReadSamples(block.data(), want) != want) return RunStatus::Failed;
    reducer.Reduce(block.data(), want);
    if (destination.WriteSamples(block.data(), want) != want) {
      ui.Error(text::kDiskFull);
      return RunStatus::DiskFull;
    }
    done += want;
    // A Stop is honoured only while frames remain, so a Stop reported on the last block still ends
    // as Done.
    if (progress.Report(static_cast<double>(done) / static_cast<double>(length)) == Flow::Stop &&
        done < length)
      return RunStatus::BrokenOff;
  }
  return RunStatus::Done;
}

}  // namespace

WaveHeader ChangedFormat(const WaveHeader& source, const FormatChange& change) {
  // A rate of 0 or below keeps the source's rate; the channel count is always kept.
  return HeaderOf(change.target, source.channels, change.rate > 0 ? change.rate : source.samplesPerSec);
}

Dither EffectiveDither(const WaveHeader& source, const FormatChange& change) {
  // Example: 24-bit to 16-bit at the same rate is narrower, so the chosen dither applies; 16-bit
  // to 24-bit at the same rate gets None; any real rate change keeps the chosen dither, because
  // every sample is recomputed.
  const bool newSamples = change.rate > 0 && change.rate != source.samplesPerSec;
  const bool narrower = Resolution(change.target) < Resolution(FormatOf(source));
  return newSamples || narrower ? change.dither : Dither::None;
}

RunStatus ChangeFormat(WaveFile& source, WaveFile& destination, const FormatChange& change,
                       Progress& progress, UserInterface& ui) {
  const WaveHeader& format = source.Header();
  // Unsupported sources are refused before the destination header is touched.
  if (!format.IsSupported()) {
    ui.Error(UnsupportedFormatMessage(source.GetPath(), format));
    return RunStatus::Failed;
  }
  const WaveHeader target = ChangedFormat(format, change);
  // When SetHeader fails, the run returns without flushing a header.
  if (!destination.SetHeader(target)) return RunStatus::Failed;
  RunStatus status;
  // A failed allocation in the reducer, the block buffers or the converter becomes OutOfMemory
  // with its message.
  try {
    WordReducer reducer(change.target, format.channels, EffectiveDither(format, change));
    if (target.samplesPerSec == format.samplesPerSec) {
      status = SameRate(source, destination, reducer, progress, ui);
    } else {
      ReducingSink sink(destination, reducer, format.channels, ui);
      status = ConvertRateTo(source, 0, -1, target.samplesPerSec, change.quality, -1, sink, progress, ui);
    }
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    status = RunStatus::OutOfMemory;
  }
  // The header is flushed whatever the status, so a broken-off or failed run still leaves a header
  // for the frames written.
  destination.FlushHeader();
  return status;
}

namespace {

// 33 keeps the float entry apart from 32-bit PCM; TargetOf maps every value other than 16, 24 or
// 32 to Float32.
constexpr double kFloatChoice = 33;  // the "float" entry of the bits row

SampleFormat TargetOf(int bits) {
  switch (bits) {
    case 16:
      return SampleFormat::Pcm16;
    case 24:
      return SampleFormat::Pcm24;
    case 32:
      return SampleFormat::Pcm32;
    default:
      return SampleFormat::Float32;
  }
}

// "take-24bit.wav", "take-16bit-44100Hz.wav": the first name of the series that is free.
std::string DefaultName(const std::string& source, const WaveHeader& target, bool rateChanged) {
  namespace fs = std::filesystem;
  // Example: "take.wav" converted to 16-bit at 48000 Hz first tries "take-16bit-48000Hz.wav", then
  // "take-16bit-48000Hz-2.wav", and so on. symlink_status makes a dangling link count as taken.
  const fs::path path(source);
  std::string stem =
      path.stem().string() + "-" +
      (target.formatTag == WaveHeader::kFormatFloat ? std::string("float")
                                                    : fmt::format("{}bit", target.bitsPerSample));
  if (rateChanged) stem += fmt::format("-{}Hz", target.samplesPerSec);
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? stem + ".wav" : fmt::format("{}-{}.wav", stem, n);
    const fs::path candidate = path.parent_path() / name;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
  }
}

class ConvertTool final : public Tool {
 public:
  std::string Key() const override { return "convert"; }
  std::string Caption() const override { return "Convert format"; }
  ToolCode Code() const override { return ToolCode::None; }
  const ParameterTable& Parameters() const override { return ConvertParameterTable(); }
  ToolAbilities Abilities() const override { return {false, false, false, true}; }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    // The bits choice arrives as its numeric value, so the float entry's 33 selects Float32.
    change_.target = TargetOf(values.Whole("bits"));
    change_.rate = values.Whole("rate");
    change_.dither = static_cast<Dither>(values.Whole("dither"));
    change_.quality = values.Whole("quality");
    source_ = source;
    target_ = ChangedFormat(source, change_);
    Refusals refusals;
    // Refused only when both format and rate are unchanged; rate 0 keeps the source's rate, so the
    // same format with rate 0 counts as nothing to do.
    if (FormatOf(source) == change_.target && target_.samplesPerSec == source.samplesPerSec) {
      refusals.messages.push_back(fmt::format("The soundfile already is {} at {} Hz. Nothing to do.",
                                              SampleFormatName(change_.target), source.samplesPerSec));
      refusals.nothingToDo = true;
    }
    return refusals;
  }

  std::optional<RunPlan> Prepare(ProcessingRun&, const std::string& source, const std::string& destination,
                                 RunRange, const RunOptions&, UserInterface& ui) override {
    RunPlan plan;
    plan.source = source;
    // An empty destination gets a free default name beside the source, built from the target
    // header that Configure stored.
    plan.destination = destination.empty()
                           ? DefaultName(source, target_, target_.samplesPerSec != source_.samplesPerSec)
                           : destination;
    std::error_code ec;
    // equivalent reports false with an error code when either path does not exist, so a new
    // destination passes this check.
    if (std::filesystem::equivalent(plan.source, plan.destination, ec)) {
      ui.Error("The result must not be the source: name another file.");
      return std::nullopt;
    }
    return plan;
  }

  std::int64_t ResultDataBytes(const WaveHeader& source) const override {
    // A header with no block size or rate yields the source's data size unchanged.
    if (source.blockAlign <= 0 || source.samplesPerSec <= 0) return source.dataSize;
    // Frames are scaled by the rate ratio, rounded up and multiplied by the target block size.
    // Example: 441000 frames from 44100 to 48000 Hz give 480000 frames; 24-bit stereo (6 bytes per
    // frame) gives 2,880,000 bytes.
    const double frames = static_cast<double>(source.dataSize / source.blockAlign) *
                          static_cast<double>(target_.samplesPerSec) / source.samplesPerSec;
    return static_cast<std::int64_t>(std::ceil(frames)) * target_.blockAlign;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    WaveFile source(&run.ui), destination(&run.ui);
    // The empty target header and the carried chunks are in place before ChangeFormat sets the
    // real header.
    if (!source.Open(run.plan.source, kOpenRead) ||
        !destination.Open(run.plan.destination, kOpenCreateReadWrite) ||
        !destination.SetHeader(EmptyLike(target_)) || !CarrySourceChunks(run, source, destination))
      return RunStatus::Failed;
    figures.samples = source.GetLength();
    const RunStatus status = ChangeFormat(source, destination, change_, run.progress, run.ui);
    figures.jsonTexts.emplace_back("sampleFormat", std::string(SampleFormatKey(change_.target)));
    figures.jsonTexts.emplace_back("dither",
                                   std::string(DitherKey(EffectiveDither(source.Header(), change_))));
    figures.json.emplace_back("samplesPerSec", std::to_string(target_.samplesPerSec));
    figures.json.emplace_back("frames", std::to_string(destination.GetLength()));
    // A failed Close turns only Done into Failed; other statuses are returned as they were.
    if (!destination.Close() && status == RunStatus::Done) return RunStatus::Failed;
    return status;
  }

  // No descriptor, so a converted result leaves no parameter record.
  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override { return nullptr; }

  std::string Report(const RunFigures& figures) const override {
    const Dither dither = EffectiveDither(source_, change_);
    return fmt::format("{} at {} Hz{}. {}", SampleFormatName(change_.target), target_.samplesPerSec,
                       dither == Dither::None ? "" : fmt::format(", {} dither", DitherKey(dither)),
                       NoiseReductionReport(figures));
  }

 private:
  FormatChange change_;
  WaveHeader source_;
  WaveHeader target_;
};

}  // namespace

const ParameterTable& ConvertParameterTable() {
  // The table is built once, on the first call, and shared afterwards.
  static const ParameterTable table = [] {
    ParameterSpec bits;
    bits.key = "bits";
    bits.label = "Sample format";
    bits.kind = ParameterKind::Choice;
    bits.entries = {{"16", 16, "16-bit PCM (CD)"},
                    {"24", 24, "24-bit PCM"},
                    {"32", 32, "32-bit PCM"},
                    {"float", kFloatChoice, "32-bit float"}};
    bits.defaultValue = 16;
    bits.help = "The result's samples: 16, 24, 32 (PCM) or float";
    ParameterSpec rate;
    rate.key = "rate";
    rate.label = "Sample rate";
    rate.unit = "Hz";
    rate.kind = ParameterKind::Whole;
    // Default 0 keeps the source's rate, which the range text also allows.
    rate.defaultValue = 0;
    rate.minimum = 0;
    rate.maximum = WaveHeader::kMaxSamplesPerSec;
    rate.rangeText = fmt::format("The sample rate must be 1 to {} Hz, or 0 to keep the source's.",
                                 WaveHeader::kMaxSamplesPerSec);
    rate.help = "The result's rate; 0 keeps the source's";
    return ParameterTable(
        {bits, rate,
         DitherRow("How a shorter word is reached: none, tpdf or shaped (only where resolution is lost)"),
         ResampleQualityRow()});
  }();
  return table;
}

std::unique_ptr<Tool> MakeConvertTool() {
  return std::make_unique<ConvertTool>();
}

}  // namespace velt
