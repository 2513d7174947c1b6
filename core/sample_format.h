// The sample formats a soundfile may hold, and the one presentation every engine reads them in.
//
// Engines see samples as float in 16-bit units: full scale is ±32768 whatever the file's width. An
// 8- or 16-bit sample reads as the same integer the 16-bit presentation gives, so the thresholds,
// levels and clamps the tools were built on keep their meaning, and a 24-bit file carries its 8 extra
// bits as the fraction (exact: 24 bits fit float's mantissa). 32-bit PCM keeps 24 significant bits,
// which is below any converter's noise; 32-bit float files read exactly (a scale by a power of two).
//
// Writing back: 8 and 16 bits are clamped and truncated toward zero, as the 16-bit tools always did
// (so an engine that already quantised writes its integers unchanged); 24 and 32 bits are rounded to
// the nearest step and clamped to the word; float is written as it is, not clamped to ±1, so that a
// gain stage's overs stay recoverable. Not-a-number becomes silence in every format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velt {

struct WaveHeader;

enum class SampleFormat { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Unknown };

inline constexpr float kFullScale = 32768.0F;

SampleFormat FormatOf(const WaveHeader& header);
// The canonical header of a new soundfile holding this format (Unknown: 16-bit PCM).
WaveHeader HeaderOf(SampleFormat format, int channels, int rate);
// "24-bit PCM", "32-bit float".
std::string_view SampleFormatName(SampleFormat format);
// "pcm24", "float32": the JSON and command-line spelling.
std::string_view SampleFormatKey(SampleFormat format);
// Wider than the 16-bit presentation: the file has to be read through the float path to keep all of it.
inline bool IsWide(SampleFormat format) {
  return format == SampleFormat::Pcm24 || format == SampleFormat::Pcm32 || format == SampleFormat::Float32;
}
int BytesPerSample(SampleFormat format);

// count samples (frames x channels) of the format's bytes to float in 16-bit units, and back.
void DecodeSamples(SampleFormat format, const std::uint8_t* bytes, std::size_t count, float* out);
void EncodeSamples(SampleFormat format, const float* in, std::size_t count, std::uint8_t* bytes);

// The 16-bit value a 16-bit tool would have written for v: clamped, truncated toward zero.
inline std::int16_t TruncateTo16(float v) {
  if (!(v > -32768.0F)) return v != v ? 0 : -32768;  // NaN is silence
  if (v >= 32767.0F) return 32767;
  return static_cast<std::int16_t>(v);
}

}  // namespace velt
