/*
 * Converts a range of a soundfile's frames to another sample rate, one block at a time.
 * ConvertRateTo checks the source, clamps the range, works out the output length and builds a
 * RatePlan. Conversion then reads blocks, splits them into channels, and passes each channel
 * through a ZeroPhaseLowpass ("before"), an Interpolator and a second ZeroPhaseLowpass ("after").
 * It then interleaves the limited 16-bit frames into a FrameSink. Each channel gets a nonzero
 * order on at most one of its two lowpasses, and every lowpass must be prepared before Push, with
 * Flush called once after the last Push.
 */
#include "toolbox/rate_converter.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/section_kernels.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

namespace {

constexpr double kPi = 3.141592653589793;
// The most output frames asked of the interpolators per Drain step, and the capacity given to the
// "after" lowpass.
constexpr std::int64_t kOutputChunk = 16384;
// Outputs of at most this many frames get no lowpass in RatePlan::For.
constexpr std::int64_t kTinyOutput = 100;

// Limits to 16 bits and truncates toward zero.
std::int16_t Limit(float v) {
  // The clipped flag is discarded; only the limited value is used.
  bool clipped = false;
  return kernel::Limit16(v, clipped);
}

}  // namespace

// Kernel choice, traced: 22050→44100 gives to == 2·from, so Doubling; 48000→16000 gives 48000 %
// 16000 == 0, so Decimation with factor 3; 44100→48000 falls through to Cubic. Equal rates take
// Decimation with factor 1.
RatePlan RatePlan::For(int sourceRate, int destinationRate, int quality, std::int64_t outputLength) {
  RatePlan plan;
  plan.ratio = static_cast<double>(destinationRate) / static_cast<double>(sourceRate);
  // In 64 bits: any two ints may be asked about, and twice or four times one of them may not fit.
  const std::int64_t from = sourceRate;
  const std::int64_t to = destinationRate;
  // Doubling and quadrupling are tested before decimation, so these exact upsampling kernels win
  // over the general cubic.
  if (to == 2 * from) {
    plan.kernel = RateKernel::Doubling;
  } else if (to == 4 * from) {
    plan.kernel = RateKernel::Quadrupling;
  } else if (to > 0 && from % to == 0) {
    plan.kernel = RateKernel::Decimation;
    plan.decimation = sourceRate / destinationRate;
  } else {
    plan.kernel = RateKernel::Cubic;
  }
  // Quality is clamped to 0..14 and rounded down to even, so quality 7 runs as order 6 and quality
  // 20 as order 14.
  int order = std::clamp(quality, 0, ZeroPhaseLowpass::kMaxOrder);
  order -= order % 2;
  // The upper bound is 1/0.95, so the band is symmetric in ratio around 1; inside it, or for tiny
  // outputs, the lowpass is off.
  if ((plan.ratio > 0.95 && plan.ratio < 1.0526315789473684) || outputLength <= kTinyOutput) order = 0;
  plan.lowpassOrder = order;
  // The cutoff is the lower rate's Nyquist frequency in radians per sample at the higher rate:
  // 44100→22050 gives ratio 0.5 and ω = π/2.
  plan.lowpassOmega = kPi * std::min(plan.ratio, 1.0 / plan.ratio);
  plan.lowpassBefore = plan.ratio < 1.0;
  return plan;
}

// ---------------------------------------------------------------------------------------------------

void ZeroPhaseLowpass::Prepare(int order, double omega, std::int64_t capacity) {
  // Same even-and-clamp rule as RatePlan::For, so a direct caller with an odd order still gets a
  // valid one.
  order_ = std::clamp(order - order % 2, 0, kMaxOrder);
  sections_ = false;
  x_.fill(0.0);
  y_.fill(0.0);
  z_.fill(0.0);
  held_.clear();
  // Example: ω = π/2 gives ceil(80 / 1.571) = 51, which is raised to 1000; ω = 0.01 gives 8000.
  lookahead_ = order_ == 0 ? 0
                           : std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(80.0 / omega)),
                                                      kRateLookahead, kMaxLookahead);
  // held_ never holds more than one Push beyond the lookahead, so pushes within capacity do not
  // reallocate.
  held_.reserve(static_cast<std::size_t>(capacity + lookahead_ + 1));
  if (order_ == 0) return;

  // The sections of the Butterworth design, largest damping first.
  const int n = order_ / 2;
  const double sinW = std::sin(omega), cosW = std::cos(omega);
  for (int k = 0; k < n; ++k) {
    // Section damping: for N = 4, k = 0 gives 2·sin(3π/8) ≈ 1.848 and k = 1 gives 2·sin(π/8) ≈
    // 0.765.
    const double d = 2.0 * std::sin((order_ - 1 - 2 * k) * kPi / (2.0 * order_));
    const double beta = (1.0 - sinW * d / 2.0) / (2.0 * (1.0 + sinW * d / 2.0));
    const double gamma = cosW * (beta + 0.5);
    sb_[static_cast<std::size_t>(k)] = beta;
    sg_[static_cast<std::size_t>(k)] = gamma;
    sa_[static_cast<std::size_t>(k)] = (beta + 0.5 - gamma) / 4.0;
  }
  // Multiplied out: the denominators Π (1 − 2γ z⁻¹ + 2β z⁻²), the numerator Π 2α · (1 + z⁻¹)^N.
  a_.fill(0.0);
  a_[0] = 1.0;
  gain_ = 1.0;
  for (int k = 0; k < n; ++k) {
    const double c1 = -2.0 * sg_[static_cast<std::size_t>(k)];
    const double c2 = 2.0 * sb_[static_cast<std::size_t>(k)];
    // Multiplies the denominator polynomial by one more section in place. The loop runs from the
    // highest index down so that a_[i−1] and a_[i−2] still hold the previous product. After
    // section k the degree is 2k+2.
    for (int i = 2 * k + 2; i >= 1; --i) {
      a_[static_cast<std::size_t>(i)] += c1 * a_[static_cast<std::size_t>(i - 1)] +
                                         (i >= 2 ? c2 * a_[static_cast<std::size_t>(i - 2)] : 0.0);
    }
    // Only the gain is accumulated here; the (1 + z⁻¹)^N part of the numerator is realised by the
    // running sums in StepUnrolled.
    gain_ *= 2.0 * sa_[static_cast<std::size_t>(k)];
  }

  // Far below the rates in use the poles crowd at z = 1 and one recursion of order N loses them in
  // rounding; the sections keep them. Compare the two impulse responses and keep the recursion only
  // when it is the same filter.
  std::vector<double> recursion(4096), cascade(4096);
  // sections_ was cleared at the top, so this impulse response comes from the multiplied-out
  // recursion, starting from the zeroed histories.
  for (std::size_t i = 0; i < recursion.size(); ++i)
    recursion[i] = Forward(i == 0 ? 1.0 : 0.0);
  sections_ = true;
  double largest = 0, worst = 0;
  for (std::size_t i = 0; i < cascade.size(); ++i) {
    cascade[i] = Forward(i == 0 ? 1.0 : 0.0);
    largest = std::max(largest, std::abs(cascade[i]));
    worst = std::max(worst, std::abs(cascade[i] - recursion[i]));
  }
  // The cascade is kept unless the largest difference over 4096 samples is within 1e-9 of the
  // response's peak.
  sections_ = !(worst <= 1e-9 * largest);
  // Clears the histories the test impulses left behind, so the stream starts from rest.
  x_.fill(0.0);
  y_.fill(0.0);
  z_.fill(0.0);
}

namespace {

// One step of the recursion of order N: the numerator Π (1 + z⁻¹)^N as N running sums, times g, less
// the feedback Σ a_i·y[n−i]. p holds the running sums' previous inputs, y the previous outputs
// (newest first). Written out by index so that the histories stay in registers.
template <int kN, std::size_t... I>
inline double StepUnrolled(const double* a, double g, double* p, double* y, double x,
                           std::index_sequence<I...>) {
  // After passing through all kN running sums, v equals Σ C(N, i)·x[n−i]; each p[I] is that
  // stage's previous input.
  double v = x;
  ((v =
        [&](double& previous) {
          const double sum = v + previous;
          previous = v;
          return sum;
        }(p[I])),
   ...);
  double older = 0.0;
  ((I + 2 <= kN ? (older += a[kN - I] * y[kN - 1 - I], 0) : 0), ...);
  const double out = g * v - older - a[1] * y[0];
  ((I + 1 < kN ? (y[kN - 1 - I] = y[kN - 2 - I], 0) : 0), ...);
  y[0] = out;
  return out;
}

template <int kN>
inline double Step(const double* a, double g, double* p, double* y, double x) {
  return StepUnrolled<kN>(a, g, p, y, x, std::make_index_sequence<kN>{});
}

template <typename Fn>
inline auto WithOrder(int order, Fn&& fn) {
  // Maps the runtime order onto a compile-time one; every order not listed, which after Prepare
  // can only be 14, takes the last case.
  switch (order) {
    case 2:
      return fn(std::integral_constant<int, 2>{});
    case 4:
      return fn(std::integral_constant<int, 4>{});
    case 6:
      return fn(std::integral_constant<int, 6>{});
    case 8:
      return fn(std::integral_constant<int, 8>{});
    case 10:
      return fn(std::integral_constant<int, 10>{});
    case 12:
      return fn(std::integral_constant<int, 12>{});
    default:
      return fn(std::integral_constant<int, 14>{});
  }
}

}  // namespace

double ZeroPhaseLowpass::Forward(double x) {
  const int n = order_;
  // In z_, section k's two previous inputs sit at 2k and 2k+1 and double as section k−1's previous
  // outputs. The last section's outputs sit at N and N+1.
  if (sections_) {
    // y = 2·(α·(x + 2·x1 + x2) + γ·y1 − β·y2) per section, the history shared between sections.
    for (int k = 0; k < n / 2; ++k) {
      const auto i = static_cast<std::size_t>(2 * k);
      const double y = 2.0 * (sa_[i / 2] * ((x + 2.0 * z_[i]) + z_[i + 1]) + sg_[i / 2] * z_[i + 2] -
                              sb_[i / 2] * z_[i + 3]);
      z_[i + 1] = z_[i];
      z_[i] = x;
      x = y;
    }
    const auto last = static_cast<std::size_t>(n);
    z_[last + 1] = z_[last];
    z_[last] = x;
    return x;
  }
  return WithOrder(
      n, [&](auto order) { return Step<decltype(order)::value>(a_.data(), gain_, x_.data(), y_.data(), x); });
}

template <typename Get, typename Put>
void ZeroPhaseLowpass::Run(std::int64_t count, Get&& get, Put&& put) {
  // The recursion branch copies the histories into locals for the loop and writes them back
  // afterwards, so Run and Forward continue one shared state.
  if (sections_) {
    for (std::int64_t i = 0; i < count; ++i)
      put(i, Forward(get(i)));
    return;
  }
  WithOrder(order_, [&](auto order) {
    constexpr int kN = decltype(order)::value;
    double p[kN], y[kN];
    for (int k = 0; k < kN; ++k) {
      p[k] = x_[static_cast<std::size_t>(k)];
      y[k] = y_[static_cast<std::size_t>(k)];
    }
    const double* a = a_.data();
    const double g = gain_;
    for (std::int64_t i = 0; i < count; ++i)
      put(i, Step<kN>(a, g, p, y, get(i)));
    for (int k = 0; k < kN; ++k) {
      x_[static_cast<std::size_t>(k)] = p[k];
      y_[static_cast<std::size_t>(k)] = y[k];
    }
    return 0;
  });
}

// The backward pass restarts at zero on the newest held sample each time. Only positions below
// keep are written to out, so the last lookahead samples serve only to let the reversed filter
// settle. The forward state is saved and restored around it. out must have room for keep values.
std::int64_t ZeroPhaseLowpass::Backward(std::int64_t keep, float* out) {
  // A fresh history at the newest sample held: the lookahead beyond `keep` lets it settle.
  const auto saveX = x_, saveY = y_;
  const auto saveZ = z_;
  x_.fill(0.0);
  y_.fill(0.0);
  z_.fill(0.0);
  const auto size = static_cast<std::int64_t>(held_.size());
  const double* held = held_.data();
  Run(
      size, [&](std::int64_t i) { return held[size - 1 - i]; },
      [&](std::int64_t i, double v) {
        const std::int64_t at = size - 1 - i;
        if (at < keep) out[at] = static_cast<float>(v);
      });
  x_ = saveX;
  y_ = saveY;
  z_ = saveZ;
  // The handed-on samples leave held_; the lookahead tail stays to seed the next backward pass.
  held_.erase(held_.begin(), held_.begin() + keep);
  return keep;
}

std::int64_t ZeroPhaseLowpass::Push(const float* in, std::int64_t count, float* out) {
  // Order 0 passes the samples through unchanged and holds nothing, so Flush later has nothing to
  // add.
  if (order_ == 0) {
    std::copy(in, in + count, out);
    return count;
  }
  const std::size_t before = held_.size();
  held_.resize(before + static_cast<std::size_t>(count));
  double* held = held_.data() + before;
  Run(
      count, [&](std::int64_t i) { return static_cast<double>(in[i]); },
      [&](std::int64_t i, double v) { held[i] = v; });
  // Example: lookahead 1000 and a first Push of 16384 leave keep = 15384. Nothing is handed on
  // until more than the lookahead is held.
  const std::int64_t keep = static_cast<std::int64_t>(held_.size()) - lookahead_;
  return keep > 0 ? Backward(keep, out) : 0;
}

std::int64_t ZeroPhaseLowpass::Flush(float* out) {
  if (order_ == 0) return 0;
  // At the true end of the stream every held sample is handed on, with the backward pass starting
  // at the last one.
  return Backward(static_cast<std::int64_t>(held_.size()), out);
}

// ---------------------------------------------------------------------------------------------------

namespace {

// One channel's interpolator over an input stream that it holds from one frame before the next
// output's position on.
class Interpolator {
 public:
  void Prepare(const RatePlan& plan, std::int64_t capacity) {
    plan_ = plan;
    buffer_.assign(static_cast<std::size_t>(capacity + 8), 0.0f);
    // base_ = −1 with size_ = 1 and a zeroed buffer_[0] stands for the silent frame before the
    // first input.
    base_ = -1;  // the frame before the first is 0
    size_ = 1;
    next_ = 0;
    ended_ = false;
  }

  void Append(const float* x, std::int64_t count) {
    // Compacting first lets the buffer be reused, so it grows only when the held frames plus this
    // block exceed it.
    Compact();
    if (size_ + count > static_cast<std::int64_t>(buffer_.size()))
      buffer_.resize(static_cast<std::size_t>(size_ + count));
    std::copy(x, x + count, buffer_.begin() + size_);
    size_ += count;
  }

  void EndInput() { ended_ = true; }

  // Up to max outputs that the input held so far determines.
  std::int64_t Produce(float* out, std::int64_t max) {
    switch (plan_.kernel) {
      case RateKernel::Doubling:
        return ProduceWith<RateKernel::Doubling>(out, max);
      case RateKernel::Quadrupling:
        return ProduceWith<RateKernel::Quadrupling>(out, max);
      case RateKernel::Decimation:
        return ProduceWith<RateKernel::Decimation>(out, max);
      case RateKernel::Cubic:
        break;
    }
    return ProduceWith<RateKernel::Cubic>(out, max);
  }

 private:
  template <RateKernel kKernel>
  std::int64_t ProduceWith(float* out, std::int64_t max) {
    // available is one past the newest held absolute frame. After EndInput it is unbounded and At
    // supplies zeros.
    const std::int64_t available = ended_ ? std::numeric_limits<std::int64_t>::max() : base_ + size_;
    std::int64_t made = 0;
    std::int64_t n = next_;
    for (; made < max; ++n) {
      std::int64_t i = 0, need = 0;
      float t = 0.0f;
      Position<kKernel>(n, i, t, need);
      // Stops at the first output whose last needed frame is not yet held; next_ keeps it for the
      // next call.
      if (need >= available) break;
      out[made++] = Value<kKernel>(n, i, t);
    }
    next_ = n;
    return made;
  }

  // Where output n lies: the input frame i, the fraction t, and the last input frame it needs.
  void Position(std::int64_t n, std::int64_t& i, float& t, std::int64_t& need) const {
    switch (plan_.kernel) {
      case RateKernel::Doubling:
        return Position<RateKernel::Doubling>(n, i, t, need);
      case RateKernel::Quadrupling:
        return Position<RateKernel::Quadrupling>(n, i, t, need);
      case RateKernel::Decimation:
        return Position<RateKernel::Decimation>(n, i, t, need);
      case RateKernel::Cubic:
        break;
    }
    Position<RateKernel::Cubic>(n, i, t, need);
  }

  template <RateKernel kKernel>
  void Position(std::int64_t n, std::int64_t& i, float& t, std::int64_t& need) const {
    switch (kKernel) {
      case RateKernel::Doubling:
        // Example: n = 5 gives i = 2 and, being odd, needs frame 4; an even n needs only frame i.
        i = n >> 1;
        need = (n & 1) ? i + 2 : i;
        return;
      case RateKernel::Quadrupling:
        // Example: n = 6 gives i = 1 at a quarter offset, needing frame 3; multiples of 4 need
        // only frame i.
        i = n >> 2;
        need = (n & 3) ? i + 2 : i;
        return;
      case RateKernel::Decimation:
        i = n * plan_.decimation;
        need = i;
        return;
      case RateKernel::Cubic: {
        // Example: ratio 1.5, n = 3 gives position 2.0, t = 0, needing frame 2; n = 4 gives 2.667,
        // i = 2, needing frame 4.
        const double position = static_cast<double>(n) / plan_.ratio;
        i = static_cast<std::int64_t>(position);
        t = static_cast<float>(position - static_cast<double>(i));
        need = t == 0.0f ? i : i + 2;
        return;
      }
    }
  }

  float At(std::int64_t j) const {
    // Past the end the input is zero padding.
    const auto k = static_cast<std::uint64_t>(j - base_);
    return k < static_cast<std::uint64_t>(size_) ? buffer_[k] : 0.0f;
  }

  template <RateKernel kKernel>
  float Value(std::int64_t n, std::int64_t i, float t) const {
    const float xm = At(i - 1), x0 = At(i), x1 = At(i + 1), x2 = At(i + 2);
    switch (kKernel) {
      case RateKernel::Doubling:
        // Odd outputs are the cubic below at t = ½, whose weights are −1/16, 9/16, 9/16, −1/16.
        return (n & 1) ? (9.0f * (x0 + x1) - (xm + x2)) / 16.0f : x0;
      case RateKernel::Quadrupling:
        switch (n & 3) {
          case 0:
            return x0;
          case 1:
            // The cubic at t = ¼: wm = −9/128 and w2 = −3/128; the 3/4 case mirrors it.
            return (111.0f * x0 + 29.0f * x1 - 9.0f * xm - 3.0f * x2) / 128.0f;
          case 2:
            return (9.0f * (x0 + x1) - (xm + x2)) / 16.0f;
          default:
            return (29.0f * x0 + 111.0f * x1 - 3.0f * xm - 9.0f * x2) / 128.0f;
        }
      case RateKernel::Decimation:
        return x0;
      case RateKernel::Cubic: {
        const float t2 = t * t, t3 = t2 * t;
        const float wm = -0.5f * t3 + t2 - 0.5f * t;
        const float w2 = 0.5f * t3 - 0.5f * t2;
        // This works out to −1.5t³ + 2t² + 0.5t, and w0 is taken so that the four weights sum to
        // 1, keeping a constant input constant.
        const float w1 = 2.0f * t - t2 + 3.0f * wm;
        const float w0 = 1.0f - (wm + w1 + w2);
        return wm * xm + w0 * x0 + w1 * x1 + w2 * x2;
      }
    }
    return 0.0f;
  }

  // Drops the frames that no later output needs (all before the next output's frame − 1).
  void Compact() {
    std::int64_t i = 0, need = 0;
    float t = 0.0f;
    Position(next_, i, t, need);
    // Example: base_ = −1 and a next output at i = 5 give drop = 5, so frames −1..3 go and base_
    // becomes 4, keeping xm = frame 4. The cap at size_ handles positions beyond what is held.
    const std::int64_t drop = std::min(i - 1 - base_, size_);
    if (drop <= 0) return;
    std::copy(buffer_.begin() + drop, buffer_.begin() + size_, buffer_.begin());
    base_ += drop;
    size_ -= drop;
  }

  RatePlan plan_;
  std::vector<float> buffer_;
  std::int64_t base_ = -1;
  std::int64_t size_ = 0;
  std::int64_t next_ = 0;
  bool ended_ = false;
};

struct Channel {
  ZeroPhaseLowpass before;
  ZeroPhaseLowpass after;
  Interpolator interpolator;
  std::vector<float> input;     // one block of the source
  std::vector<float> filtered;  // what the lowpass before hands on
  std::vector<float> produced;  // one chunk of interpolated output
  std::vector<float> final;     // what the lowpass after hands on
};

class Conversion {
 public:
  Conversion(WaveFile& source, FrameSink& sink, Progress& progress, const RatePlan& plan,
             std::int64_t outputLength)
      : source_(source), sink_(sink), progress_(progress), plan_(plan), outputLength_(outputLength) {}

  RunStatus Run(std::int64_t start, std::int64_t end) {
    // Two bytes per 16-bit sample in a frame give the channel count, with at least one.
    channels_ = std::max(1, source_.UnitSize() / 2);
    channel_.resize(static_cast<std::size_t>(channels_));
    std::int64_t lookahead = 0;
    for (Channel& c : channel_) {
      c.before.Prepare(plan_.lowpassBefore ? plan_.lowpassOrder : 0, plan_.lowpassOmega, kRateBlockFrames);
      c.after.Prepare(plan_.lowpassBefore ? 0 : plan_.lowpassOrder, plan_.lowpassOmega, kOutputChunk);
      lookahead = std::max(c.before.Lookahead(), c.after.Lookahead());
      c.input.assign(static_cast<std::size_t>(kRateBlockFrames), 0.0f);
      c.filtered.assign(static_cast<std::size_t>(kRateBlockFrames + lookahead), 0.0f);
      c.produced.assign(static_cast<std::size_t>(kOutputChunk), 0.0f);
      c.final.assign(static_cast<std::size_t>(kOutputChunk + lookahead), 0.0f);
      // The interpolator is sized for two blocks plus the lookahead of handed-on lowpass output.
      c.interpolator.Prepare(plan_, 2 * (kRateBlockFrames + lookahead));
    }
    samples_.assign(static_cast<std::size_t>(kRateBlockFrames * channels_), 0);
    out_.assign(static_cast<std::size_t>((kOutputChunk + lookahead) * channels_), 0);

    // A zero output length finishes without reading or writing.
    if (outputLength_ <= 0) return RunStatus::Done;
    if (end > start && source_.Seek(start, SeekOrigin::Begin) < 0) return RunStatus::Failed;
    std::int64_t at = start;
    // An empty range ends the input at once, so the whole output comes from the zero padding.
    bool last = end <= start;
    if (last) {
      for (Channel& c : channel_)
        c.interpolator.EndInput();
    }
    while (true) {
      if (!last) {
        const std::int64_t want = std::min(kRateBlockFrames, end - at);
        const std::int64_t got = source_.Read(samples_.data(), want);
        if (got < 0) return RunStatus::Failed;
        at += got;
        // A short read also counts as the end, so the zero padding takes over from there.
        last = got < want || at >= end;
        for (int ch = 0; ch < channels_; ++ch) {
          Channel& c = channel_[static_cast<std::size_t>(ch)];
          for (std::int64_t i = 0; i < got; ++i)
            c.input[static_cast<std::size_t>(i)] = samples_[static_cast<std::size_t>(i * channels_ + ch)];
          const std::int64_t n = c.before.Push(c.input.data(), got, c.filtered.data());
          c.interpolator.Append(c.filtered.data(), n);
          if (last) {
            // On the last block the "before" lowpass is flushed and the interpolator told the
            // input has ended, in that order, so it pads only after the final filtered frames.
            const std::int64_t rest = c.before.Flush(c.filtered.data());
            c.interpolator.Append(c.filtered.data(), rest);
            c.interpolator.EndInput();
          }
        }
      }
      const RunStatus status = Drain();
      if (status != RunStatus::Done) return status;
      if (last) break;
    }
    // Done only when exactly outputLength frames passed through the interpolators.
    return produced_ == outputLength_ ? RunStatus::Done : RunStatus::Failed;
  }

 private:
  // Hands on every output frame the input read so far determines.
  RunStatus Drain() {
    while (produced_ < outputLength_) {
      // max never exceeds the frames still owed, so no interpolator produces past outputLength.
      const std::int64_t max = std::min(kOutputChunk, outputLength_ - produced_);
      std::int64_t count = 0;
      for (Channel& c : channel_)
        count = c.interpolator.Produce(c.produced.data(), max);
      // Zero means the input read so far determines no more output; the next block is needed.
      if (count == 0) return RunStatus::Done;
      produced_ += count;
      std::int64_t ready = 0;
      for (Channel& c : channel_)
        ready = c.after.Push(c.produced.data(), count, c.final.data());
      if (const RunStatus s = Emit(ready, false); s != RunStatus::Done) return s;
      // Once all output is produced, the "after" lowpass is flushed and emitted with finished set,
      // so progress is reported at the end even when nothing remains.
      if (produced_ == outputLength_) {
        for (Channel& c : channel_)
          ready = c.after.Flush(c.final.data());
        if (const RunStatus s = Emit(ready, true); s != RunStatus::Done) return s;
      }
    }
    return RunStatus::Done;
  }

  RunStatus Emit(std::int64_t count, bool finished) {
    if (count > 0) {
      for (int ch = 0; ch < channels_; ++ch) {
        const float* v = channel_[static_cast<std::size_t>(ch)].final.data();
        for (std::int64_t i = 0; i < count; ++i)
          out_[static_cast<std::size_t>(i * channels_ + ch)] = Limit(v[i]);
      }
      if (!sink_.Put(out_.data(), count)) return RunStatus::DiskFull;
      written_ += count;
    }
    // A Stop only breaks off while frames are still owed; a Stop after the last frame still counts
    // as Done.
    if (count > 0 || finished) {
      if (progress_.Report(static_cast<double>(written_) / static_cast<double>(outputLength_)) ==
              Flow::Stop &&
          written_ < outputLength_) {
        return RunStatus::BrokenOff;
      }
    }
    return RunStatus::Done;
  }

  WaveFile& source_;
  FrameSink& sink_;
  Progress& progress_;
  RatePlan plan_;
  std::int64_t outputLength_;
  int channels_ = 1;
  std::vector<std::int16_t> samples_;
  std::vector<std::int16_t> out_;
  std::vector<Channel> channel_;
  std::int64_t produced_ = 0;
  std::int64_t written_ = 0;
};

class FileSink final : public FrameSink {
 public:
  FileSink(WaveFile& destination, UserInterface& ui) : destination_(destination), ui_(ui) {}
  bool Put(const std::int16_t* frames, std::int64_t count) override {
    // Any short write refuses the frames; the error is shown only once per sink.
    if (destination_.Write(frames, count) == count) return true;
    if (!reported_) ui_.Error(text::kDiskFull);
    reported_ = true;
    return false;
  }

 private:
  WaveFile& destination_;
  UserInterface& ui_;
  bool reported_ = false;
};

}  // namespace

RunStatus ConvertRateTo(WaveFile& source, std::int64_t start, std::int64_t end, int destinationRate,
                        int quality, std::int64_t outputLength, FrameSink& sink, Progress& progress,
                        UserInterface& ui) {
  const int sourceRate = source.Header().samplesPerSec;
  // Sources with an unsupported header, or one reporting IsWide, are refused with a message.
  if (!source.Header().IsSupported() || source.Header().IsWide()) {
    ui.Error(fmt::sprintf(text::kCannotProcess, source.GetPath()));
    return RunStatus::Failed;
  }
  if (destinationRate <= 0) return RunStatus::Failed;
  const std::int64_t length = source.GetLength();
  if (length < 0) return RunStatus::Failed;
  start = std::clamp<std::int64_t>(start, 0, length);
  // A negative end means the source's end; otherwise end is held between start and the length.
  end = end < 0 ? length : std::clamp<std::int64_t>(end, start, length);
  const double ratio = static_cast<double>(destinationRate) / static_cast<double>(sourceRate);
  // Example: 44100 frames at 44100→48000 give 48000 frames; 1001 frames at 44100→22050 give 500.
  if (outputLength < 0) outputLength = static_cast<std::int64_t>(static_cast<double>(end - start) * ratio);
  const RatePlan plan = RatePlan::For(sourceRate, destinationRate, quality, outputLength);
  // Memory for the conversion and its buffers is taken inside the try, so a failed allocation ends
  // as OutOfMemory with a message.
  try {
    auto conversion = std::make_unique<Conversion>(source, sink, progress, plan, outputLength);
    return conversion->Run(start, end);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
}

RunStatus ConvertRate(WaveFile& source, WaveFile& destination, std::int64_t start, std::int64_t end,
                      int destinationRate, int quality, std::int64_t outputLength, Progress& progress,
                      UserInterface& ui) {
  FileSink sink(destination, ui);
  return ConvertRateTo(source, start, end, destinationRate, quality, outputLength, sink, progress, ui);
}

int RateResultCode(RunStatus status) {
  switch (status) {
    case RunStatus::Done:
      return 0;
    case RunStatus::BrokenOff:
      return 1;
    case RunStatus::DiskFull:
      return 3;
    // Failed, OutOfMemory and any other status all map to 2.
    default:
      return 2;
  }
}

}  // namespace velt
