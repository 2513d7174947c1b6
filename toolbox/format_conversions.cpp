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
#include "toolbox/rate_converter.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

namespace {

WaveHeader WithChannels(const WaveHeader& source, int channels) {
  return WaveHeader::Pcm(channels, source.samplesPerSec, source.bitsPerSample);
}

std::int16_t Invert(std::int16_t x) {
  return x == -32768 ? std::int16_t{32767} : static_cast<std::int16_t>(-x);
}

// Reads frames [start, end) of the source in blocks, lets convert turn each block of inChannels
// samples per frame into outChannels per frame, and writes the result.
template <typename Convert>
RunStatus Blocks(WaveFile& source, WaveFile& destination, const WaveHeader& format, std::int64_t start,
                 std::int64_t end, Progress& progress, UserInterface& ui, Convert&& convert) {
  if (!source.Header().IsSupported()) {
    ui.Error(fmt::sprintf(text::kCannotProcess, source.GetPath()));
    return RunStatus::Failed;
  }
  const std::int64_t length = source.GetLength();
  if (length < 0) return RunStatus::Failed;
  if (start < 0) start = 0;
  end = end < 0 ? length : std::min(end, length);
  if (!destination.SetHeader(format)) return RunStatus::Failed;
  const int inChannels = source.UnitSize() / 2;
  const int outChannels = format.channels;
  std::vector<std::int16_t> in, out;
  try {
    in.assign(static_cast<std::size_t>(kConversionBlockFrames * inChannels), 0);
    out.assign(static_cast<std::size_t>(kConversionBlockFrames * outChannels), 0);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  RunStatus status = RunStatus::Done;
  if (start < end && source.Seek(start, SeekOrigin::Begin) < 0) status = RunStatus::Failed;
  for (std::int64_t at = start; status == RunStatus::Done && at < end;) {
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
    if (progress.Report(static_cast<double>(at - start) / static_cast<double>(end - start)) == Flow::Stop &&
        at < end) {
      status = RunStatus::BrokenOff;
    }
  }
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
  StereoSink(WaveFile& destination, int channels, PhaseInversion inversion, UserInterface& ui)
      : destination_(destination), channels_(channels), inversion_(inversion), ui_(ui) {
    if (channels_ == 1) stereo_.resize(static_cast<std::size_t>(2 * (kRateBlockFrames + kRateLookahead)));
  }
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
  if (source.samplesPerSec == kCdRate) return WithChannels(source, 2);
  return WaveHeader::Pcm(2, kCdRate, 16);
}

bool IsCdFormat(const WaveHeader& format) {
  return format.channels == 2 && format.samplesPerSec == kCdRate;
}

RunStatus MakeStereo(WaveFile& source, WaveFile& destination, PhaseInversion inversion, std::int64_t start,
                     std::int64_t end, Progress& progress, UserInterface& ui) {
  if (source.Header().channels == 2) return Copy(source, destination, start, end, progress, ui);
  return Blocks(source, destination, StereoFormat(source.Header()), start, end, progress, ui,
                [inversion](const std::int16_t* in, std::int16_t* out, std::int64_t frames) {
                  Spread(in, out, frames, inversion);
                });
}

RunStatus MakeMono(WaveFile& source, WaveFile& destination, int balance, bool invertLeft, bool invertRight,
                   std::int64_t start, std::int64_t end, Progress& progress, UserInterface& ui) {
  if (source.Header().channels == 1) return Copy(source, destination, start, end, progress, ui);
  balance = std::clamp(balance, 0, 100);
  const double left = (100 - balance) / 100.0 * (invertLeft ? -1.0 : 1.0);
  const double right = balance / 100.0 * (invertRight ? -1.0 : 1.0);
  return Blocks(source, destination, MonoFormat(source.Header()), start, end, progress, ui,
                [left, right](const std::int16_t* in, std::int16_t* out, std::int64_t frames) {
                  for (std::int64_t i = 0; i < frames; ++i) {
                    const double v = std::clamp(left * in[2 * i] + right * in[2 * i + 1], -32768.0, 32767.0);
                    out[i] = static_cast<std::int16_t>(static_cast<int>(v));
                  }
                });
}

RunStatus MakeCdFormat(WaveFile& source, WaveFile& destination, int quality, PhaseInversion inversion,
                       std::int64_t start, std::int64_t end, Progress& progress, UserInterface& ui) {
  const WaveHeader& format = source.Header();
  if (IsCdFormat(format)) return Copy(source, destination, start, end, progress, ui);
  if (format.samplesPerSec == kCdRate)
    return MakeStereo(source, destination, inversion, start, end, progress, ui);
  if (!destination.SetHeader(CdFormat(format))) return RunStatus::Failed;
  RunStatus status;
  try {
    StereoSink sink(destination, format.channels, inversion, ui);
    status = ConvertRateTo(source, start, end, kCdRate, quality, -1, sink, progress, ui);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    status = RunStatus::OutOfMemory;
  }
  destination.FlushHeader();
  return status;
}

int ConversionResultCode(RunStatus status) {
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
  d.inversion = r.i32();
  d.quality = r.i32();
  if (!r.ok()) return false;
  out = d;
  return true;
}

std::string StereoParameterText(const StereoRecord& record) {
  const char* which = record.inversion == 1   ? text::kInversionLeft
                      : record.inversion == 2 ? text::kInversionRight
                                              : text::kInversionNone;
  return fmt::sprintf(text::kStereoText, which);
}

std::string MonoParameterText(const MonoRecord& record) {
  return fmt::sprintf(text::kMonoText, 100 - record.balance, record.balance);
}

namespace {

template <typename Record>
void WriteField(const Record& record, ParameterRecord& field) {
  static_assert(Record::kSize <= kParameterRecordSize);
  field.fill(0);
  record.Encode(std::span<std::uint8_t>(field.data(), Record::kSize));
}

template <typename Record>
bool ReadField(const ParameterRecord& field, Record& record) {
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

}  // namespace velt
