#include "spectral/band_split.h"

#include <cmath>

namespace velt {

float BandSplitAlpha(long samplesPerSec) {
  switch (samplesPerSec) {
    case 11025:
      return 0.97f;
    case 22050:
      return 0.98f;
    case 44100:
      return 0.99f;
    default:
      // Above 48 kHz the split keeps the corner it has at 44.1 kHz (about 70 Hz) instead of rising
      // with the rate: at 96 kHz the fixed 0.98 would leave everything below 300 Hz unprocessed.
      if (samplesPerSec > 48000)
        return static_cast<float>(std::pow(0.99, 44100.0 / static_cast<double>(samplesPerSec)));
      return 0.98f;
  }
}

}  // namespace velt
