// The five fixed-response filters' parameters: the records the Filter Builder keeps, the slope and
// rejection-band tables, the remembered dialog values, the dialog's checks with their messages, and
// the four-field record (with its descriptor and text) that a filtered result leaves in its soundtree.
//
// Frequencies are in Hz. Nothing here allocates except the message and text strings.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "soundtree/tool_descriptor.h"

namespace velt {

// The number is what the engine and the Filter Builder pass around.
enum class FilterKind : int { LowPass = 1, HighPass = 2, BandPass = 3, Notch = 4, BandStop = 5 };

// LowPass, HighPass and Notch.
struct FilterParameters {
  float frequency = 1000.0f;     // cutoff, or the notch frequency
  std::int32_t choice = 0;       // slope index 0..2, or the notch's rejection-band index 0..9
  std::int32_t linearPhase = 0;  // 0 or 1
  bool operator==(const FilterParameters&) const = default;
};

// BandPass and BandStop.
struct BandFilterParameters {
  float lowerFrequency = 300.0f;
  float higherFrequency = 3000.0f;
  std::int32_t slope = 0;  // slope index 0..2
  std::int32_t linearPhase = 0;
  bool operator==(const BandFilterParameters&) const = default;
};

// One filter run's settings, whichever record they came from.
struct FilterSettings {
  FilterKind kind = FilterKind::LowPass;
  float frequency = 1000.0f;     // cutoff, notch frequency or lower cutoff
  float higherFrequency = 0.0f;  // the band filters' higher cutoff
  int choice = 0;                // slope index, or the notch's rejection-band index
  bool linearPhase = false;

  static FilterSettings Of(FilterKind kind, const FilterParameters& parameters);
  static FilterSettings Of(FilterKind kind, const BandFilterParameters& parameters);
  FilterParameters AsFilterParameters() const;
  BandFilterParameters AsBandFilterParameters() const;
  bool IsBand() const { return kind == FilterKind::BandPass || kind == FilterKind::BandStop; }
  bool operator==(const FilterSettings&) const = default;
};

// The values each filter's dialog starts with: lowpass and highpass 1000 Hz, bandpass 300 and
// 3000 Hz, notch 60 Hz with a 1 Hz band, bandstop 500 and 2000 Hz; slope index 0, linear phase off.
FilterSettings DefaultFilterSettings(FilterKind kind);

// Slope table: index 0, 1, 2 = 20, 40, 80 dB/oct.
inline constexpr std::array<int, 3> kSlopeDbPerOctave = {20, 40, 80};
// Rejection-band table of the notch, Hz.
inline constexpr std::array<int, 10> kRejectionBandHz = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

// Filter order N for a slope index: 4, 8, 14 (2, 4, 8 with linear phase, which runs it twice); any
// other index counts as 0. The notch is always 2.
int FilterOrder(FilterKind kind, int slopeIndex, bool linearPhase);
// 20, 40 or 80; an index out of the table counts as 0.
int SlopeDbPerOctave(int slopeIndex);
// The notch's band in Hz; an index out of the table counts as 10 Hz.
int RejectionBandHz(int index);
// The index of a slope in dB/oct or of a band in Hz; -1 when the value is not in its table.
int SlopeIndexOf(int dbPerOctave);
int RejectionBandIndexOf(int hertz);

ToolCode FilterToolCode(FilterKind kind);
// "Lowpass filter", "Highpass filter", ... as the run's caption shows it.
const char* FilterCaption(FilterKind kind);
// "lowpass", "highpass", "bandpass", "notch", "bandstop" (the command line's words).
const char* FilterWord(FilterKind kind);

// The upper frequency limit L of the dialogs at a sampling frequency: fs·5000/11025 up to 11025 Hz
// (4500 for the notch), fs·10000/22050 up to 22050 Hz, fs·20000/44100 above.
double FrequencyLimit(int samplesPerSec, FilterKind kind);
// The lowest frequency the dialogs accept: 40 Hz for the bandstop, 20 Hz for the others.
int LowestFrequency(FilterKind kind);

// The dialog's checks on Process and Play result: every message that applies, in the order the
// dialog shows them; empty when the values are accepted.
std::vector<std::string> CheckFilterSettings(const FilterSettings& settings, int samplesPerSec);

// The record a filtered result leaves in its soundtree (16 bytes, little-endian): first frequency,
// second frequency (band filters), the slope in dB/oct or the notch's band in Hz, linear phase.
struct FilterRecord {
  static constexpr std::size_t kSize = 16;

  float firstFrequency = 1000.0f;
  float secondFrequency = 0.0f;
  std::int32_t value = 20;
  std::int32_t linearPhase = 0;

  static FilterRecord Of(const FilterSettings& settings);
  void Encode(std::span<std::uint8_t> out) const;
  static bool Decode(std::span<const std::uint8_t> in, FilterRecord& out);
  bool operator==(const FilterRecord&) const = default;
};

std::string FilterParameterText(ToolCode code, const FilterRecord& record);

class FilterDescriptor final : public ToolDescriptor {
 public:
  explicit FilterDescriptor(ToolCode code, FilterRecord record = {}) : code_(code), record_(record) {}
  ToolCode Code() const override { return code_; }
  std::string Name() const override { return ToolName(code_); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override { return FilterParameterText(code_, record_); }
  const FilterRecord& Record() const { return record_; }

 private:
  ToolCode code_;
  FilterRecord record_;
};

}  // namespace velt
