/*
 * Implements three commands that change a soundfile's time base, both as engines and as tools.
 * Resample and Trim length both copy the source's format into an empty destination and then call
 * ConvertRate. Resample writes the new rate into the destination's header. Trim length derives a
 * conversion rate from the ratio of new to current data bytes and keeps the source's header rate,
 * so the sound gets longer or shorter. Adjust sample rate rewrites the header of the source itself
 * and keeps a registered file's info record in step. Each tool's Configure fills the members that
 * Run, Report and Descriptor read later.
 */
#include "toolbox/rate_operations.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/byte_io.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/run_texts.h"
#include "run/tool.h"
#include "soundtree/info_record.h"
#include "soundtree/registry.h"
#include "toolbox/rate_converter.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

// The four fields go out in a fixed order (destination, quality, source, mode), and Decode reads
// them back in that same order, so any change must be made to both.
void ResampleParameters::Encode(std::span<std::uint8_t> out) const {
  ByteWriter w(out);
  w.i32(destinationFrequency);
  w.i32(quality);
  w.i32(sourceFrequency);
  w.i32(mode);
}

// Fields are read into a temporary and copied to out only when the reader reports success, so out
// is left untouched on short input.
bool ResampleParameters::Decode(std::span<const std::uint8_t> in, ResampleParameters& out) {
  ByteReader r(in);
  ResampleParameters d;
  d.destinationFrequency = r.i32();
  d.quality = r.i32();
  d.sourceFrequency = r.i32();
  d.mode = r.i32();
  if (!r.ok()) return false;
  out = d;
  return true;
}

// Any value other than kQualityVeryGood, including 4 or 6, is named Good.
const char* QualityName(int quality) {
  return quality == kQualityVeryGood ? text::kVeryGood : text::kGood;
}

std::string ResampleParameterText(const ResampleParameters& p) {
  return fmt::sprintf(text::kResampleText, p.sourceFrequency, p.destinationFrequency, QualityName(p.quality));
}

// Only the TrimLength mode is named differently; any other mode value, known or not, shows as
// Resample.
std::string ResampleDescriptor::Name() const {
  return parameters_.mode == static_cast<std::int32_t>(ResampleMode::TrimLength)
             ? text::kTrimLengthName
             : ToolName(ToolCode::Resample);
}

// The whole record is zeroed first, so the bytes past the 16 encoded ones are zero; the
// static_assert stops at compile time an encoding that would not fit the field.
void ResampleDescriptor::WriteRecord(ParameterRecord& field) const {
  static_assert(ResampleParameters::kSize <= kParameterRecordSize);
  field.fill(0);
  parameters_.Encode(std::span<std::uint8_t>(field.data(), ResampleParameters::kSize));
}

// Only the first kSize bytes are decoded; on failure parameters_ keeps its previous value, because
// Decode assigns only on success.
bool ResampleDescriptor::ReadRecord(const ParameterRecord& field) {
  return ResampleParameters::Decode(std::span<const std::uint8_t>(field.data(), ResampleParameters::kSize),
                                    parameters_);
}

RunStatus Resample(WaveFile& source, WaveFile& destination, int destinationRate, int quality,
                   Progress& progress, UserInterface& ui) {
  // The header is copied from the source and only the rate fields are changed. For example, stereo
  // 16-bit (blockAlign 4) converted to 44100 Hz gets 176400 bytes per second.
  WaveHeader format = source.Header();
  // The destination starts with no data; ConvertRate appends the frames.
  format.dataSize = 0;
  // The result's rate is set before any frame, so that the chunks it carries are laid out for it.
  format.samplesPerSec = destinationRate;
  format.avgBytesPerSec = format.blockAlign * destinationRate;
  if (!destination.SetHeader(format)) return RunStatus::Failed;
  const RunStatus status =
      ConvertRate(source, destination, 0, -1, destinationRate, quality, -1, progress, ui);
  // Runs whatever ConvertRate returned, so a failed or broken-off result still gets its header
  // completed.
  destination.FlushHeader();
  return status;
}

namespace {

// Reports the old rate and the frame count through optional pointers, where null skips them. Close
// runs even when SetHeader failed, and the result is true only when both succeed.
bool SetHeaderRate(const std::string& path, int newRate, UserInterface& ui, int* oldRate,
                   std::int64_t* frames) {
  WaveFile file(&ui);
  if (!file.Open(path, kOpenReadWrite)) return false;
  WaveHeader format;
  file.GetHeader(format);
  if (oldRate) *oldRate = static_cast<int>(format.samplesPerSec);
  if (frames) *frames = file.GetLength();
  format.samplesPerSec = newRate;
  format.avgBytesPerSec = format.blockAlign * newRate;
  const bool set = file.SetHeader(format);
  return file.Close() && set;
}

}  // namespace

// The header changes first, and unregistered files stop there. For a registered file, a failed
// load or save of the info record is reported and the header is put back to oldRate; false is
// returned whether or not that restore works.
bool AdjustSampleRate(const std::string& path, int newRate, UserInterface& ui) {
  int oldRate = 0;
  std::int64_t frames = 0;
  if (!SetHeaderRate(path, newRate, ui, &oldRate, &frames)) return false;
  if (!IsRegistered(path)) return true;
  // A member's info record tells its rate and playing time too (velt info, the soundtree window): it
  // changes with the header, or the header goes back, so that the two never disagree.
  const std::string infoPath = InfoFilePath(path);
  InfoRecord record;
  if (record.Load(infoPath, ui)) {
    record.samplingFrequency = newRate;
    // The record holds a 32-bit frame count, so counts are clamped to 0..INT32_MAX; for example,
    // 3000000000 frames are stored as 2147483647.
    record.length = static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 0, INT32_MAX));
    record.playingTime = PackedPlayingTime(frames, newRate);
    if (record.Save(infoPath, ui)) return true;
  }
  ui.Error(fmt::sprintf(text::kRateRecordNotChanged, infoPath, path, oldRate));
  SetHeaderRate(path, oldRate, ui, nullptr, nullptr);
  return false;
}

namespace {

// Rounds down to whole frames. The negated comparison also rejects NaN. Less than one frame, more
// than 2147483647 bytes or a blockAlign of zero or less gives nullopt. For example, 1003.7 bytes
// with blockAlign 4 become 1003 and then 1000.
std::optional<TrimLength> WholeFrames(double dataBytes, int blockAlign) {
  if (!(dataBytes >= blockAlign) || dataBytes > 2147483647.0 || blockAlign <= 0) return std::nullopt;
  TrimLength t;
  t.dataBytes = static_cast<std::int64_t>(dataBytes) / blockAlign * blockAlign;
  return t;
}

}  // namespace

// The data offset is subtracted from the file size. For example, 4044 bytes with offset 44 and
// blockAlign 4 give 4000 data bytes; a size that leaves less than one frame after the header is
// refused.
std::optional<TrimLength> TrimLength::FromFileBytes(std::int64_t bytes, std::int64_t dataOffset,
                                                    int blockAlign) {
  if (bytes < 1 || bytes > 999999999) return std::nullopt;
  return WholeFrames(static_cast<double>(bytes - dataOffset), blockAlign);
}

// For example, 50 % of 10000 data bytes with blockAlign 4 gives 5000, rounded down to 5000
// whole-frame bytes.
std::optional<TrimLength> TrimLength::FromPercent(double percent, std::int64_t currentDataBytes,
                                                  int blockAlign) {
  if (!(percent >= 0.01 && percent <= 400.0)) return std::nullopt;
  return WholeFrames(static_cast<double>(currentDataBytes) * percent / 100.0, blockAlign);
}

// Frames are floored before being turned into bytes. For example, 1.5 s at 22050 Hz with
// blockAlign 2 gives 33075 frames, or 66150 bytes. The only upper limit is WholeFrames' byte
// limit.
std::optional<TrimLength> TrimLength::FromSeconds(double seconds, int samplesPerSec, int blockAlign) {
  if (!(seconds > 0.0)) return std::nullopt;
  return WholeFrames(std::floor(seconds * samplesPerSec) * blockAlign, blockAlign);
}

// For example, 100 % and 105 % return false, while 94.99 % or 105.01 % return true.
bool TrimPictureShown(double percent) {
  return percent < 94.991 || percent > 105.0;
}

// The conversion rate is the source rate × new / current data bytes, truncated. For example, 22050
// Hz with 8000 new bytes over 4000 current ones converts at 44100 Hz, giving twice the frames.
// Because the header keeps 22050 Hz, the result plays twice as long and lower. The frame limit
// passed to ConvertRate is newDataBytes / blockAlign.
RunStatus TrimSoundfile(WaveFile& source, WaveFile& destination, std::int64_t newDataBytes, int quality,
                        Progress& progress, UserInterface& ui, int* destinationRate) {
  WaveHeader format;
  source.GetHeader(format);
  const std::int64_t current = format.dataSize;
  if (current <= 0 || newDataBytes < format.blockAlign) return RunStatus::Failed;
  const auto rate =
      static_cast<std::int64_t>(static_cast<double>(format.samplesPerSec) *
                                static_cast<double>(newDataBytes) / static_cast<double>(current));
  if (rate < 1 || rate > 2147483647) return RunStatus::Failed;
  // The rate is handed out before the conversion runs, so the caller sees it even when ConvertRate
  // then fails.
  if (destinationRate) *destinationRate = static_cast<int>(rate);
  format.dataSize = 0;
  if (!destination.SetHeader(format)) return RunStatus::Failed;
  const RunStatus status = ConvertRate(source, destination, 0, -1, static_cast<int>(rate), quality,
                                       newDataBytes / format.blockAlign, progress, ui);
  destination.FlushHeader();
  return status;
}

namespace {

// Shared by the resample and adjust-rate tables; the bounds come from kLowestRate and
// kHighestRate, 1 to 99999 Hz.
ParameterSpec RateRow() {
  ParameterSpec rate;
  rate.key = "rate";
  rate.label = "New sampling rate";
  rate.unit = "Hz";
  rate.kind = ParameterKind::Whole;
  rate.defaultValue = 44100;
  rate.minimum = kLowestRate;
  rate.maximum = kHighestRate;
  rate.help = "The new sampling rate in Hz";
  return rate;
}

}  // namespace

// Value 4 is "good"; the trim-length table uses this same row.
ParameterSpec ResampleQualityRow() {
  ParameterSpec quality;
  quality.key = "quality";
  quality.label = "Quality";
  quality.kind = ParameterKind::Choice;
  quality.defaultValue = kQualityVeryGood;
  quality.entries = {{"very-good", kQualityVeryGood, "a lowpass of order 8"}, {"good", 4, "order 4"}};
  quality.help = "very-good (a lowpass of order 8) or good (order 4)";
  return quality;
}

namespace {

// All three trim rows share kNewLengthRange as their range text, and TrimLengthTool::Configure
// uses the same text for its refusal.
ParameterSpec LengthRow(std::string key, std::string label, std::string unit, ParameterKind kind,
                        double minimum, double maximum) {
  ParameterSpec row;
  row.key = std::move(key);
  row.label = std::move(label);
  row.unit = std::move(unit);
  row.kind = kind;
  row.minimum = minimum;
  row.maximum = maximum;
  row.rangeText = text::kNewLengthRange;
  return row;
}

// "Processing time/play time ratio: %3.2f" = elapsed seconds × source rate / source frames.
std::string RatioReport(const RunFigures& figures) {
  // No frames give a ratio of 0 rather than a division by zero. For example, 2 s of work on 88200
  // frames at 44100 Hz gives 1.00.
  const double ratio = figures.samples > 0
                           ? figures.preciseSeconds * static_cast<double>(figures.samplesPerSec) /
                                 static_cast<double>(figures.samples)
                           : 0.0;
  std::string report = fmt::sprintf(text::kRatioReport, ratio);
  // An interrupted run puts the kInterrupted text ahead of the ratio.
  if (figures.interrupted) report = std::string(text::kInterrupted) + " " + report;
  return report;
}

// Resample and Trim length: the whole source into a new file of its format, then the figures.
class RateChangeTool : public Tool {
 public:
  ToolCode Code() const override { return ToolCode::Resample; }
  ToolAbilities Abilities() const override { return {false, false, false, true}; }

  // Source chunks are carried over before any frame is converted. The frame count is recorded
  // before Convert, and the destination rate is read after it, so Trim length reports the rate
  // TrimSoundfile actually used. A failed Close turns only Done into Failed; other statuses pass
  // through.
  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    WaveFile source(&run.ui), destination(&run.ui);
    if (!source.Open(run.plan.source, kOpenRead) ||
        !destination.Open(run.plan.destination, kOpenCreateReadWrite) ||
        !CarrySourceChunks(run, source, destination))
      return RunStatus::Failed;
    figures.samples = source.GetLength();
    const RunStatus status = Convert(source, destination, run);
    figures.json.emplace_back("frames", std::to_string(destination.GetLength()));
    figures.json.emplace_back("destinationRate", std::to_string(record_.destinationFrequency));
    if (!destination.Close() && status == RunStatus::Done) return RunStatus::Failed;
    return status;
  }

  // The record is a copy of record_ as Configure and Convert left it.
  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<ResampleDescriptor>(record_);
  }
  std::string Report(const RunFigures& figures) const override { return RatioReport(figures); }

 protected:
  virtual RunStatus Convert(WaveFile& source, WaveFile& destination, const ToolRun& run) = 0;
  // Filled by Configure, and for Trim length updated by Convert; it is what Run reports and
  // Descriptor stores.
  ResampleParameters record_;
};

class ResampleTool final : public RateChangeTool {
 public:
  std::string Key() const override { return "resample"; }
  std::string Caption() const override { return "Resample"; }
  const ParameterTable& Parameters() const override { return ResampleParameterTable(); }

  // Never refuses. The source rate comes from the source's header, and the mode marks the record
  // as a plain resample.
  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    record_.destinationFrequency = values.Whole("rate");
    record_.quality = values.Whole("quality");
    record_.sourceFrequency = source.samplesPerSec;
    record_.mode = static_cast<std::int32_t>(ResampleMode::Resample);
    return {};
  }
  // An estimate of the output size: the whole source frames scaled by the rate ratio, rounded up
  // to a frame. For example, 1001 frames from 44100 to 22050 Hz gives 500.5, which becomes 501
  // frames × blockAlign. An unusable header falls back to the source's data size.
  std::int64_t ResultDataBytes(const WaveHeader& source) const override {
    if (source.blockAlign <= 0 || source.samplesPerSec <= 0) return source.dataSize;
    const double frames = static_cast<double>(source.dataSize / source.blockAlign) *
                          record_.destinationFrequency / source.samplesPerSec;
    return static_cast<std::int64_t>(std::ceil(frames)) * source.blockAlign;
  }

 private:
  RunStatus Convert(WaveFile& source, WaveFile& destination, const ToolRun& run) override {
    return Resample(source, destination, record_.destinationFrequency, record_.quality, run.progress, run.ui);
  }
};

class TrimLengthTool final : public RateChangeTool {
 public:
  std::string Key() const override { return "trim-length"; }
  std::string Caption() const override { return text::kTrimLengthName; }
  const ParameterTable& Parameters() const override { return TrimLengthParameterTable(); }

  // The size in bytes counts the header, so the data's offset is kept with the format.
  std::optional<WaveHeader> SourceFormat(const ParameterValues&, const std::string& path,
                                         UserInterface& ui) override {
    WaveFile probe(&ui);
    if (!probe.Open(path, kOpenRead)) return std::nullopt;
    // Kept for Configure's FromFileBytes; when SourceFormat is not called, the member default of
    // WaveHeader::kSize applies.
    dataOffset_ = probe.DataOffset();
    WaveHeader format;
    probe.GetHeader(format);
    return format;
  }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    std::optional<TrimLength> length;
    // The first nonzero measure wins: seconds, then bytes, then percent. Since bytes and seconds
    // default to 0, percent is the fallback.
    if (values.Get("seconds") != 0) {
      length = TrimLength::FromSeconds(values.Get("seconds"), source.samplesPerSec, source.blockAlign);
    } else if (values.Get("bytes") != 0) {
      length = TrimLength::FromFileBytes(static_cast<std::int64_t>(values.Get("bytes")), dataOffset_,
                                         source.blockAlign);
    } else {
      length = TrimLength::FromPercent(values.Get("percent"), source.dataSize, source.blockAlign);
    }
    Refusals refusals;
    // The rate the converter runs at (TrimSoundfile works it out again from the same figures); a length
    // so short that it comes out below 1 Hz cannot be converted to.
    const double rate = length && source.dataSize > 0 ? std::trunc(static_cast<double>(source.samplesPerSec) *
                                                                   static_cast<double>(length->dataBytes) /
                                                                   static_cast<double>(source.dataSize))
                                                      : 0.0;
    // Every measure is held to the 400 % that --percent has: a typo in --bytes must not write gigabytes.
    const bool tooLong =
        length && static_cast<double>(length->dataBytes) > 4.0 * static_cast<double>(source.dataSize);
    // A missing length gives rate 0 and is refused here, along with rates outside 1..2147483647
    // and results over four times the current data. On refusal, dataBytes_ and record_ stay as
    // they were.
    if (!(rate >= 1 && rate <= 2147483647.0) || tooLong) {
      refusals.messages.emplace_back(text::kNewLengthRange);
      return refusals;
    }
    dataBytes_ = length->dataBytes;
    record_.quality = values.Whole("quality");
    record_.sourceFrequency = source.samplesPerSec;
    record_.destinationFrequency = static_cast<std::int32_t>(rate);
    record_.mode = static_cast<std::int32_t>(ResampleMode::TrimLength);
    return refusals;
  }
  // Exact, not an estimate: it is the whole-frame byte count Configure accepted.
  std::int64_t ResultDataBytes(const WaveHeader&) const override { return dataBytes_; }

 private:
  RunStatus Convert(WaveFile& source, WaveFile& destination, const ToolRun& run) override {
    // Starts from Configure's rate, so the value written back is unchanged if TrimSoundfile fails
    // before it works out its own.
    int rate = record_.destinationFrequency;
    const RunStatus status =
        TrimSoundfile(source, destination, dataBytes_, record_.quality, run.progress, run.ui, &rate);
    record_.destinationFrequency = rate;
    return status;
  }

  std::int64_t dataOffset_ = static_cast<std::int64_t>(WaveHeader::kSize);
  std::int64_t dataBytes_ = 0;
};

// Has no tool code and returns no descriptor, so nothing is recorded in a soundtree for it.
class AdjustRateTool final : public Tool {
 public:
  std::string Key() const override { return "adjust-rate"; }
  std::string Caption() const override { return "Adjust sample rate"; }
  ToolCode Code() const override { return ToolCode::None; }
  const ParameterTable& Parameters() const override { return AdjustRateParameterTable(); }
  ToolAbilities Abilities() const override { return {false, false, true, true}; }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    // The old rate is taken from the header at configure time, and Report prints it with the new
    // one.
    before_ = source.samplesPerSec;
    after_ = values.Whole("rate");
    return {};
  }

  // The source itself is the result: nothing to name, prepare or register.
  std::optional<RunPlan> Prepare(ProcessingRun&, const std::string& source, const std::string&, RunRange,
                                 const RunOptions&, UserInterface&) override {
    RunPlan plan;
    plan.source = source;
    // Destination and source are the same path, because AdjustSampleRate rewrites the source in
    // place.
    plan.destination = source;
    return plan;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    // The figures are added before the change, so they appear even when the change fails.
    figures.json.emplace_back("before", std::to_string(before_));
    figures.json.emplace_back("after", std::to_string(after_));
    return AdjustSampleRate(run.plan.source, after_, run.ui) ? RunStatus::Done : RunStatus::Failed;
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override { return nullptr; }
  std::string Report(const RunFigures&) const override {
    return fmt::format("{} Hz -> {} Hz (the samples are unchanged).", before_, after_);
  }

 private:
  int before_ = 0;
  int after_ = 0;
};

}  // namespace

// The tables are function-local statics, built once on first call and returned by reference.
const ParameterTable& ResampleParameterTable() {
  static const ParameterTable table({RateRow(), ResampleQualityRow()});
  return table;
}

const ParameterTable& AdjustRateParameterTable() {
  static const ParameterTable table({RateRow()});
  return table;
}

const ParameterTable& TrimLengthParameterTable() {
  static const ParameterTable table = [] {
    // Bytes and seconds are hidden, and their 0 means "not given", matching Configure's nonzero
    // tests; percent defaults to 100, which leaves the length unchanged.
    ParameterSpec percent = LengthRow("percent", "New length", "%", ParameterKind::Number, 0.01, 400);
    percent.defaultValue = 100;
    percent.help = "The new length in percent of the current one (0.01 to 400)";
    ParameterSpec bytes =
        LengthRow("bytes", "New size of the file", "bytes", ParameterKind::Whole, 0, 999999999);
    bytes.help = "The new size of the file in bytes, header included; 0: the length is given otherwise";
    bytes.hidden = true;
    ParameterSpec seconds = LengthRow("seconds", "New playing time", "s", ParameterKind::Number, 0, 1e9);
    seconds.help = "The new playing time in seconds; 0: the length is given otherwise";
    seconds.hidden = true;
    return ParameterTable({percent, bytes, seconds, ResampleQualityRow()});
  }();
  return table;
}

// Each call returns a new tool, so the configured members are never shared between runs.
std::unique_ptr<Tool> MakeResampleTool() {
  return std::make_unique<ResampleTool>();
}

std::unique_ptr<Tool> MakeAdjustRateTool() {
  return std::make_unique<AdjustRateTool>();
}

std::unique_ptr<Tool> MakeTrimLengthTool() {
  return std::make_unique<TrimLengthTool>();
}

}  // namespace velt
