// The sample-rate converter behind Resample, Trim length and the CD-format conversion: a cubic
// (Catmull-Rom) interpolator with exact kernels for doubling, quadrupling and integer decimation, and
// a Butterworth lowpass against aliasing and imaging whose order is the quality (8 "Very good",
// 4 "Good", 6 also accepted, 0 none).
//
// Output frame n lies at input position n / ratio (ratio = destination rate / source rate, input
// frames counted from 0, the frame before the first taken as 0); after the source's last frame the
// input continues with zeros until the requested number of frames has been written. The lowpass runs
// at the lower rate's Nyquist frequency on the higher rate's side: before a falling conversion, after
// a rising one, forward and then backward (zero phase). It is off within 5 % of the same rate and for
// outputs of at most 100 frames.
//
// Samples are 16-bit values (8-bit files widened by the soundfile layer); every computed value is
// limited to −32768..32767 and truncated toward zero. A wide source (24-bit, 32-bit, float) is read
// in its full resolution and its results keep their fraction, so its word loses nothing. Input is read in
// blocks of 16384 frames and every buffer is taken at the start of a run, so memory stays flat however long
// the file. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/run_status.h"

namespace velt {

class WaveFile;
class Progress;
class UserInterface;

inline constexpr std::int64_t kRateBlockFrames = 16384;
// How far the backward pass of the zero-phase lowpass looks ahead of what it hands on: 1000 frames,
// more for a cutoff so low that the lowpass rings longer (about 80 / ω frames), at most kMaxLookahead.
inline constexpr std::int64_t kRateLookahead = 1000;
inline constexpr std::int64_t kMaxLookahead = 1 << 20;
inline constexpr int kQualityVeryGood = 8;
inline constexpr int kQualityGood = 4;

enum class RateKernel { Doubling, Quadrupling, Decimation, Cubic };

// How a conversion between two rates will run.
struct RatePlan {
  double ratio = 1.0;
  RateKernel kernel = RateKernel::Cubic;
  int decimation = 1;          // k of the decimation kernel
  int lowpassOrder = 0;        // 0: no lowpass
  double lowpassOmega = 0;     // radians per sample at the higher rate
  bool lowpassBefore = false;  // on the input (falling rate) rather than on the output

  static RatePlan For(int sourceRate, int destinationRate, int quality, std::int64_t outputLength);
};

// The Butterworth lowpass of order N multiplied out into one recursion
//   y[n] = g · Σ C(N, i)·x[n−i] − Σ a_i·y[n−i],
// run forward over a stream and backward over windows that reach Lookahead() frames past what is
// handed on, so the result is the zero-phase filtering of the whole stream. Where the multiplied-out
// recursion cannot hold the poles in double precision (a cutoff far below the rates in use), the same
// response runs as its cascade of sections instead.
class ZeroPhaseLowpass {
 public:
  static constexpr int kMaxOrder = 14;

  // order 0 passes samples through unchanged. capacity: the largest Push.
  void Prepare(int order, double omega, std::int64_t capacity);
  // Takes count samples; writes the ones now final to out (at most count + Lookahead()); returns
  // how many.
  std::int64_t Push(const float* in, std::int64_t count, float* out);
  // The end of the stream: writes every sample still held; returns how many.
  std::int64_t Flush(float* out);

  int Order() const { return order_; }
  std::int64_t Lookahead() const { return lookahead_; }
  bool UsesSections() const { return sections_; }
  // The recursion's coefficients: gain g and a_1..a_N.
  double Gain() const { return gain_; }
  const std::array<double, kMaxOrder + 1>& Feedback() const { return a_; }

 private:
  double Forward(double x);
  // The forward recursion over count samples: get(i) gives the input, put(i, y) takes the output.
  template <typename Get, typename Put>
  void Run(std::int64_t count, Get&& get, Put&& put);
  std::int64_t Backward(std::int64_t keep, float* out);

  int order_ = 0;
  std::int64_t lookahead_ = kRateLookahead;
  bool sections_ = false;
  double gain_ = 1.0;
  std::array<double, kMaxOrder + 1> a_{};
  std::array<double, kMaxOrder / 2> sb_{}, sg_{}, sa_{};  // per section β, γ, α
  std::array<double, kMaxOrder + 1> x_{}, y_{};           // forward history (recursion: sums, outputs)
  std::array<double, kMaxOrder + 2> z_{};                 // forward history (sections)
  std::vector<double> held_;                              // forward output not yet handed on
};

// Receives converted frames, interleaved with the source's channel count, as float in 16-bit units.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // False: every value is limited to 16 bits and truncated toward zero before Put, as the Parts give
  // it. True: values come as computed (a wide destination, or a sink that reduces with dither).
  virtual bool KeepsFraction() const { return false; }
  // False when the frames could not be written.
  virtual bool Put(const float* frames, std::int64_t count) = 0;
};

// Converts frames [start, end) of the source (at its own rate) to destinationRate and hands
// outputLength frames to the sink (outputLength < 0: truncate((end − start) × ratio)). Done,
// BrokenOff, Failed (a read failed), DiskFull (the sink refused), OutOfMemory.
RunStatus ConvertRateTo(WaveFile& source, std::int64_t start, std::int64_t end, int destinationRate,
                        int quality, std::int64_t outputLength, FrameSink& sink, Progress& progress,
                        UserInterface& ui);

// The same into a destination soundfile whose format the caller has set; "Disk full." is reported
// when a block cannot be written. The destination is left open.
RunStatus ConvertRate(WaveFile& source, WaveFile& destination, std::int64_t start, std::int64_t end,
                      int destinationRate, int quality, std::int64_t outputLength, Progress& progress,
                      UserInterface& ui);
// The numbers the Filter Builder sees: 0 done, 1 broken off, 2 read failure, 3 write failure.
int RateResultCode(RunStatus status);

}  // namespace velt
