/*
 * Turns the dialogs' two record shapes into one FilterSettings and back, maps slope and band
 * indices to filter orders, dB/oct and Hz, checks dialog values against limits derived from the
 * sampling frequency, and packs settings into the 16-byte soundtree record. Settings flow from the
 * dialog records through the checks, then FilterRecord::Of flattens them into display values
 * (dB/oct or Hz, not indices), which FilterDescriptor writes to and reads from the record field.
 * Indices outside their tables fall back to a table entry rather than failing.
 */
#include "toolbox/filter_parameters.h"

#include <fmt/printf.h>

#include "core/byte_io.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

// For the single-frequency kinds the higher cutoff is forced to 0, and any nonzero linearPhase
// integer becomes true.
FilterSettings FilterSettings::Of(FilterKind kind, const FilterParameters& p) {
  FilterSettings s;
  s.kind = kind;
  s.frequency = p.frequency;
  s.higherFrequency = 0.0f;
  s.choice = p.choice;
  s.linearPhase = p.linearPhase != 0;
  return s;
}

// The lower cutoff lands in frequency, so band and single-frequency settings share that field.
FilterSettings FilterSettings::Of(FilterKind kind, const BandFilterParameters& p) {
  FilterSettings s;
  s.kind = kind;
  s.frequency = p.lowerFrequency;
  s.higherFrequency = p.higherFrequency;
  s.choice = p.slope;
  s.linearPhase = p.linearPhase != 0;
  return s;
}

// Inverse of the matching Of: linearPhase goes back to exactly 0 or 1, and higherFrequency is not
// carried.
FilterParameters FilterSettings::AsFilterParameters() const {
  return FilterParameters{frequency, choice, linearPhase ? 1 : 0};
}

BandFilterParameters FilterSettings::AsBandFilterParameters() const {
  return BandFilterParameters{frequency, higherFrequency, choice, linearPhase ? 1 : 0};
}

// A notch's choice 0 is the first entry of kRejectionBandHz. The return after the switch covers an
// integer outside the enum and yields default-constructed LowPass settings.
FilterSettings DefaultFilterSettings(FilterKind kind) {
  switch (kind) {
    case FilterKind::LowPass:
    case FilterKind::HighPass:
      return FilterSettings::Of(kind, FilterParameters{1000.0f, 0, 0});
    case FilterKind::BandPass:
      return FilterSettings::Of(kind, BandFilterParameters{300.0f, 3000.0f, 0, 0});
    case FilterKind::Notch:
      return FilterSettings::Of(kind, FilterParameters{60.0f, 0, 0});
    case FilterKind::BandStop:
      return FilterSettings::Of(kind, BandFilterParameters{500.0f, 2000.0f, 0, 0});
  }
  return {};
}

// Any slope index other than 1 or 2, negative ones included, takes the default branch. Example:
// index 2 gives 14, or 8 with linear phase; index 7 gives 4, or 2 with linear phase.
int FilterOrder(FilterKind kind, int slopeIndex, bool linearPhase) {
  if (kind == FilterKind::Notch) return 2;
  switch (slopeIndex) {
    case 1:
      return linearPhase ? 4 : 8;
    case 2:
      return linearPhase ? 8 : 14;
    default:
      return linearPhase ? 2 : 4;
  }
}

int SlopeDbPerOctave(int slopeIndex) {
  // The bounds check comes before indexing, so any int is accepted.
  if (slopeIndex < 0 || slopeIndex >= static_cast<int>(kSlopeDbPerOctave.size())) return kSlopeDbPerOctave[0];
  return kSlopeDbPerOctave[static_cast<std::size_t>(slopeIndex)];
}

int RejectionBandHz(int index) {
  // The fallback 10 Hz is the fourth table entry, not the first.
  if (index < 0 || index >= static_cast<int>(kRejectionBandHz.size())) return 10;
  return kRejectionBandHz[static_cast<std::size_t>(index)];
}

// Linear search over three entries; the first match wins.
int SlopeIndexOf(int dbPerOctave) {
  for (std::size_t i = 0; i < kSlopeDbPerOctave.size(); ++i) {
    if (kSlopeDbPerOctave[i] == dbPerOctave) return static_cast<int>(i);
  }
  return -1;
}

int RejectionBandIndexOf(int hertz) {
  for (std::size_t i = 0; i < kRejectionBandHz.size(); ++i) {
    if (kRejectionBandHz[i] == hertz) return static_cast<int>(i);
  }
  return -1;
}

ToolCode FilterToolCode(FilterKind kind) {
  switch (kind) {
    case FilterKind::LowPass:
      return ToolCode::LowPass;
    case FilterKind::HighPass:
      return ToolCode::HighPass;
    case FilterKind::BandPass:
      return ToolCode::BandPass;
    case FilterKind::Notch:
      return ToolCode::Notch;
    case FilterKind::BandStop:
      return ToolCode::BandStop;
  }
  return ToolCode::Unknown;
}

const char* FilterCaption(FilterKind kind) {
  switch (kind) {
    case FilterKind::LowPass:
      return "Lowpass filter";
    case FilterKind::HighPass:
      return "Highpass filter";
    case FilterKind::BandPass:
      return "Bandpass filter";
    case FilterKind::Notch:
      return "Notch filter";
    case FilterKind::BandStop:
      return "Bandstop filter";
  }
  return "";
}

const char* FilterWord(FilterKind kind) {
  switch (kind) {
    case FilterKind::LowPass:
      return "lowpass";
    case FilterKind::HighPass:
      return "highpass";
    case FilterKind::BandPass:
      return "bandpass";
    case FilterKind::Notch:
      return "notch";
    case FilterKind::BandStop:
      return "bandstop";
  }
  return "";
}

// Example: fs 8000 gives 8000·5000/11025 ≈ 3628.1 Hz (notch ≈ 3265.3); 44100 gives exactly 20000;
// 48000 gives ≈ 21768.7.
double FrequencyLimit(int samplesPerSec, FilterKind kind) {
  const double fs = samplesPerSec;
  if (samplesPerSec <= 11025) return fs * (kind == FilterKind::Notch ? 4500.0 : 5000.0) / 11025.0;
  if (samplesPerSec <= 22050) return fs * 10000.0 / 22050.0;
  return fs * 20000.0 / 44100.0;
}

int LowestFrequency(FilterKind kind) {
  return kind == FilterKind::BandStop ? 40 : 20;
}

namespace {

// Half-open test: the limit itself is rejected, and NaN fails both comparisons, so it is rejected
// too.
bool InRange(double f, double lowest, double limit) {
  return f >= lowest && f < limit;
}

}  // namespace

std::vector<std::string> CheckFilterSettings(const FilterSettings& s, int samplesPerSec) {
  std::vector<std::string> messages;
  const double limit = FrequencyLimit(samplesPerSec, s.kind);
  // The message shows the limit truncated toward zero, e.g. 3628.1 becomes 3628.
  const long shown = static_cast<long>(limit);
  const double lowest = LowestFrequency(s.kind);
  switch (s.kind) {
    case FilterKind::LowPass:
    case FilterKind::HighPass:
      if (!InRange(s.frequency, lowest, limit)) messages.push_back(fmt::sprintf(text::kCutoffRange, shown));
      break;
    case FilterKind::BandPass:
    case FilterKind::BandStop:
      // Either cutoff out of range gives one combined message; only the bandstop's message also
      // names its lowest frequency (40).
      if (!InRange(s.frequency, lowest, limit) || !InRange(s.higherFrequency, lowest, limit)) {
        messages.push_back(s.kind == FilterKind::BandPass
                               ? fmt::sprintf(text::kCutoffsRange, shown)
                               : fmt::sprintf(text::kCutoffsRangeFrom, static_cast<long>(lowest), shown));
      }
      // Written as a negation so that NaN also triggers it; equal cutoffs are rejected as well.
      if (!(s.frequency < s.higherFrequency)) messages.push_back(text::kLowerBelowHigher);
      break;
    case FilterKind::Notch:
      if (!InRange(s.frequency, lowest, limit)) messages.push_back(fmt::sprintf(text::kCenterRange, shown));
      // The band may be at most half the notch frequency. Example: 60 Hz with choice 6 (100 Hz)
      // fails because 200 > 60, and the message shows 60/2 = 30.
      if (!(2.0 * RejectionBandHz(s.choice) <= s.frequency)) {
        // Keeps the float-to-long conversion within range; non-positive, NaN or very large
        // frequencies are shown as 0.
        const long f0 = s.frequency > 0 && s.frequency < 2e9f ? static_cast<long>(s.frequency) : 0;
        messages.push_back(fmt::sprintf(text::kRejectionBand, f0 / 2));
      }
      break;
  }
  return messages;
}

// value stores the slope in dB/oct or the band in Hz, not the index; an out-of-table choice is
// stored as its fallback (20 or 10).
FilterRecord FilterRecord::Of(const FilterSettings& s) {
  FilterRecord r;
  r.firstFrequency = s.frequency;
  r.secondFrequency = s.IsBand() ? s.higherFrequency : 0.0f;
  r.value = s.kind == FilterKind::Notch ? RejectionBandHz(s.choice) : SlopeDbPerOctave(s.choice);
  r.linearPhase = s.linearPhase ? 1 : 0;
  return r;
}

// Field order fixes the layout: four 4-byte fields, 16 bytes in all, matching kSize.
void FilterRecord::Encode(std::span<std::uint8_t> out) const {
  ByteWriter w(out);
  w.f32(firstFrequency);
  w.f32(secondFrequency);
  w.i32(value);
  w.i32(linearPhase);
}

// Fields are read into a local record, so out keeps its old contents when the input is too short.
bool FilterRecord::Decode(std::span<const std::uint8_t> in, FilterRecord& out) {
  ByteReader r(in);
  FilterRecord d;
  d.firstFrequency = r.f32();
  d.secondFrequency = r.f32();
  d.value = r.i32();
  d.linearPhase = r.i32();
  if (!r.ok()) return false;
  out = d;
  return true;
}

std::string FilterParameterText(ToolCode code, const FilterRecord& r) {
  const char* phase = r.linearPhase ? text::kOn : text::kOff;
  // The value is a 16-bit number kept in 32 bits.
  const int value = static_cast<std::int16_t>(r.value);
  switch (code) {
    case ToolCode::LowPass:
      return fmt::sprintf(text::kLowPassText, r.firstFrequency, value, phase);
    case ToolCode::HighPass:
      return fmt::sprintf(text::kHighPassText, r.firstFrequency, value, phase);
    case ToolCode::BandPass:
    case ToolCode::BandStop:
      return fmt::sprintf(text::kBandText, r.firstFrequency, r.secondFrequency, value, phase);
    case ToolCode::Notch:
      return fmt::sprintf(text::kNotchText, r.firstFrequency, value, phase);
    default:
      return {};
  }
}

// Guarantees that the kSize-byte span taken from the record field lies inside it.
static_assert(FilterRecord::kSize <= kParameterRecordSize);

void FilterDescriptor::WriteRecord(ParameterRecord& field) const {
  // Zero-filling first leaves the bytes past kSize at zero.
  field.fill(0);
  record_.Encode(std::span<std::uint8_t>(field.data(), FilterRecord::kSize));
}

bool FilterDescriptor::ReadRecord(const ParameterRecord& field) {
  // Only the first kSize bytes are read; on failure record_ keeps its previous values.
  return FilterRecord::Decode(std::span<const std::uint8_t>(field.data(), FilterRecord::kSize), record_);
}

}  // namespace velt
