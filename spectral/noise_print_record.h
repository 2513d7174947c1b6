// The NoisePrint records: NoiseModel (94 bytes, one all-pole model of one channel for one frame size)
// and NoisePrintRecord (1498 bytes, one NoisePrint), little-endian, read and written field by field.
//
// A NoisePrint keeps its noise as 20th-order models of the high-passed noise, one per channel and per
// frame size of DeNoise; frame-size index 0..4 is "Very small" (128) .. "Very large" (2048). Reserved
// bytes are kept as read and written back unchanged. Names hold at most 31 bytes and paths 255: longer
// texts are cut when encoded. No allocation beyond the strings; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velt {

class ByteReader;
class ByteWriter;

inline constexpr int kFrameSizeCount = 5;
inline constexpr int kNoiseModelOrder = 20;

// The DeNoise frame of a frame-size index (128 .. 2048).
int DeNoiseFrameLength(int frameSizeIndex);
// The frame a NoisePrint is analysed with for that index (256, 256, 512, 1024, 2048).
int AnalysisFrameLength(int frameSizeIndex);

struct NoiseModel {
  static constexpr std::size_t kSize = 94;
  static constexpr std::size_t kCoefficients = 22;  // a1..a20 and two zeros

  std::int16_t valid = 0;  // 1: model present
  float power = 0;         // mean squared prediction error per sample, scaled to the DeNoise frame
  std::array<float, kCoefficients> polynomial{};

  bool IsValid() const { return valid == 1; }
  void Encode(ByteWriter& out) const;
  static NoiseModel Decode(ByteReader& in);
  bool operator==(const NoiseModel&) const = default;
};

using NoiseModelSet = std::array<NoiseModel, kFrameSizeCount>;

struct NoisePrintRecord {
  static constexpr std::size_t kSize = 1498;
  static constexpr std::uint16_t kTag = 33;
  static constexpr std::size_t kNameField = 32;
  static constexpr std::size_t kPathField = 256;
  // Offsets of the fields, as the library file lays them out.
  static constexpr std::size_t kNameOffset = 2;
  static constexpr std::size_t kPathOffset = 34;
  static constexpr std::size_t kBlockOffset = 290;
  static constexpr std::size_t kMonoOffset = 300;
  static constexpr std::size_t kModelsOffset = 302;
  static constexpr std::size_t kFormatOffset = 1242;
  static constexpr std::size_t kSampleOffset = 1250;
  static constexpr std::size_t kReservedOffset = 1256;

  std::uint16_t tag = kTag;
  std::string name;
  std::string sourcePath;
  std::int32_t blockFirst = 0;
  std::int32_t blockLast = 0;
  std::array<std::uint8_t, 2> reserved298{};
  std::int16_t mono = 0;
  // [0]: mono or left channel; [1]: right channel (a copy of [0] for a mono source).
  std::array<NoiseModelSet, 2> models{};
  std::int32_t samplesPerSec = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t channels = 0;
  std::int16_t hasSample = 0;     // 1: an audition sample file exists
  std::int32_t sampleNumber = 0;  // its number ("%d.nps")
  std::array<std::uint8_t, 240> reserved1256{};
  std::int16_t reserved1496 = 0;

  enum class Decoded { Ok, Truncated, Unterminated };

  std::array<std::uint8_t, kSize> Encode() const;
  void Encode(ByteWriter& out) const;
  // Reads kSize bytes. Unterminated: the name or the path has no terminating zero in its field.
  static Decoded Decode(ByteReader& in, NoisePrintRecord& out);
  bool operator==(const NoisePrintRecord&) const = default;
};

static_assert(NoiseModel::kSize == 2 + 4 + 4 * NoiseModel::kCoefficients);
static_assert(NoisePrintRecord::kModelsOffset + 10 * NoiseModel::kSize == NoisePrintRecord::kFormatOffset);
static_assert(NoisePrintRecord::kReservedOffset + 240 + 2 == NoisePrintRecord::kSize);

}  // namespace velt
