// RealFft: the in-place FFT of a real sequence of up to 2048 points, with its result in the
// half-complex layout, and its inverse.
//
// Arrays are 1-based: an array of n + 1 floats whose elements 1..n hold the sequence (element 0 is not
// used). After Forward, for X the DFT of x[1..n] (bin k at k/n of the sampling rate):
//   element 1 = Re X(0); element 1 + k = Re X(k) and element n + 1 - k = Im X(k) for 0 < k < n/2;
//   element n/2 + 1 = Re X(n/2).
// So the power of bin k (0 < k < n/2) is element(1 + k)^2 + element(n + 1 - k)^2. Forward is
// unnormalised; Inverse divides by n, so Inverse(Forward(x)) = x.
//
// The transform works through a half-length complex FFT with tabulated twiddles (radix-4 stages) and
// the usual split into even and odd samples. The object holds all its tables and work arrays inside
// itself: it never allocates. Prepare sets the size and takes an array; Forward/Inverse may be called
// any number of times afterwards. Not thread-safe; one object per thread.
#pragma once

#include <array>
#include <cstdint>

namespace velt {

class UserInterface;

class RealFft {
 public:
  static constexpr int kMaxPoints = 2048;

  // Messages ("Too many FFT points.") go to ui when one is given.
  explicit RealFft(UserInterface* ui = nullptr);
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // n must be a power of two. Above 2048: "Too many FFT points.", size and stages become 0 and the
  // result is false. array (n + 1 floats, 1-based) is the array to transform; null takes the internal
  // one (Data()).
  bool Prepare(int n, float* array = nullptr);
  // In place. A null array keeps the current one.
  void Forward(float* array = nullptr);
  void Inverse(float* array = nullptr);

  int Size() const { return n_; }
  int Stages() const { return m_; }
  // The array being transformed (1-based).
  float* Data() { return data_; }

 private:
  static constexpr int kHalf = kMaxPoints / 2;

  // The complex FFT of the half-length sequence held in re_/im_ after the bit-reversed load.
  void ComplexStages();
  // Loads z(k) = x(2k) + i x(2k+1) from the caller's array in bit-reversed order and runs the first
  // two (twiddle-free) stages; sign -1 for the forward transform, +1 swaps real and imaginary parts
  // (an inverse transform through the forward one).
  void LoadAndFirstStages(const float* re, const float* im, int stride);

  UserInterface* ui_;
  int n_ = 0;
  int m_ = 0;
  float* data_;
  alignas(64) std::array<float, kMaxPoints + 1> internal_{};
  alignas(64) std::array<float, kHalf> re_{};
  alignas(64) std::array<float, kHalf> im_{};
  alignas(64) std::array<float, kHalf> tmpRe_{};
  alignas(64) std::array<float, kHalf> tmpIm_{};
  // Twiddles of the radix-4 stages, four arrays of h floats per stage in order (w1 re, w1 im, w2 re,
  // w2 im), then those of a closing radix-2 stage when log2(n/2) is odd.
  alignas(64) std::array<float, 2 * kHalf + 16> stageTwiddles_{};
  // cos and sin of 2 pi k / n, k = 0 .. n/4, for the even/odd split.
  alignas(64) std::array<float, kMaxPoints / 4 + 8> splitCos_{};
  alignas(64) std::array<float, kMaxPoints / 4 + 8> splitSin_{};
  // Bit reversal of the block index q over log2(n/2) - 2 bits.
  std::array<std::uint16_t, kHalf / 4> reversedBlocks_{};
};

}  // namespace velt
