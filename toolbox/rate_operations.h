// The three commands that change a soundfile's time base: Resample (new rate, same sound), Adjust
// sample rate (only the header's rate, in place), and Trim length (new length at the same rate, so the
// sound becomes longer or shorter and lower or higher); and the record Resample and Trim length leave
// in the soundtree (tool code 15).
//
// Lengths are frames unless named bytes. Engines take open soundfiles and report through the
// UserInterface given. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/run_status.h"
#include "run/tool.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

class WaveFile;
class Progress;
class UserInterface;

enum class ResampleMode : std::int32_t { Resample = 0, TrimLength = 1 };

// The record of tool code 15 and the Filter Builder item's values (16 bytes, little-endian).
struct ResampleParameters {
  static constexpr std::size_t kSize = 16;

  std::int32_t destinationFrequency = 44100;
  std::int32_t quality = 8;  // 8 "Very good", 4 "Good"; 6 is also accepted
  std::int32_t sourceFrequency = 22050;
  std::int32_t mode = 0;  // ResampleMode

  void Encode(std::span<std::uint8_t> out) const;
  static bool Decode(std::span<const std::uint8_t> in, ResampleParameters& out);
  bool operator==(const ResampleParameters&) const = default;
};

// "Source frequency: %d\r\nDestination frequency: %d\r\nQuality: %s".
std::string ResampleParameterText(const ResampleParameters& parameters);
// "Very good" for 8, "Good" otherwise.
const char* QualityName(int quality);

class ResampleDescriptor final : public ToolDescriptor {
 public:
  explicit ResampleDescriptor(ResampleParameters parameters = {}) : parameters_(parameters) {}
  ToolCode Code() const override { return ToolCode::Resample; }
  // "Resample", or "Trim length" for a record of that mode.
  std::string Name() const override;
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override { return ResampleParameterText(parameters_); }
  const ResampleParameters& Parameters() const { return parameters_; }

 private:
  ResampleParameters parameters_;
};

// The rates the dialogs offer; any other rate from 1 to 99999 Hz is "Other".
inline constexpr std::int32_t kOfferedRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
inline constexpr std::int32_t kLowestRate = 1;
inline constexpr std::int32_t kHighestRate = 99999;

// Converts the whole source into the destination (open, empty): the destination gets the source's
// format, the converted frames and then the new rate in its header (byte rate = block alignment ×
// rate). The header is completed; the caller closes the file.
RunStatus Resample(WaveFile& source, WaveFile& destination, int destinationRate, int quality,
                   Progress& progress, UserInterface& ui);

// Rewrites the rate and byte rate in the soundfile's header, in place; the samples stay. False when
// the file cannot be opened or written (reported by the soundfile layer).
bool AdjustSampleRate(const std::string& path, int newRate, UserInterface& ui);

// Trim length's three linked measures of the new length.
struct TrimLength {
  std::int64_t dataBytes = 0;  // the new data size, whole frames

  // From the file's size in bytes (data offset + data bytes), 1..999999999.
  static std::optional<TrimLength> FromFileBytes(std::int64_t bytes, std::int64_t dataOffset, int blockAlign);
  // From the percentage of the current data, 0.01..400.
  static std::optional<TrimLength> FromPercent(double percent, std::int64_t currentDataBytes, int blockAlign);
  // From a playing time at the file's rate.
  static std::optional<TrimLength> FromSeconds(double seconds, int samplesPerSec, int blockAlign);
};

// Whether the dialog's warning picture shows: below 94.991 % or above 105 %.
bool TrimPictureShown(double percent);

// Resamples the whole source to newDataBytes / blockAlign frames at destinationRate =
// truncate(rate × new / current data bytes); the destination keeps the source's rate and format.
// *destinationRate receives the rate used (for the record). The header is completed; the caller
// closes the file.
RunStatus TrimSoundfile(WaveFile& source, WaveFile& destination, std::int64_t newDataBytes, int quality,
                        Progress& progress, UserInterface& ui, int* destinationRate = nullptr);

// The three as tools. "resample": "rate" (1 to 99999 Hz, 44100) and "quality" (very-good 8, good 4).
// "adjust-rate": "rate"; it changes the source's header in place, writes no destination and
// registers nothing. "trim-length": the new length as "percent" of the current one (0.01 to 400,
// 100), or as "bytes" of file (header included) or "seconds" of playing time when those are not 0
// (velt trim-length fills them from --bytes and --time), and "quality".
// The "quality" row Resample, Trim length and CD format share.
ParameterSpec ResampleQualityRow();
const ParameterTable& ResampleParameterTable();
const ParameterTable& AdjustRateParameterTable();
const ParameterTable& TrimLengthParameterTable();
std::unique_ptr<Tool> MakeResampleTool();
std::unique_ptr<Tool> MakeAdjustRateTool();
std::unique_ptr<Tool> MakeTrimLengthTool();

}  // namespace velt
