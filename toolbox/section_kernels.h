// The per-sample recursion of the section cascades, written out for each section count so that the
// histories stay in registers, and the conversion of results to 16-bit samples. Internal to toolbox/.
#pragma once

#include <cstdint>
#include <type_traits>

#include "toolbox/section_cascade.h"

namespace velt::kernel {

// Limits to the 16-bit range and truncates toward zero. A NaN (never produced by a stable section
// from finite input) becomes 0 rather than undefined behaviour.
inline std::int16_t Limit16(float y, bool& clipped) {
  if (y > 32767.0f) {
    clipped = true;
    return 32767;
  }
  if (y < -32768.0f) {
    clipped = true;
    return -32768;
  }
  if (y != y) return 0;
  return static_cast<std::int16_t>(static_cast<int>(y));
}

inline std::int16_t Limit16(double y, bool& clipped) {
  if (y > 32767.0) {
    clipped = true;
    return 32767;
  }
  if (y < -32768.0) {
    clipped = true;
    return -32768;
  }
  if (y != y) return 0;
  return static_cast<std::int16_t>(static_cast<int>(y));
}

// A result kept in float for a wide file: its value unlimited (the soundfile layer clamps a PCM word
// and keeps a float's overs), counted as clipped where a 16-bit result would have been limited.
inline float LimitWide(double y, bool& clipped) {
  if (y != y) return 0.0F;
  if (y > 32767.0 || y < -32768.0) clipped = true;
  return static_cast<float>(y);
}

// The result y stored as the run's sample type: 16-bit as the Parts give it, float for wide files.
inline void Put(float y, bool& clipped, std::int16_t& out) {
  out = Limit16(y, clipped);
}
inline void Put(double y, bool& clipped, std::int16_t& out) {
  out = Limit16(y, clipped);
}
inline void Put(double y, bool& clipped, float& out) {
  out = LimitWide(y, clipped);
}

// Runs N sections over one sample. z is the history (see CascadeHistory), usually a local copy.
// The arithmetic follows y = 2·(α·(x ± 2·x1 + x2) + γ·y1 − β·y2) term by term, in float32.
template <SectionForm kForm, int kN>
inline float RunSections(const Section* s, float* z, float x) {
  for (int k = 0; k < kN; ++k) {
    const float x1 = z[2 * k];
    const float x2 = z[2 * k + 1];
    const float y1 = z[2 * k + 2];
    const float y2 = z[2 * k + 3];
    const float sum = kForm == SectionForm::LowPass ? (x + 2.0f * x1) + x2 : (x - 2.0f * x1) + x2;
    const float y = 2.0f * (s[k].alpha * sum + s[k].gamma * y1 - s[k].beta * y2);
    z[2 * k + 1] = x1;
    z[2 * k] = x;
    x = y;
  }
  z[2 * kN + 1] = z[2 * kN];
  z[2 * kN] = x;
  return x;
}

// Visits the samples of one channel of interleaved frames in the given direction, converting each
// result with Put. step(float) -> float is the recursion.
template <typename Sample, typename Step>
inline bool RunFrames(const Sample* in, Sample* out, std::int64_t frames, int stride, int offset,
                      Direction direction, Step&& step) {
  bool clipped = false;
  if (direction == Direction::Forward) {
    for (std::int64_t i = 0; i < frames; ++i) {
      const std::int64_t p = offset + i * stride;
      Put(step(static_cast<float>(in[p])), clipped, out[p]);
    }
  } else {
    for (std::int64_t i = frames; i-- > 0;) {
      const std::int64_t p = offset + i * stride;
      Put(step(static_cast<float>(in[p])), clipped, out[p]);
    }
  }
  return clipped;
}

// Calls fn(std::integral_constant<int, n>) for a section count 1..kMaxSections.
template <typename Fn>
inline auto WithSectionCount(int n, Fn&& fn) {
  switch (n) {
    case 1:
      return fn(std::integral_constant<int, 1>{});
    case 2:
      return fn(std::integral_constant<int, 2>{});
    case 3:
      return fn(std::integral_constant<int, 3>{});
    case 4:
      return fn(std::integral_constant<int, 4>{});
    case 5:
      return fn(std::integral_constant<int, 5>{});
    case 6:
      return fn(std::integral_constant<int, 6>{});
    default:
      return fn(std::integral_constant<int, 7>{});
  }
}

}  // namespace velt::kernel
