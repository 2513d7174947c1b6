// The 44-byte canonical RIFF WAVE header, which doubles as a soundfile's format.
//
// Operations that create a file from another pass a copy of the source's header; compatibility checks
// compare channels, bits and rate. Encode/Decode give the canonical byte layout (little-endian).
// DecodeFormatChunk reads the "fmt " chunk of any file a reader meets (a longer PCM chunk, the
// extensible layout) into this presentation, or says in words why the file cannot be read; the
// sample widths and kinds it takes are listed in one place there, so that wider ones can be added.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velt {

struct WaveHeader {
  static constexpr std::size_t kSize = 44;
  static constexpr std::int16_t kFormatPcm = 1;
  static constexpr std::int16_t kFormatFloat = 3;
  static constexpr std::int16_t kFormatAlsoRead = 13;    // read like PCM
  static constexpr std::int16_t kFormatExtensible = -2;  // 0xFFFE as stored
  // Limits of a header that is believed at all. Beyond them sizes and rates only overflow the
  // arithmetic that follows (bytes per second, rate ratios), so such a file is refused at once.
  static constexpr std::int32_t kMaxSamplesPerSec = 384000;
  static constexpr int kMaxBitsPerSample = 32;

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
  // The same for 32-bit IEEE float samples.
  static WaveHeader Float(int channels, int samplesPerSec);

  std::array<std::uint8_t, kSize> Encode() const;
  // Decodes the canonical layout; false when the identifiers are not those of a canonical header.
  static bool Decode(std::span<const std::uint8_t> bytes, WaveHeader& out);

  // Channels, bits, rate and kind (PCM or float) equal: the files can be mixed, compared or pasted
  // into one another. 32-bit PCM and 32-bit float have the same width and are not the same format.
  bool SameFormat(const WaveHeader& other) const {
    return channels == other.channels && bitsPerSample == other.bitsPerSample &&
           samplesPerSec == other.samplesPerSec &&
           (formatTag == kFormatFloat) == (other.formatTag == kFormatFloat);
  }
  // What Velt reads and writes: PCM of 8, 16, 24 or 32 bits or 32-bit float, mono or stereo, 1 Hz to
  // 384 kHz.
  bool IsSupported() const { return Unsupported().empty(); }
  // Wider than the 16-bit presentation (24 or 32 bits, float): read through the float sample path.
  bool IsWide() const { return bitsPerSample > 16 || formatTag == kFormatFloat; }
  // Why Velt cannot process this format, in words ("6 channels; Velt reads mono or stereo"); empty
  // when IsSupported.
  std::string Unsupported() const;
  bool operator==(const WaveHeader&) const = default;
};

// What a "fmt " chunk's body says beyond the presented header.
struct FormatChunk {
  bool extensible = false;  // the 40-byte WAVE_FORMAT_EXTENSIBLE layout; header.formatTag reads PCM
  std::int16_t storedTag = WaveHeader::kFormatPcm;
};

// Reads a "fmt " chunk body (its first 16 bytes at least, up to 40) into the format fields of `out`
// (formatTag, channels, samplesPerSec, avgBytesPerSec, blockAlign, bitsPerSample). Returns why the
// file cannot be read ("compressed audio (format 0x0055); Velt reads PCM and float"), empty when it
// can. An extensible chunk presents its subformat's tag (PCM or float). Formats that can be read but
// not processed (six channels, 20-bit containers) are read; Unsupported() names them later.
std::string DecodeFormatChunk(std::span<const std::uint8_t> body, WaveHeader& out, FormatChunk& chunk);

// "take.wav: 6 channels; Velt reads mono or stereo": the refusal of a soundfile the tools cannot
// process, naming it.
std::string UnsupportedFormatMessage(const std::string& path, const WaveHeader& format);

}  // namespace velt
