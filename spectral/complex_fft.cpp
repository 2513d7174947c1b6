/*
 * Computes an unnormalised radix-2 DFT of real input. Init allocates the buffers once, and Prepare
 * fixes the size, stage count and twiddle table for one direction. Transform can then run
 * repeatedly at that size until the next Prepare. Run writes the bit-reversed input into work_[0],
 * transforms it in place and points result_ there, and Release sets result_ back to null.
 */
#include "spectral/complex_fft.h"

#include <bit>
#include <cmath>
#include <new>

#include "core/texts.h"
#include "core/user_interface.h"
#include "spectral/texts.h"

namespace velt {

namespace {

// The single-precision value of 2 pi that the twiddles are made from.
constexpr float kTwoPi = 6.2831855f;

}  // namespace

bool ComplexFft::Init() {
  try {
    work_[0].assign(kMaxPoints, {});
    work_[1].assign(kMaxPoints, {});
    twiddles_.assign(kMaxPoints / 2, {});
    usable_ = true;
  } catch (const std::bad_alloc&) {
    Release();
    if (ui_) ui_->Error(text::kOutOfMemory);
  }
  // usable_ stays false when an allocation threw, so the return value reports the outcome.
  return usable_;
}

void ComplexFft::Release() {
  for (auto& buffer : work_)
    std::vector<std::complex<float>>().swap(buffer);
  std::vector<std::complex<float>>().swap(twiddles_);
  usable_ = false;
  n_ = m_ = 0;
  result_ = nullptr;
}

bool ComplexFft::Prepare(int n, bool inverse) {
  if (n > kMaxPoints) {
    if (ui_) ui_->Error(text::kFftWindowTooLarge);
    n_ = m_ = 0;
    return false;
  }
  // A failed Prepare sets n_ to 0, so a later Transform returns without touching the buffers or
  // result_.
  if (!usable_ || n < 1 || !std::has_single_bit(static_cast<unsigned>(n))) {
    n_ = m_ = 0;
    return false;
  }
  n_ = n;
  m_ = std::countr_zero(static_cast<unsigned>(n));
  const double sign = inverse ? 1.0 : -1.0;
  for (int i = 0; i < n / 2; ++i) {
    // For n = 8, twiddle i sits at angle i·pi/4 for i = 0..3, computed in double from the float 2
    // pi.
    const double angle = static_cast<double>(kTwoPi) * i / n;
    twiddles_[static_cast<std::size_t>(i)] = {static_cast<float>(std::cos(angle)),
                                              static_cast<float>(sign * std::sin(angle))};
  }
  return true;
}

template <typename Sample>
void ComplexFft::Run(const Sample* x) {
  if (n_ == 0) return;
  std::complex<float>* out = work_[0].data();
  // Decimation in time: the inputs in bit-reversed order of their index, then log2(n) stages in place.
  for (int i = 0; i < n_; ++i) {
    unsigned r = 0;
    for (int bit = 0; bit < m_; ++bit)
      r |= ((static_cast<unsigned>(i) >> bit) & 1u) << (m_ - 1 - bit);
    out[r] = {static_cast<float>(x[i]), 0.0f};
  }
  for (int half = 1; half < n_; half *= 2) {
    // A stage with half-size h uses every (n / 2h)-th twiddle. For n = 8 the stages use index 0,
    // then 0 and 2, then 0 through 3.
    const int step = n_ / (2 * half);
    for (int block = 0; block < n_; block += 2 * half) {
      for (int j = 0; j < half; ++j) {
        const std::complex<float> w = twiddles_[static_cast<std::size_t>(j * step)];
        const std::complex<float> a = out[block + j];
        const std::complex<float> b = out[block + j + half];
        const std::complex<float> t(b.real() * w.real() - b.imag() * w.imag(),
                                    b.real() * w.imag() + b.imag() * w.real());
        out[block + j] = a + t;
        out[block + j + half] = a - t;
      }
    }
  }
  result_ = out;
}

void ComplexFft::Transform(const float* x) {
  Run(x);
}

void ComplexFft::Transform(const std::int16_t* x) {
  Run(x);
}

}  // namespace velt
