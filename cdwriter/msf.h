// Disc time arithmetic: frames (sectors of 2352 bytes, 75 per second), MSF times and BCD digits.
//
// A disc address is a signed frame number; the first frame of the program area is 0 and the
// two-second pause before track 1 lies at -150 .. -1. Its MSF form is address + 150, except that an
// address below -150 takes address + 450150 so that lead-in addresses read as 90 minutes and more.
// Pure functions; no allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velt::cd {

inline constexpr int kFramesPerSecond = 75;
inline constexpr int kFramesPerMinute = 60 * kFramesPerSecond;
inline constexpr int kBytesPerFrame = 2352;               // one audio sector
inline constexpr int kSamplesPerFrame = 588;              // stereo 16-bit sample frames in a sector
inline constexpr int kTrackOnePause = 150;                // frames before track 1
inline constexpr int kLeadInWrap = 450150;                // added to addresses below -150
inline constexpr int kMsfLimit = 100 * kFramesPerMinute;  // first frame count 100:00:00 cannot show
inline constexpr int kLeadOutTrack = 170;

struct Msf {
  int minutes = 0;
  int seconds = 0;
  int frames = 0;
  bool operator==(const Msf&) const = default;
};

// frames >= 0.
constexpr Msf FramesToMsf(int frames) {
  return Msf{frames / kFramesPerMinute, (frames % kFramesPerMinute) / kFramesPerSecond,
             frames % kFramesPerSecond};
}
constexpr int MsfToFrames(const Msf& msf) {
  return msf.minutes * kFramesPerMinute + msf.seconds * kFramesPerSecond + msf.frames;
}
constexpr Msf AddressToMsf(int address) {
  return FramesToMsf(address < -kTrackOnePause ? address + kLeadInWrap : address + kTrackOnePause);
}

// 0..99 as two BCD digits; larger values are limited to 99, negative ones to 0.
constexpr std::uint8_t ToBcd(int value) {
  const int v = value < 0 ? 0 : value > 99 ? 99 : value;
  return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}
constexpr int FromBcd(std::uint8_t bcd) {
  return (bcd >> 4) * 10 + (bcd & 0x0F);
}

// "MM:SS:FF" with two digits each (more for minutes beyond 99).
std::string FormatMsf(const Msf& msf);
// "M:S:F" as the cue-sheet lines write it ("%u:%u:%u").
std::string FormatMsfShort(const Msf& msf);
// Digits, colon, digits, colon, digits (one to three digits each); nullopt for anything else. The
// values are not range-checked: see InCueLimits.
std::optional<Msf> ParseMsf(std::string_view text);
// Minutes below 80, seconds below 60, frames at most 74: what a cue sheet accepts.
constexpr bool InCueLimits(const Msf& msf) {
  return msf.minutes < 80 && msf.seconds < 60 && msf.frames < 75;
}

}  // namespace velt::cd
