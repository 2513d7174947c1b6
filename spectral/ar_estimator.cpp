/*
 * Fits an all-pole model to one frame using buffers that Init allocates once. EstimateFrom16 and
 * EstimateFromFloat load the frame as two shifted copies and run Lattice, which yields reflection
 * coefficients and the power; AverageOrders can then reweight them. ToPolynomial turns reflection
 * coefficients into a_, and FitAutocorrelation fills a_ directly; Spectrum reads a_ and power_.
 * Every entry point returns early while usable_ is false, so Init must succeed first, and Release
 * clears that flag.
 */
#include "spectral/ar_estimator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

#include "core/texts.h"
#include "core/user_interface.h"
#include "spectral/texts.h"

namespace velt {

bool ArEstimator::Init(ArMethod method, int order, int frameLength, bool averaging) {
  // Releasing first means a rejected or failed Init leaves the object unusable, holding none of
  // the previous configuration's buffers.
  Release();
  assert(order >= 1 && order <= kMaxOrder && frameLength > order && "ArEstimator needs 1 <= p <= 20 < N");
  // The check repeats the assert so that release builds also refuse an order of 0 or 21, or a
  // frame of p or fewer samples.
  if (order < 1 || order > kMaxOrder || frameLength <= order) return false;
  method_ = method;
  order_ = order;
  frameLength_ = frameLength;
  averaging_ = averaging;
  try {
    k_.assign(static_cast<std::size_t>(order), 0.0f);
    a_.assign(static_cast<std::size_t>(order), 0.0f);
    forward_.assign(static_cast<std::size_t>(frameLength), 0.0f);
    backward_.assign(static_cast<std::size_t>(frameLength), 0.0f);
    previous_.assign(static_cast<std::size_t>(order) + 2, 0.0f);
    polynomial_.assign(kMaxSpectrum, 0.0f);
    spectrum_.assign(kMaxSpectrum, 0.0f);
  } catch (const std::bad_alloc&) {
    Release();
    if (ui_) ui_->Error(text::kOutOfMemory);
    return false;
  }
  // The transform reports its own failure.
  if (!fft_.Init()) {
    Release();
    return false;
  }
  power_ = 0;
  spectrumSize_ = 0;
  usable_ = true;
  return true;
}

void ArEstimator::Release() {
  for (auto* v : {&k_, &a_, &forward_, &backward_, &previous_, &polynomial_, &spectrum_})
    std::vector<float>().swap(*v);
  fft_.Release();
  usable_ = false;
  spectrumSize_ = 0;
}

bool ArEstimator::Lattice(Input input) {
  const int p = order_;
  const int n = frameLength_;
  float* f = forward_.data();
  float* b = backward_.data();
  // N samples give N - 1 pairs (x[t+1], x[t]), and each stage after the first drops one. After p
  // stages length is N - p, the same count the final power is divided by.
  int length = n - 1;
  for (int s = 0; s < p; ++s) {
    float fb = 0, ff = 0, bb = 0;
    for (int t = 0; t < length; ++t) {
      fb += f[t] * b[t];
      ff += f[t] * f[t];
      bb += b[t] * b[t];
    }
    float k = 0;
    // Burg divides twice the cross term by the sum of the energies, and the normalised lattice
    // divides by their geometric mean. For f equal to b, both give k = -1, which the bound test
    // below then clamps or rejects.
    const float denominator = method_ == ArMethod::Burg ? ff + bb : ff * bb;
    if (denominator > 0) {
      k = method_ == ArMethod::Burg ? -2.0f * fb / denominator : -fb / std::sqrt(denominator);
    } else if (input == Input::Strict) {
      return false;
    }
    // The negated range test also fails for NaN. Forgiving input turns NaN into 0 and pulls other
    // values to ±0.99, which keeps 1 - k² positive for the logarithm in AverageOrders.
    if (!(k < kReflectionBound && k > -kReflectionBound)) {
      if (input == Input::Strict) return false;
      k = std::isnan(k) ? 0.0f : std::clamp(k, -kReflectionBound, kReflectionBound);
    }
    k_[static_cast<std::size_t>(s)] = k;
    for (int t = 0; t < length; ++t) {
      const float fn = f[t] + k * b[t];
      const float bn = b[t] + k * f[t];
      f[t] = fn;
      b[t] = bn;
    }
    if (s + 1 < p) {
      // The next stage pairs f(t) with b(t - 1): the range shortens by one.
      ++f;
      --length;
    }
  }
  float sum = 0;
  for (int t = 0; t < length; ++t)
    sum += f[t] * f[t];
  power_ = sum / static_cast<float>(n - p);
  return input == Input::Forgiving || power_ > 0;
}

void ArEstimator::AverageOrders(int first, int step) {
  const int p = order_;
  if (first > p) return;
  float logError[kMaxOrder + 1] = {};
  for (int s = 1; s <= p; ++s) {
    const float k = k_[static_cast<std::size_t>(s - 1)];
    // logError[o] is the sum of log(1 - k²) up to order o, the log of the order-o error relative
    // to order 0.
    logError[s] = logError[s - 1] + std::log(1.0f - k * k);
  }
  float criterion[kMaxOrder + 1] = {};
  float best = 0;
  bool any = false;
  for (int o = first; o <= p; o += step) {
    criterion[o] = static_cast<float>(o) / static_cast<float>(frameLength_) + 0.5f * logError[o];
    if (!any || criterion[o] < best) best = criterion[o];
    any = true;
  }
  float weight[kMaxOrder + 1] = {};
  float total = 0;
  for (int o = first; o <= p; o += step) {
    // Subtracting the best criterion gives the best order weight exactly 1 and every other
    // candidate less, so exp cannot overflow.
    weight[o] = std::exp(best - criterion[o]);
    total += weight[o];
  }
  // Each coefficient keeps the share of the candidate orders that contain it.
  float tail = 0;
  float share[kMaxOrder + 2] = {};
  // share[s] sums the normalised weights of candidate orders of at least s. For example, with p =
  // 8, candidates 4 and 8 and equal weights, share is 1 for s = 1..4 and 0.5 for s = 5..8, so
  // k5..k8 are halved.
  for (int s = p; s >= 1; --s) {
    tail += weight[s] / total;
    share[s] = tail;
  }
  float before = 1, after = 1;
  for (int s = 1; s <= p; ++s) {
    float& k = k_[static_cast<std::size_t>(s - 1)];
    before *= 1.0f - k * k;
    k *= std::min(share[s], 1.0f);
    after *= 1.0f - k * k;
  }
  // The power is rescaled by the ratio of the products of (1 - k²) after and before shrinking; a
  // product that underflowed to 0 leaves the power as it was.
  if (before > 0) power_ *= after / before;
}

void ArEstimator::EstimateFrom16(const std::int16_t* x, std::int32_t* residual) {
  if (!usable_) return;
  const int n = frameLength_;
  for (int t = 0; t + 1 < n; ++t) {
    forward_[static_cast<std::size_t>(t)] = x[t + 1];
    backward_[static_cast<std::size_t>(t)] = x[t];
  }
  Lattice(Input::Forgiving);
  if (residual) {
    // After the lattice the forward errors of times p .. N-1 start p - 1 places into the array.
    const float* e = forward_.data() + (order_ - 1);
    for (int t = 0; t < n; ++t)
      residual[t] = t < order_ ? 0 : static_cast<std::int32_t>(e[t - order_]);
  }
  if (averaging_) AverageOrders(4, 4);
  ToPolynomial();
}

bool ArEstimator::EstimateFromFloat(const float* x) {
  if (!usable_) return false;
  const int n = frameLength_;
  for (int t = 0; t + 1 < n; ++t) {
    forward_[static_cast<std::size_t>(t)] = x[t + 1];
    backward_[static_cast<std::size_t>(t)] = x[t];
  }
  if (!Lattice(Input::Strict)) return false;
  if (averaging_) AverageOrders(1, 1);
  return true;
}

void ArEstimator::ToPolynomial(const float* k) {
  if (!usable_) return;
  const float* kk = k ? k : k_.data();
  const int p = order_;
  // For p = 2 this gives a1 = k1 + k2·k1 and a2 = k2. previous_ holds the order s - 1 polynomial,
  // so each new a_i is built from old values only.
  a_[0] = kk[0];
  for (int s = 2; s <= p; ++s) {
    std::copy(a_.begin(), a_.begin() + (s - 1), previous_.begin());
    const float ks = kk[s - 1];
    for (int i = 1; i < s; ++i)
      a_[static_cast<std::size_t>(i - 1)] =
          previous_[static_cast<std::size_t>(i - 1)] + ks * previous_[static_cast<std::size_t>(s - i - 1)];
    a_[static_cast<std::size_t>(s - 1)] = ks;
  }
}

bool ArEstimator::FitAutocorrelation(const float* x) {
  if (!usable_) return false;
  const int p = order_;
  const int n = frameLength_;
  float r[kMaxOrder + 1] = {};
  for (int lag = 0; lag <= p; ++lag) {
    // Four partial sums: the products do not wait on one another.
    float sum[4] = {0, 0, 0, 0};
    int t = lag;
    for (; t + 3 < n; t += 4) {
      sum[0] += x[t] * x[t - lag];
      sum[1] += x[t + 1] * x[t + 1 - lag];
      sum[2] += x[t + 2] * x[t + 2 - lag];
      sum[3] += x[t + 3] * x[t + 3 - lag];
    }
    for (; t < n; ++t)
      sum[0] += x[t] * x[t - lag];
    r[lag] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  }
  if (!(r[0] > 0)) return false;
  // Worked in a scratch polynomial: a failed fit leaves the previous one in place.
  float a[kMaxOrder + 1] = {};
  float before[kMaxOrder + 1] = {};
  // For example, r0 = 4 and r1 = 2 give a1 = -0.5 and error (1 - 0.25)·4 = 3.
  a[1] = -r[1] / r[0];
  float error = (1.0f - a[1] * a[1]) * r[0];
  if (!(error > 0)) return false;
  for (int s = 2; s <= p; ++s) {
    float acc = r[s];
    for (int i = 1; i < s; ++i)
      acc += a[i] * r[s - i];
    const float k = -acc / error;
    std::copy(a, a + s, before);
    for (int i = 1; i < s; ++i)
      a[i] = before[i] + k * before[s - i];
    a[s] = k;
    error *= 1.0f - k * k;
    if (!(error > 0)) return false;
  }
  std::copy(a + 1, a + p + 1, a_.begin());
  power_ = error;
  return true;
}

bool ArEstimator::Spectrum(int n, const float* a) {
  if (!usable_) return false;
  if (n > kMaxSpectrum) {
    if (ui_) ui_->Error(text::kFftWindowTooLarge);
    return false;
  }
  // Prepare refuses any size that is not a power of two. The forward sign samples A at e^{-j 2 pi
  // i / n}.
  if (!fft_.Prepare(n, false)) return false;
  const float* coefficients = a ? a : a_.data();
  std::fill(polynomial_.begin(), polynomial_.begin() + n, 0.0f);
  polynomial_[0] = 1.0f;
  // A model longer than the grid folds onto it: A sampled at n points.
  for (int i = 1; i <= order_; ++i)
    polynomial_[static_cast<std::size_t>(i % n)] += coefficients[i - 1];
  fft_.Transform(polynomial_.data());
  const std::complex<float>* bins = fft_.Result();
  for (int i = 0; i < n; ++i) {
    const float magnitude = bins[i].real() * bins[i].real() + bins[i].imag() * bins[i].imag();
    spectrum_[static_cast<std::size_t>(i)] = power_ / magnitude;
  }
  spectrumSize_ = n;
  return true;
}

}  // namespace velt
