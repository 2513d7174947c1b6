/*
 * Applies the 7-tap window to interleaved complex spectra, taking neighbours past either end from
 * the conjugate mirror, and converts power to decibels with a floor.
 */
#include "spectral/spectrum_window.h"

#include <algorithm>
#include <cmath>

namespace velt {

void ApplyWindow(const std::complex<float>* in, std::complex<float>* out, int stride, int count) {
  if (stride < 1 || count < 1) return;
  const int last = count - 1;
  // For count = 5 (last = 4), k = -2 reads bin 2 conjugated and k = 6 reads 8 - 6 = 2 conjugated.
  // For count = 2, k = -3 goes to 3, then -1, then 1: two flips, so no conjugate.
  auto bin = [&](int q, int k) -> std::complex<float> {
    if (last == 0) return in[q];
    // Reflect until inside: a spectrum shorter than the kernel reflects more than once.
    bool conjugate = false;
    for (;;) {
      if (k < 0) {
        k = -k;
        conjugate = !conjugate;
      } else if (k > last) {
        k = 2 * last - k;
        conjugate = !conjugate;
      } else {
        break;
      }
    }
    const std::complex<float> value = in[q + k * stride];
    return conjugate ? std::conj(value) : value;
  };
  for (int q = 0; q < stride; ++q) {
    for (int k = 0; k < count; ++k) {
      std::complex<float> sum = in[q + k * stride];
      for (int i = 1; i <= 3; ++i)
        sum += kWindowTaps[i - 1] * (bin(q, k - i) + bin(q, k + i));
      out[q + k * stride] = sum;
    }
  }
}

float ToDecibel(float power) {
  // Zero or negative power comes out at the floor of -110 dB.
  return 10.0f * std::log10(std::max(power, kSilentLevel));
}

}  // namespace velt
