/*
 * Computes a real FFT by packing the n samples as n/2 complex values z(k) = x(2k) + i x(2k+1),
 * transforming them with a half-length complex FFT, and splitting the result into even and odd
 * parts. Prepare must run first: it fills the block bit-reversal table, the stage twiddles and the
 * split cos/sin tables that the transforms read. The complex FFT loads in bit-reversed order with
 * its first two stages folded into the load. It then runs four-lane radix-4 stages and, when
 * log2(n/2) is odd, one radix-2 stage. Sizes 1, 2 and 4 are worked out directly, without tables.
 */
#include "spectral/real_fft.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/user_interface.h"
#include "spectral/texts.h"

namespace velt {

namespace {

// Four lanes of floats; the radix-4 stages work on four butterflies at a time. Every stage that uses
// them has a quarter span of at least 4, so no lane is ever wasted.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes Load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(float* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}

// Two radix-2 stages fused over blocks of 4h values. Spans of h are joined with w1 = exp(-2 pi i j
// / 2h), then spans of 2h with w2 = exp(-2 pi i j / 4h), and with -i w2 for the upper half, since
// exp(-2 pi i (j+h) / 4h) = -i w2. j steps by 4, so h must be a multiple of 4.
void Radix4Stage(float* __restrict re, float* __restrict im, int n, int h, const float* __restrict tw) {
  const float* w1r = tw;
  const float* w1i = tw + h;
  const float* w2r = tw + 2 * h;
  const float* w2i = tw + 3 * h;
  for (int block = 0; block < n; block += 4 * h) {
    float* r0 = re + block;
    float* i0 = im + block;
    for (int j = 0; j < h; j += 4) {
      const Lanes ar = Load(r0 + j), ai = Load(i0 + j);
      const Lanes br = Load(r0 + h + j), bi = Load(i0 + h + j);
      const Lanes cr = Load(r0 + 2 * h + j), ci = Load(i0 + 2 * h + j);
      const Lanes dr = Load(r0 + 3 * h + j), di = Load(i0 + 3 * h + j);
      const Lanes ur = Load(w1r + j), ui = Load(w1i + j);
      const Lanes vr = Load(w2r + j), vi = Load(w2i + j);
      // First radix-2 stage of the pair: b and d turned by w1.
      const Lanes bwr = br * ur - bi * ui, bwi = br * ui + bi * ur;
      const Lanes dwr = dr * ur - di * ui, dwi = dr * ui + di * ur;
      const Lanes pr = ar + bwr, pi = ai + bwi;  // a'
      const Lanes qr = ar - bwr, qi = ai - bwi;  // b'
      const Lanes sr = cr + dwr, si = ci + dwi;  // c'
      const Lanes tr = cr - dwr, ti = ci - dwi;  // d'
      // Second stage: c' and d' turned by w2 (d' further by -i).
      const Lanes xr = sr * vr - si * vi, xi = sr * vi + si * vr;
      const Lanes yr = tr * vr - ti * vi, yi = tr * vi + ti * vr;
      Store(r0 + j, pr + xr);
      Store(i0 + j, pi + xi);
      Store(r0 + 2 * h + j, pr - xr);
      Store(i0 + 2 * h + j, pi - xi);
      Store(r0 + h + j, qr + yi);
      Store(i0 + h + j, qi - yr);
      Store(r0 + 3 * h + j, qr - yi);
      Store(i0 + 3 * h + j, qi + yr);
    }
  }
}

// The closing stage covers one block of 2h = n/2 values, so it needs no block loop.
void Radix2Stage(float* __restrict re, float* __restrict im, int h, const float* __restrict tw) {
  const float* wr = tw;
  const float* wi = tw + h;
  for (int j = 0; j < h; j += 4) {
    const Lanes ar = Load(re + j), ai = Load(im + j);
    const Lanes br = Load(re + h + j), bi = Load(im + h + j);
    const Lanes ur = Load(wr + j), ui = Load(wi + j);
    const Lanes tr = br * ur - bi * ui, ti = br * ui + bi * ur;
    Store(re + j, ar + tr);
    Store(im + j, ai + ti);
    Store(re + h + j, ar - tr);
    Store(im + h + j, ai - ti);
  }
}

}  // namespace

RealFft::RealFft(UserInterface* ui) : ui_(ui), data_(nullptr) {
  data_ = internal_.data();
}

bool RealFft::Prepare(int n, float* array) {
  if (n > kMaxPoints) {
    if (ui_) ui_->Error(text::kTooManyFftPoints);
    n_ = m_ = 0;
    return false;
  }
  // Sizes below 1 or not a power of two fail without a message; with n_ at 0, Forward and Inverse
  // then return at once.
  if (n < 1 || !std::has_single_bit(static_cast<unsigned>(n))) {
    n_ = m_ = 0;
    return false;
  }
  n_ = n;
  m_ = std::countr_zero(static_cast<unsigned>(n));
  data_ = array ? array : internal_.data();
  const int half = n / 2;
  if (half < 4) return true;

  // The block index q has log2(n/2) - 2 bits: n = 16 gives two blocks and one bit, n = 8 gives one
  // block and no bits.
  const int blockBits = std::countr_zero(static_cast<unsigned>(half)) - 2;
  for (int q = 0; q < half / 4; ++q) {
    unsigned reversed = 0;
    for (int bit = 0; bit < blockBits; ++bit)
      reversed |= ((static_cast<unsigned>(q) >> bit) & 1u) << (blockBits - 1 - bit);
    reversedBlocks_[static_cast<std::size_t>(q)] = static_cast<std::uint16_t>(reversed);
  }

  // Twiddles in double, rounded once to float.
  const double twoPi = 2.0 * std::numbers::pi;
  float* tw = stageTwiddles_.data();
  int h = 4;
  // For n = 2048 (half = 1024), h runs 4, 16, 64, 256 and ends at 1024 = half, so no radix-2 stage
  // follows; n = 16 ends at h = 4 < 8 and takes one.
  for (; 4 * h <= half; h *= 4) {
    for (int j = 0; j < h; ++j) {
      tw[j] = static_cast<float>(std::cos(twoPi * j / (2.0 * h)));
      tw[h + j] = static_cast<float>(-std::sin(twoPi * j / (2.0 * h)));
      tw[2 * h + j] = static_cast<float>(std::cos(twoPi * j / (4.0 * h)));
      tw[3 * h + j] = static_cast<float>(-std::sin(twoPi * j / (4.0 * h)));
    }
    tw += 4 * h;
  }
  if (h < half) {
    for (int j = 0; j < h; ++j) {
      tw[j] = static_cast<float>(std::cos(twoPi * j / (2.0 * h)));
      tw[h + j] = static_cast<float>(-std::sin(twoPi * j / (2.0 * h)));
    }
  }
  for (int k = 0; k <= n / 4; ++k) {
    splitCos_[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(twoPi * k / n));
    splitSin_[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(twoPi * k / n));
  }
  return true;
}

// Position 4q + t receives the input whose index is the bit reversal of 4q + t: its top two bits
// are t reversed and its low bits are reversedBlocks_[q], hence the offsets 0, half/2, quarter and
// 3 quarter. Stride 2 over a+1 and a+2 reads z(k) from the 1-based array; stride 1 reads the tmp
// arrays of Inverse.
void RealFft::LoadAndFirstStages(const float* srcRe, const float* srcIm, int stride) {
  const int half = n_ / 2;
  const int quarter = half / 4;
  float* __restrict re = re_.data();
  float* __restrict im = im_.data();
  for (int q = 0; q < quarter; ++q) {
    const int r = reversedBlocks_[static_cast<std::size_t>(q)];
    const int k0 = r * stride, k1 = (r + half / 2) * stride, k2 = (r + quarter) * stride,
              k3 = (r + 3 * quarter) * stride;
    const float x0r = srcRe[k0], x0i = srcIm[k0];
    const float x1r = srcRe[k1], x1i = srcIm[k1];
    const float x2r = srcRe[k2], x2i = srcIm[k2];
    const float x3r = srcRe[k3], x3i = srcIm[k3];
    const float a0r = x0r + x1r, a0i = x0i + x1i;
    const float a1r = x0r - x1r, a1i = x0i - x1i;
    const float a2r = x2r + x3r, a2i = x2i + x3i;
    const float a3r = x2r - x3r, a3i = x2i - x3i;
    re[4 * q] = a0r + a2r;
    im[4 * q] = a0i + a2i;
    re[4 * q + 2] = a0r - a2r;
    im[4 * q + 2] = a0i - a2i;
    re[4 * q + 1] = a1r + a3i;
    im[4 * q + 1] = a1i - a3r;
    re[4 * q + 3] = a1r - a3i;
    im[4 * q + 3] = a1i + a3r;
  }
}

void RealFft::ComplexStages() {
  const int half = n_ / 2;
  const float* tw = stageTwiddles_.data();
  int h = 4;
  for (; 4 * h <= half; h *= 4) {
    Radix4Stage(re_.data(), im_.data(), half, h, tw);
    tw += 4 * h;
  }
  if (h < half) Radix2Stage(re_.data(), im_.data(), h, tw);
}

void RealFft::Forward(float* array) {
  if (array) data_ = array;
  // After a failed or missing Prepare nothing is transformed, though a given array still becomes
  // the current one.
  if (n_ == 0) return;
  float* a = data_;
  const int n = n_;
  if (n == 1) return;
  if (n == 2) {
    const float x0 = a[1], x1 = a[2];
    a[1] = x0 + x1;
    a[2] = x0 - x1;
    return;
  }
  // X(1) = (x0 - x2) + i (x3 - x1), so element 2 holds its real part and element 4 its imaginary
  // part; element 3 is X(2).
  if (n == 4) {
    const float x0 = a[1], x1 = a[2], x2 = a[3], x3 = a[4];
    a[1] = (x0 + x2) + (x1 + x3);
    a[2] = x0 - x2;
    a[3] = (x0 + x2) - (x1 + x3);
    a[4] = x3 - x1;
    return;
  }
  const int half = n / 2;
  LoadAndFirstStages(a + 1, a + 2, 2);
  ComplexStages();

  const float* zr = re_.data();
  const float* zi = im_.data();
  // E(0) = Re Z(0) and O(0) = Im Z(0), so X(0) = E + O and X(n/2) = E - O.
  a[1] = zr[0] + zi[0];
  a[half + 1] = zr[0] - zi[0];
  // E(k) = (Z(k) + conj Z(half-k)) / 2 and O(k) = (Z(k) - conj Z(half-k)) / 2i give X(k) = E + W^k
  // O with W^k = c - i s, and X(half-k) = conj(E - W^k O). So k up to half/2 fills both halves; at
  // k = half/2 both pairs of writes land on the same two elements.
  for (int k = 1; k <= half / 2; ++k) {
    const float ar = zr[k], ai = zi[k];
    const float br = zr[half - k], bi = -zi[half - k];
    const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
    const float orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
    const float c = splitCos_[static_cast<std::size_t>(k)], s = splitSin_[static_cast<std::size_t>(k)];
    const float tr = c * orr + s * oi, ti = c * oi - s * orr;
    a[1 + k] = er + tr;
    a[n + 1 - k] = ei + ti;
    a[1 + half - k] = er - tr;
    a[half + 1 + k] = ti - ei;
  }
}

void RealFft::Inverse(float* array) {
  if (array) data_ = array;
  if (n_ == 0) return;
  float* a = data_;
  const int n = n_;
  if (n == 1) return;
  if (n == 2) {
    const float x0 = a[1], x1 = a[2];
    a[1] = 0.5f * (x0 + x1);
    a[2] = 0.5f * (x0 - x1);
    return;
  }
  if (n == 4) {
    const float x0 = a[1], r1 = a[2], x2 = a[3], i1 = a[4];
    a[1] = 0.25f * (x0 + x2 + 2 * r1);
    a[2] = 0.25f * (x0 - x2 - 2 * i1);
    a[3] = 0.25f * (x0 + x2 - 2 * r1);
    a[4] = 0.25f * (x0 - x2 + 2 * i1);
    return;
  }
  const int half = n / 2;
  float* zr = tmpRe_.data();
  float* zi = tmpIm_.data();
  // These hold 2 Z(k): X(0) + X(half) = 2 Re Z(0), and the loop leaves out the halves of E and O.
  // The final 1/n therefore covers both this factor of 2 and the 1/half of the half-length
  // inverse.
  zr[0] = a[1] + a[half + 1];
  zi[0] = a[1] - a[half + 1];
  for (int k = 1; k <= half / 2; ++k) {
    const float xr = a[1 + k], xi = a[n + 1 - k];
    const float yr = a[1 + half - k], yi = a[half + 1 + k];  // X(half - k)
    const float sr = xr + yr, si = xi - yi;                  // X(k) + conj X(half - k)
    const float dr = xr - yr, di = xi + yi;                  // X(k) - conj X(half - k)
    const float c = splitCos_[static_cast<std::size_t>(k)], s = splitSin_[static_cast<std::size_t>(k)];
    // Multiplying by c + i s = W^-k turns X(k) - conj X(half-k) = 2 W^k O into 2 O(k); Z = E + i O
    // then gives zr = sr - wi and zi = si + wr.
    const float wr = dr * c - di * s, wi = dr * s + di * c;
    zr[k] = sr - wi;
    zi[k] = si + wr;
    zr[half - k] = sr + wi;
    zi[half - k] = wr - si;
  }
  // The inverse through the forward transform: swapping real and imaginary parts before and after.
  LoadAndFirstStages(zi, zr, 1);
  ComplexStages();
  const float scale = 1.0f / static_cast<float>(n);
  // The result is read back swapped: im_ holds the even samples x(2k) and re_ the odd ones.
  for (int k = 0; k < half; ++k) {
    a[1 + 2 * k] = im_[static_cast<std::size_t>(k)] * scale;
    a[2 + 2 * k] = re_[static_cast<std::size_t>(k)] * scale;
  }
}

}  // namespace velt
