// The restoration settings shared by the DeClick and DeDurev dialogs and engines, kept while the
// program runs and stored whole in a 256-byte block of the setup and group files.
//
// Field order and types are those of the stored block (little-endian, packed, then zeros to 256
// bytes). The user-settable values are described once, in DeClick's and DeDurev's parameter tables
// (restore/declick_tool.h), which take their defaults from this struct.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velt {

struct RestorationParameters {
  static constexpr std::size_t kPackedSize = 54;
  static constexpr std::size_t kBlockSize = 256;

  std::uint16_t initialised = 1;
  std::uint16_t speechAndMusic = 0;  // 1: "Sp&eech and music", 0: "&Music"
  std::uint16_t rangeGiven = 0;
  std::uint16_t writeDetection = 1;  // 1 for DeClick runs, 0 for DeDurev runs
  std::uint16_t engineOption = 0;
  std::uint16_t extraOutput = 0;
  std::uint16_t detectionOff = 0;
  std::int16_t largeBlocks = 2;  // 2 Both, 0 Left, 1 Right, -1 None
  // Smoothing 0, threshold 6 and no postfilter: with smoothing or the postfilter on, or a threshold
  // that takes the pitch pulses and attacks of music and speech for clicks, the result ends further
  // from the original than the input.
  float smoothing = 0.0f;
  float threshold = 6.0f;
  float postfiltering = 0.0f;
  float postfilterStepDown = -0.005f;
  float postfilterStepUp = 0.0005f;
  float prefilterCoefficient = 0.0f;
  std::int32_t rangeStart = 0;
  std::int32_t rangeEnd = 0;
  std::uint16_t smoothingOff = 0;
  std::uint16_t postfilteringOff = 0;
  std::uint16_t maxAlarmLength = 50;

  std::array<std::uint8_t, kBlockSize> Encode() const;
  // Reads the block; false when it is shorter than the packed fields.
  static bool Decode(std::span<const std::uint8_t> block, RestorationParameters& out);
  bool operator==(const RestorationParameters&) const = default;
};

// Large-blocks choices of DeDurev.
inline constexpr std::int16_t kLargeBlocksBoth = 2;
inline constexpr std::int16_t kLargeBlocksLeft = 0;
inline constexpr std::int16_t kLargeBlocksRight = 1;
inline constexpr std::int16_t kLargeBlocksNone = -1;

// What an engine hands back at the end of a run.
struct RunResult {
  float ratio = 0.0f;  // processing time / play time
  std::int32_t interventions = 0;
  std::int32_t interrupted = 0;  // 1 when the user broke off
};

}  // namespace velt
