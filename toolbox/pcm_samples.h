// The sample values of the level operations and fades, frames as stored (convert8 off). 8- and 16-bit PCM
// are read as signed values (8-bit: byte - 128) and written back limited to the format's range, with the
// integer arithmetic the operations were built on; 24-bit, 32-bit and float samples are read as float in
// 16-bit units (core/sample_format.h) and keep their resolution through the same formulas.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/sample_format.h"

namespace velt::pcm {

inline int Load(const std::uint8_t* at, int bits) {
  if (bits == 8) return int{at[0]} - 128;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

inline int Lowest(int bits) {
  return bits == 8 ? -128 : -32768;
}
inline int Highest(int bits) {
  return bits == 8 ? 127 : 32767;
}

// value must lie within the format's range.
inline void Store(std::uint8_t* at, int bits, int value) {
  if (bits == 8) {
    at[0] = static_cast<std::uint8_t>(value + 128);
    return;
  }
  const auto stored = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  at[0] = static_cast<std::uint8_t>(stored & 0xFF);
  at[1] = static_cast<std::uint8_t>(stored >> 8);
}

inline void StoreLimited(std::uint8_t* at, int bits, long long value) {
  Store(at, bits, static_cast<int>(std::clamp<long long>(value, Lowest(bits), Highest(bits))));
}

// The sample at `at` of a wide format, in 16-bit units.
inline float LoadWide(SampleFormat format, const std::uint8_t* at) {
  float value = 0;
  DecodeSamples(format, at, 1, &value);
  return value;
}

inline void StoreWide(SampleFormat format, std::uint8_t* at, float value) {
  EncodeSamples(format, &value, 1, at);
}

// Bytes of one sample of a format the operations take (8 and 16 bits included).
inline int Width(SampleFormat format) {
  return BytesPerSample(format);
}

}  // namespace velt::pcm
