// ArEstimator: an autoregressive (all-pole) model of one frame.
//
// Lattice estimation of up to 20 reflection coefficients (Burg or the normalised lattice), optional
// averaging over model orders by an information criterion, the step-up recursion to the prediction
// polynomial A(z) = 1 + a1 z^-1 + ... + ap z^-p, Levinson-Durbin from the frame's autocorrelation, and
// the model's power spectrum E / |A(e^{-j 2 pi i / n})|^2 on n points.
//
// Coefficient arrays given to or taken from the object hold p values (k1..kp, a1..ap) at indices
// 0..p-1. The power E is, after an estimate, the mean squared prediction error per sample; a caller
// may overwrite it (SetPower) to choose the spectrum's scale. All arithmetic is single precision.
// Init takes every buffer once (frame-length work arrays, a 2048-point spectrum and its ComplexFft);
// nothing allocates afterwards. Not thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "spectral/complex_fft.h"

namespace velt {

class UserInterface;

enum class ArMethod : int {
  NormalisedLattice = 0,
  Burg = 1,
};

class ArEstimator {
 public:
  static constexpr int kMaxOrder = 20;
  static constexpr float kReflectionBound = 0.99f;
  static constexpr int kMaxSpectrum = 2048;

  explicit ArEstimator(UserInterface* ui = nullptr) : ui_(ui), fft_(ui) {}

  // order 1..20, frameLength > order. On an allocation failure "Out of memory." and the object is
  // not usable (the caller releases it and gives up).
  bool Init(ArMethod method, int order, int frameLength, bool averaging);
  bool Usable() const { return usable_; }
  void Release();

  // Always completes: a stage whose sums vanish gets the coefficient 0, and coefficients are held
  // inside the bound. Fills k, a and E; with averaging, the candidate orders are 4, 8, ... up to p.
  // residual (frameLength values, or null) receives the prediction error truncated towards zero from
  // index p on, and 0 before it.
  void EstimateFrom16(const std::int16_t* x, std::int32_t* residual = nullptr);
  // Fills k and E; false when the frame is unusable (a stage's denominator is not positive, a
  // coefficient reaches the bound, or E is not positive). With averaging, every order 1..p is a
  // candidate. The polynomial is left to ToPolynomial.
  bool EstimateFromFloat(const float* x);
  // Levinson-Durbin from the frame's autocorrelation: fills a (order p) and E; false when r(0) or a
  // prediction error is not positive.
  bool FitAutocorrelation(const float* x);
  // Step-up recursion from reflection coefficients (its own, or p given ones) to a.
  void ToPolynomial(const float* k = nullptr);
  // S[i] = E / |A(e^{-j 2 pi i / n})|^2 for i = 0..n-1 from its own polynomial or p given
  // coefficients. n above 2048: "The size of the FFT window is too large !" and the spectrum is left
  // as it was (false).
  bool Spectrum(int n, const float* a = nullptr);

  int Order() const { return order_; }
  int FrameLength() const { return frameLength_; }
  std::span<const float> Reflection() const { return {k_.data(), static_cast<std::size_t>(order_)}; }
  std::span<const float> Polynomial() const { return {a_.data(), static_cast<std::size_t>(order_)}; }
  float Power() const { return power_; }
  void SetPower(float power) { power_ = power; }
  std::span<const float> SpectrumValues() const {
    return {spectrum_.data(), static_cast<std::size_t>(spectrumSize_)};
  }

 private:
  enum class Input { Strict, Forgiving };
  // The lattice over the frame already in forward_/backward_; false when Strict and unusable.
  bool Lattice(Input input);
  // Order averaging over the candidate orders first, first + step, ... up to p.
  void AverageOrders(int first, int step);

  UserInterface* ui_;
  bool usable_ = false;
  ArMethod method_ = ArMethod::Burg;
  int order_ = 0;
  int frameLength_ = 0;
  bool averaging_ = false;
  std::vector<float> k_;  // k1..kp at 0..p-1
  std::vector<float> a_;  // a1..ap at 0..p-1
  float power_ = 0;
  std::vector<float> forward_;
  std::vector<float> backward_;
  std::vector<float> previous_;    // p values for the step-up and Levinson recursions
  std::vector<float> polynomial_;  // the n-point array (1, a1, .., ap, 0 ..) for the spectrum
  std::vector<float> spectrum_;
  int spectrumSize_ = 0;
  ComplexFft fft_;
};

}  // namespace velt
