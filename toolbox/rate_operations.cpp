#include "toolbox/rate_operations.h"

#include <fmt/printf.h>

#include <cmath>

#include "core/byte_io.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/rate_converter.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

void ResampleParameters::Encode(std::span<std::uint8_t> out) const {
  ByteWriter w(out);
  w.i32(destinationFrequency);
  w.i32(quality);
  w.i32(sourceFrequency);
  w.i32(mode);
}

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

const char* QualityName(int quality) {
  return quality == kQualityVeryGood ? text::kVeryGood : text::kGood;
}

std::string ResampleParameterText(const ResampleParameters& p) {
  return fmt::sprintf(text::kResampleText, p.sourceFrequency, p.destinationFrequency, QualityName(p.quality));
}

std::string ResampleDescriptor::Name() const {
  return parameters_.mode == static_cast<std::int32_t>(ResampleMode::TrimLength)
             ? text::kTrimLengthName
             : ToolName(ToolCode::Resample);
}

void ResampleDescriptor::WriteRecord(ParameterRecord& field) const {
  static_assert(ResampleParameters::kSize <= kParameterRecordSize);
  field.fill(0);
  parameters_.Encode(std::span<std::uint8_t>(field.data(), ResampleParameters::kSize));
}

bool ResampleDescriptor::ReadRecord(const ParameterRecord& field) {
  return ResampleParameters::Decode(std::span<const std::uint8_t>(field.data(), ResampleParameters::kSize),
                                    parameters_);
}

RunStatus Resample(WaveFile& source, WaveFile& destination, int destinationRate, int quality,
                   Progress& progress, UserInterface& ui) {
  WaveHeader format = source.Header();
  format.dataSize = 0;
  if (!destination.SetHeader(format)) return RunStatus::Failed;
  const RunStatus status =
      ConvertRate(source, destination, 0, -1, destinationRate, quality, -1, progress, ui);
  format.samplesPerSec = destinationRate;
  format.avgBytesPerSec = format.blockAlign * destinationRate;
  destination.SetHeader(format);
  destination.FlushHeader();
  return status;
}

bool AdjustSampleRate(const std::string& path, int newRate, UserInterface& ui) {
  WaveFile file(&ui);
  if (!file.Open(path, kOpenReadWrite)) return false;
  WaveHeader format;
  file.GetHeader(format);
  format.samplesPerSec = newRate;
  format.avgBytesPerSec = format.blockAlign * newRate;
  const bool set = file.SetHeader(format);
  return file.Close() && set;
}

namespace {

std::optional<TrimLength> WholeFrames(double dataBytes, int blockAlign) {
  if (!(dataBytes >= blockAlign) || dataBytes > 2147483647.0 || blockAlign <= 0) return std::nullopt;
  TrimLength t;
  t.dataBytes = static_cast<std::int64_t>(dataBytes) / blockAlign * blockAlign;
  return t;
}

}  // namespace

std::optional<TrimLength> TrimLength::FromFileBytes(std::int64_t bytes, std::int64_t dataOffset,
                                                    int blockAlign) {
  if (bytes < 1 || bytes > 999999999) return std::nullopt;
  return WholeFrames(static_cast<double>(bytes - dataOffset), blockAlign);
}

std::optional<TrimLength> TrimLength::FromPercent(double percent, std::int64_t currentDataBytes,
                                                  int blockAlign) {
  if (!(percent >= 0.01 && percent <= 400.0)) return std::nullopt;
  return WholeFrames(static_cast<double>(currentDataBytes) * percent / 100.0, blockAlign);
}

std::optional<TrimLength> TrimLength::FromSeconds(double seconds, int samplesPerSec, int blockAlign) {
  if (!(seconds > 0.0)) return std::nullopt;
  return WholeFrames(std::floor(seconds * samplesPerSec) * blockAlign, blockAlign);
}

bool TrimPictureShown(double percent) {
  return percent < 94.991 || percent > 105.0;
}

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
  if (destinationRate) *destinationRate = static_cast<int>(rate);
  format.dataSize = 0;
  if (!destination.SetHeader(format)) return RunStatus::Failed;
  const RunStatus status = ConvertRate(source, destination, 0, -1, static_cast<int>(rate), quality,
                                       newDataBytes / format.blockAlign, progress, ui);
  destination.FlushHeader();
  return status;
}

}  // namespace velt
