// The codes under which a soundtree records the tool that made a result.
#pragma once

#include <cstdint>

namespace velt {

enum class ToolCode : std::int16_t {
  None = 0,  // an info file of the first generation: the older DeClick record at offset 516
  DeClickOld = 1,
  DeNoise = 2,
  DeHiss = 3,
  Equalizer = 4,
  LowPass = 5,
  HighPass = 6,
  BandPass = 7,
  BandStop = 8,
  Notch = 9,
  FadeIn = 10,
  FadeOut = 11,
  Duplicate = 12,
  Unknown = 13,
  DeDurev = 14,
  Resample = 15,  // also Trim length; the record's mode tells them apart
  Reverse = 16,
  UserDefined = 17,
  Stereo = 18,
  Mono = 19,
  CdFormat = 20,
  DeClick = 21,
};

}  // namespace velt
