// Keeps a soundfile's 8-bit conversion on while a spectral tool reads or writes it, and gives the
// caller's choice back afterwards. With it on, 8-bit samples arrive as (byte - 128) x 256, so dividing
// by SampleUnit gives the byte - 128 units the spectral tools work in, exactly.
#pragma once

#include "core/wave_file.h"

namespace velt {

class Convert8Scope {
 public:
  explicit Convert8Scope(WaveFile& file) : file_(file), previous_(file.SetConvert8(true)) {}
  ~Convert8Scope() { file_.SetConvert8(previous_); }
  Convert8Scope(const Convert8Scope&) = delete;
  Convert8Scope& operator=(const Convert8Scope&) = delete;

 private:
  WaveFile& file_;
  bool previous_;
};

// 256 for 8-bit files, 1 for 16-bit ones.
inline float SampleUnit(const WaveHeader& format) {
  return format.bitsPerSample == 8 ? 256.0f : 1.0f;
}

}  // namespace velt
