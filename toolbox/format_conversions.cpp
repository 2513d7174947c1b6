/*
 * Changes a soundfile's channel layout to mono, stereo, or 44100 Hz stereo, and offers each change
 * as a tool that keeps its parameters in a record. Mono and stereo go through Blocks: it reads
 * 16-bit frames in blocks of kConversionBlockFrames, passes each block to a lambda for that
 * conversion, and writes the result. A source that already has the target layout goes through Copy
 * instead. CD format at any other rate goes to ConvertRateTo, with a StereoSink that turns mono
 * into stereo as frames come out. Each tool's Configure fills its record, Run opens both files and
 * calls Convert, and WriteField encodes the record into a zero-filled parameter field.
 */
#include "toolbox/format_conversions.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/byte_io.h"
#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/tool.h"
#include "toolbox/rate_converter.h"
#include "toolbox/rate_operations.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

namespace {

// The rate and word length come from the source; only the channel count changes, and the result is
// always a PCM header.
WaveHeader WithChannels(const WaveHeader& source, int channels) {
  return WaveHeader::Pcm(channels, source.samplesPerSec, source.bitsPerSample);
}

// Negating -32768 does not fit in int16, so that one value maps to 32767; any other x maps to -x,
// for example 100 becomes -100.
std::int16_t Invert(std::int16_t x) {
  return x == -32768 ? std::int16_t{32767} : static_cast<std::int16_t>(-x);
}

// Reads frames [start, end) of the source in blocks, lets convert turn each block of inChannels
// samples per frame into outChannels per frame, and writes the result.
template <typename Convert>
RunStatus Blocks(WaveFile& source, WaveFile& destination, const WaveHeader& format, std::int64_t start,
                 std::int64_t end, Progress& progress, UserInterface& ui, Convert&& convert) {
  // A header that is unsupported or wide is refused before the destination's header is set, so the
  // destination is left untouched on this path.
  if (!source.Header().IsSupported() || source.Header().IsWide()) {
    ui.Error(fmt::sprintf(text::kCannotProcess, source.GetPath()));
    return RunStatus::Failed;
  }
  const std::int64_t length = source.GetLength();
  if (length < 0) return RunStatus::Failed;
  // Negative bounds mean "from the start" and "to the end", and an end past the length is trimmed.
  // For example, start = end = -1 on a 1000-frame file gives [0, 1000).
  if (start < 0) start = 0;
  end = end < 0 ? length : std::min(end, length);
  // The destination's format is set before the first Write, because Write counts frames in the
  // output layout.
  if (!destination.SetHeader(format)) return RunStatus::Failed;
  // The unit size is in bytes, so each 16-bit sample takes 2 bytes: a unit of 4 means two
  // channels.
  const int inChannels = source.UnitSize() / 2;
  const int outChannels = format.channels;
  std::vector<std::int16_t> in, out;
  try {
    // Both buffers are sized once for a full block. An allocation failure is reported and returned
    // as OutOfMemory before anything is read.
    in.assign(static_cast<std::size_t>(kConversionBlockFrames * inChannels), 0);
    out.assign(static_cast<std::size_t>(kConversionBlockFrames * outChannels), 0);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  RunStatus status = RunStatus::Done;
  // Seeking happens only for a non-empty range. An empty range writes nothing, still flushes the
  // header, and returns Done.
  if (start < end && source.Seek(start, SeekOrigin::Begin) < 0) status = RunStatus::Failed;
  for (std::int64_t at = start; status == RunStatus::Done && at < end;) {
    // Only the last block can be short. For example, 40000 frames are read as 16384, 16384 and
    // 7232.
    const std::int64_t want = std::min(kConversionBlockFrames, end - at);
    const std::int64_t got = source.Read(in.data(), want);
    if (got != want) {
      status = RunStatus::Failed;  // a short read ends the engine as a failure
      break;
    }
    convert(in.data(), out.data(), got);
    if (destination.Write(out.data(), got) != got) {
      ui.Error(text::kDiskFull);
      status = RunStatus::DiskFull;
      break;
    }
    at += got;
    // A stop request counts only while frames remain, so a stop reported after the last block
    // still ends as Done.
    if (progress.Report(static_cast<double>(at - start) / static_cast<double>(end - start)) == Flow::Stop &&
        at < end) {
      status = RunStatus::BrokenOff;
    }
  }
  // The header is completed on every path that reaches the loop, including failures and
  // break-offs, so it matches the frames actually written.
  destination.FlushHeader();
  return status;
}

RunStatus Copy(WaveFile& source, WaveFile& destination, std::int64_t start, std::int64_t end,
               Progress& progress, UserInterface& ui) {
  const int channels = source.Header().channels;
  return Blocks(source, destination, WithChannels(source.Header(), channels), start, end, progress, ui,
                [channels](const std::int16_t* in, std::int16_t* out, std::int64_t frames) {
                  std::copy(in, in + frames * channels, out);
                });
}

// Each mono sample becomes one stereo frame. At most one side is inverted, chosen by the inversion
// value; None leaves both sides equal.
void Spread(const std::int16_t* in, std::int16_t* out, std::int64_t frames, PhaseInversion inversion) {
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int16_t x = in[i];
    out[2 * i] = inversion == PhaseInversion::Left ? Invert(x) : x;
    out[2 * i + 1] = inversion == PhaseInversion::Right ? Invert(x) : x;
  }
}

// Receives the converter's frames and writes them as stereo.
class StereoSink final : public FrameSink {
 public:
  // The widening buffer is needed only for a mono source. It is taken up front for a full rate
  // block plus look-ahead, two samples per frame; stereo frames are passed on as they are.
  StereoSink(WaveFile& destination, int channels, PhaseInversion inversion, UserInterface& ui)
      : destination_(destination), channels_(channels), inversion_(inversion), ui_(ui) {
    if (channels_ == 1) stereo_.resize(static_cast<std::size_t>(2 * (kRateBlockFrames + kRateLookahead)));
  }
  // Count is in frames. A short write is reported as disk full and returns false, which hands the
  // failure back to the rate converter.
  bool Put(const std::int16_t* frames, std::int64_t count) override {
    const std::int16_t* data = frames;
    if (channels_ == 1) {
      // Grows only for a lowpass with a long look-ahead, once.
      if (static_cast<std::int64_t>(stereo_.size()) < 2 * count)
        stereo_.resize(static_cast<std::size_t>(2 * count));
      Spread(frames, stereo_.data(), count, inversion_);
      data = stereo_.data();
    }
    if (destination_.Write(data, count) == count) return true;
    ui_.Error(text::kDiskFull);
    return false;
  }

 private:
  WaveFile& destination_;
  int channels_;
  PhaseInversion inversion_;
  UserInterface& ui_;
  std::vector<std::int16_t> stereo_;
};

}  // namespace

WaveHeader StereoFormat(const WaveHeader& source) {
  return WithChannels(source, 2);
}
WaveHeader MonoFormat(const WaveHeader& source) {
  return WithChannels(source, 1);
}

WaveHeader CdFormat(const WaveHeader& source) {
  // At the CD rate the source's word length is kept with two channels; any other rate gets 16
  // bits.
  if (source.samplesPerSec == kCdRate) return WithChannels(source, 2);
  return WaveHeader::Pcm(2, kCdRate, 16);
}

bool IsCdFormat(const WaveHeader& format) {
  // Only the channel count and rate are checked, not the word length.
  return format.channels == 2 && format.samplesPerSec == kCdRate;
}

RunStatus MakeStereo(WaveFile& source, WaveFile& destination, PhaseInversion inversion, std::int64_t start,
                     std::int64_t end, Progress& progress, UserInterface& ui) {
  // A stereo source is copied, and the inversion is ignored.
  if (source.Header().channels == 2) return Copy(source, destination, start, end, progress, ui);
  return Blocks(source, destination, StereoFormat(source.Header()), start, end, progress, ui,
                [inversion](const std::int16_t* in, std::int16_t* out, std::int64_t frames) {
                  Spread(in, out, frames, inversion);
                });
}

RunStatus MakeMono(WaveFile& source, WaveFile& destination, int balance, bool invertLeft, bool invertRight,
                   std::int64_t start, std::int64_t end, Progress& progress, UserInterface& ui) {
  if (source.Header().channels == 1) return Copy(source, destination, start, end, progress, ui);
  // Balance is clamped to 0..100. For example, balance 25 gives left 0.75 and right 0.25; with
  // invertLeft, left becomes -0.75.
  balance = std::clamp(balance, 0, 100);
  const double left = (100 - balance) / 100.0 * (invertLeft ? -1.0 : 1.0);
  const double right = balance / 100.0 * (invertRight ? -1.0 : 1.0);
  return Blocks(source, destination, MonoFormat(source.Header()), start, end, progress, ui,
                [left, right](const std::int16_t* in, std::int16_t* out, std::int64_t frames) {
                  for (std::int64_t i = 0; i < frames; ++i) {
                    // The mix is limited before truncation toward zero. With L = R = -32768,
                    // balance 50 and both sides inverted, v = 32768, which is limited to 32767.
                    // With L = 1000, R = -400 and balance 25, the result is 750 - 100 = 650.
                    const double v = std::clamp(left * in[2 * i] + right * in[2 * i + 1], -32768.0, 32767.0);
                    out[i] = static_cast<std::int16_t>(static_cast<int>(v));
                  }
                });
}

RunStatus MakeCdFormat(WaveFile& source, WaveFile& destination, int quality, PhaseInversion inversion,
                       std::int64_t start, std::int64_t end, Progress& progress, UserInterface& ui) {
  const WaveHeader& format = source.Header();
  // The order of checks matters: a source already in CD format is copied, a source at 44100 Hz
  // only changes channels, and only other rates are resampled.
  if (IsCdFormat(format)) return Copy(source, destination, start, end, progress, ui);
  if (format.samplesPerSec == kCdRate)
    return MakeStereo(source, destination, inversion, start, end, progress, ui);
  // The CD header is set before the sink writes, so each Write counts 16-bit stereo frames.
  if (!destination.SetHeader(CdFormat(format))) return RunStatus::Failed;
  RunStatus status;
  try {
    // The sink is built inside the try, so a failure to allocate its widening buffer is caught as
    // OutOfMemory like the converter's own.
    StereoSink sink(destination, format.channels, inversion, ui);
    status = ConvertRateTo(source, start, end, kCdRate, quality, -1, sink, progress, ui);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    status = RunStatus::OutOfMemory;
  }
  // The header is completed even after a failure or break-off.
  destination.FlushHeader();
  return status;
}

int ConversionResultCode(RunStatus status) {
  // Done gives 0 and BrokenOff gives 1; every other status, including DiskFull and OutOfMemory,
  // gives -1.
  switch (status) {
    case RunStatus::Done:
      return 0;
    case RunStatus::BrokenOff:
      return 1;
    default:
      return -1;
  }
}

void StereoRecord::Encode(std::span<std::uint8_t> out) const {
  ByteWriter w(out);
  w.i32(inversion);
}

bool StereoRecord::Decode(std::span<const std::uint8_t> in, StereoRecord& out) {
  ByteReader r(in);
  // Decoding goes into a local copy first, so out is left unchanged when the input is too short.
  StereoRecord d;
  d.inversion = r.i32();
  if (!r.ok()) return false;
  out = d;
  return true;
}

void MonoRecord::Encode(std::span<std::uint8_t> out) const {
  ByteWriter w(out);
  w.i32(balance);
  w.i32(invertLeft);
  w.i32(invertRight);
}

bool MonoRecord::Decode(std::span<const std::uint8_t> in, MonoRecord& out) {
  ByteReader r(in);
  MonoRecord d;
  // The fields are read in the same order MonoRecord::Encode writes them: balance, invert left,
  // invert right.
  d.balance = r.i32();
  d.invertLeft = r.i32();
  d.invertRight = r.i32();
  if (!r.ok()) return false;
  out = d;
  return true;
}

void CdFormatRecord::Encode(std::span<std::uint8_t> out) const {
  ByteWriter w(out);
  w.i32(inversion);
  w.i32(quality);
}

bool CdFormatRecord::Decode(std::span<const std::uint8_t> in, CdFormatRecord& out) {
  ByteReader r(in);
  CdFormatRecord d;
  // The order matches CdFormatRecord::Encode: inversion, then quality.
  d.inversion = r.i32();
  d.quality = r.i32();
  if (!r.ok()) return false;
  out = d;
  return true;
}

std::string StereoParameterText(const StereoRecord& record) {
  // Inversion 1 means left and 2 means right; any other value, including an out-of-range one from
  // a decoded record, is shown as none.
  const char* which = record.inversion == 1   ? text::kInversionLeft
                      : record.inversion == 2 ? text::kInversionRight
                                              : text::kInversionNone;
  return fmt::sprintf(text::kStereoText, which);
}

std::string MonoParameterText(const MonoRecord& record) {
  // The left share is printed as 100 - balance and the right as balance; the record's balance is
  // not clamped here.
  return fmt::sprintf(text::kMonoText, 100 - record.balance, record.balance);
}

namespace {

template <typename Record>
void WriteField(const Record& record, ParameterRecord& field) {
  // This fails at compile time if a record would not fit in the parameter field.
  static_assert(Record::kSize <= kParameterRecordSize);
  // Bytes beyond the record's own size are zeroed, so a stored field depends only on the record.
  field.fill(0);
  record.Encode(std::span<std::uint8_t>(field.data(), Record::kSize));
}

template <typename Record>
bool ReadField(const ParameterRecord& field, Record& record) {
  // Only the record's first kSize bytes are read; the rest of the field is ignored.
  return Record::Decode(std::span<const std::uint8_t>(field.data(), Record::kSize), record);
}

}  // namespace

void StereoDescriptor::WriteRecord(ParameterRecord& field) const {
  WriteField(record_, field);
}
bool StereoDescriptor::ReadRecord(const ParameterRecord& field) {
  return ReadField(field, record_);
}
void MonoDescriptor::WriteRecord(ParameterRecord& field) const {
  WriteField(record_, field);
}
bool MonoDescriptor::ReadRecord(const ParameterRecord& field) {
  return ReadField(field, record_);
}
void CdFormatDescriptor::WriteRecord(ParameterRecord& field) const {
  WriteField(record_, field);
}
bool CdFormatDescriptor::ReadRecord(const ParameterRecord& field) {
  return ReadField(field, record_);
}

namespace {

ParameterSpec InversionRow() {
  ParameterSpec invert;
  invert.key = "invert";
  invert.label = "Phase inversion";
  invert.kind = ParameterKind::Choice;
  invert.entries = {
      {"none", 0, "neither side"}, {"left", 1, "the left channel"}, {"right", 2, "the right channel"}};
  invert.help = "Phase inversion of one side: none, left or right";
  return invert;
}

ParameterSpec SwitchRow(std::string key, std::string label, std::string help) {
  ParameterSpec row;
  row.key = std::move(key);
  row.label = std::move(label);
  row.kind = ParameterKind::Switch;
  row.help = std::move(help);
  return row;
}

// Mono, Stereo and CD format: the whole source into a new soundfile of the layout they make.
class LayoutTool : public Tool {
 public:
  ToolAbilities Abilities() const override { return {false, false}; }

  // Opening either file or carrying the source chunks can fail, and any of these returns Failed
  // before any figures are filled in.
  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    WaveFile source(&run.ui), destination(&run.ui);
    if (!source.Open(run.plan.source, kOpenRead) ||
        !destination.Open(run.plan.destination, kOpenCreateReadWrite) ||
        !CarrySourceChunks(run, source, destination))
      return RunStatus::Failed;
    // The figures count the source's frames, not the destination's.
    figures.samples = source.GetLength();
    const RunStatus status = Convert(source, destination, run);
    WaveHeader result;
    // The header is read back after the conversion, so the figures show the format actually
    // written, even after a break-off.
    destination.GetHeader(result);
    figures.json.emplace_back("frames", std::to_string(destination.GetLength()));
    figures.json.emplace_back("channels", std::to_string(result.channels));
    figures.json.emplace_back("samplesPerSec", std::to_string(result.samplesPerSec));
    figures.json.emplace_back("bitsPerSample", std::to_string(result.bitsPerSample));
    // A failed Close turns only Done into Failed; any earlier status is returned unchanged.
    if (!destination.Close() && status == RunStatus::Done) return RunStatus::Failed;
    return status;
  }

 protected:
  virtual RunStatus Convert(WaveFile& source, WaveFile& destination, const ToolRun& run) = 0;
  // The refusal of a source that already has the layout.
  static Refusals AlreadyThere(const char* message) {
    Refusals refusals;
    refusals.messages.emplace_back(message);
    refusals.source = true;
    return refusals;
  }
};

class MonoTool final : public LayoutTool {
 public:
  std::string Key() const override { return "mono"; }
  std::string Caption() const override { return ToolName(ToolCode::Mono); }
  ToolCode Code() const override { return ToolCode::Mono; }
  const ParameterTable& Parameters() const override { return MonoParameterTable(); }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    record_.balance = values.Whole("balance");
    record_.invertLeft = values.On("invert-left") ? 1 : 0;
    record_.invertRight = values.On("invert-right") ? 1 : 0;
    // The record is filled in even when the source is refused.
    return source.channels == 1 ? AlreadyThere(text::kAlreadyMono) : Refusals{};
  }
  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<MonoDescriptor>(record_);
  }

 private:
  RunStatus Convert(WaveFile& source, WaveFile& destination, const ToolRun& run) override {
    // Passing -1, -1 converts the whole file.
    return MakeMono(source, destination, record_.balance, record_.invertLeft != 0, record_.invertRight != 0,
                    -1, -1, run.progress, run.ui);
  }
  MonoRecord record_;
};

class StereoTool final : public LayoutTool {
 public:
  std::string Key() const override { return "stereo"; }
  std::string Caption() const override { return ToolName(ToolCode::Stereo); }
  ToolCode Code() const override { return ToolCode::Stereo; }
  const ParameterTable& Parameters() const override { return StereoParameterTable(); }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    record_.inversion = values.Whole("invert");
    return source.channels == 2 ? AlreadyThere(text::kAlreadyStereo) : Refusals{};
  }
  // Mono to stereo doubles the bytes of each frame.
  std::int64_t ResultDataBytes(const WaveHeader& source) const override {
    return 2 * static_cast<std::int64_t>(source.dataSize);
  }
  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<StereoDescriptor>(record_);
  }

 private:
  RunStatus Convert(WaveFile& source, WaveFile& destination, const ToolRun& run) override {
    return MakeStereo(source, destination, static_cast<PhaseInversion>(record_.inversion), -1, -1,
                      run.progress, run.ui);
  }
  StereoRecord record_;
};

class CdFormatTool final : public LayoutTool {
 public:
  std::string Key() const override { return "cd-format"; }
  std::string Caption() const override { return ToolName(ToolCode::CdFormat); }
  ToolCode Code() const override { return ToolCode::CdFormat; }
  const ParameterTable& Parameters() const override { return CdFormatParameterTable(); }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    record_.inversion = values.Whole("invert");
    record_.quality = values.Whole("quality");
    return IsCdFormat(source) ? AlreadyThere(text::kAlreadyCd) : Refusals{};
  }
  // 44100 Hz, 16 bits, stereo: four bytes a frame.
  std::int64_t ResultDataBytes(const WaveHeader& source) const override {
    // Without a frame size or rate, the estimate falls back to the source's data size.
    if (source.blockAlign <= 0 || source.samplesPerSec <= 0) return source.dataSize;
    // For example, 16-bit mono at 48000 Hz with dataSize 960000 and blockAlign 2 has 480000
    // frames; 480000 × 44100 / 48000 = 441000 frames, or 1764000 bytes.
    const double frames =
        static_cast<double>(source.dataSize / source.blockAlign) * 44100.0 / source.samplesPerSec;
    return static_cast<std::int64_t>(std::ceil(frames)) * 4;
  }
  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<CdFormatDescriptor>(record_);
  }

 private:
  RunStatus Convert(WaveFile& source, WaveFile& destination, const ToolRun& run) override {
    return MakeCdFormat(source, destination, record_.quality, static_cast<PhaseInversion>(record_.inversion),
                        -1, -1, run.progress, run.ui);
  }
  CdFormatRecord record_;
};

}  // namespace

const ParameterTable& MonoParameterTable() {
  // Each table is built on the first call and returned by reference after that.
  static const ParameterTable table = [] {
    ParameterSpec balance;
    balance.key = "balance";
    balance.label = "Balance";
    balance.unit = "%";
    balance.kind = ParameterKind::Whole;
    balance.defaultValue = 50;
    balance.minimum = 0;
    balance.maximum = 100;
    balance.help = "Percent of the right channel in the mix, 0 (left only) to 100";
    return ParameterTable(
        {balance, SwitchRow("invert-left", "Invert left", "Invert the left channel before mixing"),
         SwitchRow("invert-right", "Invert right", "Invert the right channel before mixing")});
  }();
  return table;
}

const ParameterTable& StereoParameterTable() {
  static const ParameterTable table({InversionRow()});
  return table;
}

const ParameterTable& CdFormatParameterTable() {
  static const ParameterTable table = [] {
    // The shared quality row is used with its help text replaced.
    ParameterSpec quality = ResampleQualityRow();
    quality.help = "Resampling: very-good (order 8 lowpass) or good (order 4)";
    return ParameterTable({InversionRow(), quality});
  }();
  return table;
}

// Each factory call returns a new tool with a default record.
std::unique_ptr<Tool> MakeMonoTool() {
  return std::make_unique<MonoTool>();
}

std::unique_ptr<Tool> MakeStereoTool() {
  return std::make_unique<StereoTool>();
}

std::unique_ptr<Tool> MakeCdFormatTool() {
  return std::make_unique<CdFormatTool>();
}

}  // namespace velt
