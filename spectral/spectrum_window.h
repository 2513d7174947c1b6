// The spectrum-window kernel and the decibel conversion of the spectrum views.
//
// The window is applied in the frequency domain as a symmetric 7-tap convolution of complex bins,
//   X'(k) = X(k) + c1 (X(k-s) + X(k+s)) + c2 (X(k-2s) + X(k+2s)) + c3 (X(k-3s) + X(k+3s)),
// c1 = -0.1817, c2 = -0.1707, c3 = -0.1476, s the stride of interleaved spectra. The equivalent time
// window 1 + 2 sum c_i cos(2 pi i t / n) is zero at the frame edges and 1.3172 in the middle; powers
// from windowed bins are multiplied by kWindowPowerFactor to restore the level.
// Pure functions; no allocation.
#pragma once

#include <complex>

namespace velt {

inline constexpr float kWindowTaps[3] = {-0.1817f, -0.1707f, -0.1476f};
inline constexpr float kWindowPowerFactor = 0.856f;
// What a switched-off spectrum line is filled with: -110 dB.
inline constexpr float kSilentLevel = 1e-11f;

// in and out hold `stride` interleaved spectra of real signals, bins 0 .. count-1 of each (bin k of
// spectrum q at index q + k * stride); count is n/2 + 1 for an n-point transform. Neighbours before
// bin 0 and past bin count-1 are taken from the conjugate mirror about those bins, as the spectrum
// of a real signal has them; so for k = 0 the neighbours count twice. in and out must not overlap.
void ApplyWindow(const std::complex<float>* in, std::complex<float>* out, int stride, int count);

// 10 log10(max(P, 1e-11)).
float ToDecibel(float power);
// 100 P.
inline float ToPercent(float power) {
  return 100.0f * power;
}

}  // namespace velt
