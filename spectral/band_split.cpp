#include "spectral/band_split.h"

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
      return 0.98f;
  }
}

}  // namespace velt
