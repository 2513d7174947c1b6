// DeNoiseRecord: the 48-byte parameter record a DeNoise (tool code 2) or DeHiss (tool code 3) run
// leaves in the soundtree info of its result, and the parameter text the information view shows.
//
// Layout, little-endian:
//   0  float32   weight (DeNoise) or gain (DeHiss)
//   4  int16     smoothing range index
//   6  int16     frequency carving index
//   8  int16     frame size index
//  10  int16     overlay index
//  12  char[32]  DeNoise: NoisePrint name, at most 31 bytes, zero-terminated; DeHiss: zeros
//  44  float32   processing time / play time ratio
// Pure functions; no allocation beyond strings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velt {

struct DeNoiseRecord {
  static constexpr std::size_t kSize = 48;
  static constexpr std::size_t kNameField = 32;

  float value = 0;
  std::int16_t smoothingRange = 0;
  std::int16_t frequencyCarving = 0;
  std::int16_t frameSize = 0;
  std::int16_t overlay = 0;
  std::string noisePrintName;  // cut to 31 bytes when encoded
  float ratio = 0;

  std::array<std::uint8_t, kSize> Encode() const;
  // nullopt for fewer than 48 bytes. A name field without a terminator gives its first 31 bytes.
  static std::optional<DeNoiseRecord> Decode(std::span<const std::uint8_t> bytes);
  bool operator==(const DeNoiseRecord&) const = default;
};

// "NoisePrint: %s, Weight: %4.2f,\r\nSmoothing range: %s, ..." with the list labels. An index outside
// its list is shown as "Unknown".
std::string DeNoiseParameterText(const DeNoiseRecord& record);
// "Gain: %4.2f,\r\nSmoothing range: %s, ..." (the name is not shown).
std::string DeHissParameterText(const DeNoiseRecord& record);

}  // namespace velt
