// ComplexFft: a radix-2 complex FFT of at most 2048 points for real input (floats or 16-bit samples),
// used by the spectrum views and by the autoregressive spectrum.
//
// Transform copies the n real inputs (imaginary parts zero) and leaves n complex bins in natural
// order, unnormalised (bin 0 is the sum of the inputs). Prepare(n, inverse) chooses the twiddles'
// sign: e^{-2 pi i k t / n} forward, e^{+2 pi i k t / n} inverse.
// Init takes the two work buffers and the twiddle table once (the only allocation); Prepare for
// another size reuses them. Not thread-safe.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace velt {

class UserInterface;

class ComplexFft {
 public:
  static constexpr int kMaxPoints = 2048;

  explicit ComplexFft(UserInterface* ui = nullptr) : ui_(ui) {}

  // Allocates; on failure "Out of memory." and the object is not usable.
  bool Init();
  bool Usable() const { return usable_; }
  // n a power of two. Above 2048: "The size of the FFT window is too large !", size and stages
  // become 0 and nothing else changes.
  bool Prepare(int n, bool inverse);
  // n inputs; the result is Result()[0 .. n-1].
  void Transform(const float* x);
  void Transform(const std::int16_t* x);
  const std::complex<float>* Result() const { return result_; }
  void Release();

  int Size() const { return n_; }
  int Stages() const { return m_; }

 private:
  template <typename Sample>
  void Run(const Sample* x);

  UserInterface* ui_;
  bool usable_ = false;
  int n_ = 0;
  int m_ = 0;
  std::vector<std::complex<float>> work_[2];
  std::vector<std::complex<float>> twiddles_;
  const std::complex<float>* result_ = nullptr;
};

}  // namespace velt
