// The 44-byte canonical RIFF WAVE header, which doubles as a soundfile's format.
//
// Operations that create a file from another pass a copy of the source's header; compatibility checks
// compare channels, bits and rate. Encode/Decode give the canonical byte layout (little-endian).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velt {

struct WaveHeader {
  static constexpr std::size_t kSize = 44;
  static constexpr std::int16_t kFormatPcm = 1;
  static constexpr std::int16_t kFormatAlsoRead = 13;  // read like PCM

  // The chunk identifiers "RIFF", "WAVE", "fmt " and "data" are implied: they are forced on every write.
  std::int32_t riffSize = 36;
  std::int32_t fmtSize = 16;
  std::int16_t formatTag = kFormatPcm;
  std::int16_t channels = 1;
  std::int32_t samplesPerSec = 22050;
  std::int32_t avgBytesPerSec = 44100;
  std::int16_t blockAlign = 2;
  std::int16_t bitsPerSample = 16;
  std::int32_t dataSize = 0;

  // A PCM format with consistent derived fields and empty data.
  static WaveHeader Pcm(int channels, int samplesPerSec, int bitsPerSample);

  std::array<std::uint8_t, kSize> Encode() const;
  // Decodes the canonical layout; false when the identifiers are not those of a canonical header.
  static bool Decode(std::span<const std::uint8_t> bytes, WaveHeader& out);

  // Channels, bits and rate equal: the files can be mixed, compared or pasted into one another.
  bool SameFormat(const WaveHeader& other) const {
    return channels == other.channels && bitsPerSample == other.bitsPerSample &&
           samplesPerSec == other.samplesPerSec;
  }
  // What every processing tool handles: PCM, 8 or 16 bits, mono or stereo, a positive rate.
  bool IsSupported() const {
    return (formatTag == kFormatPcm || formatTag == kFormatAlsoRead) &&
           (bitsPerSample == 8 || bitsPerSample == 16) && (channels == 1 || channels == 2) &&
           samplesPerSec > 0 && blockAlign == channels * (bitsPerSample / 8);
  }
  bool operator==(const WaveHeader&) const = default;
};

}  // namespace velt
