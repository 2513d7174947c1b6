// The sample-rate converter measured: exact lengths, sines keep their frequency and level, the exact
// kernels, aliasing and imaging held off by the lowpass, the zero-phase lowpass continuous across
// blocks, 8-bit sources, Break, and agreement with sox.
#include "toolbox/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"
#include "toolbox/tests/measure.h"

namespace velt {
namespace {

using testing::Amplitude;
using testing::Db;

struct Converted {
  RunStatus status;
  std::vector<std::int16_t> out;
};

// Runs ConvertRate over the whole source (first frame 0, last -1) from in.wav at the source rate
// into out.wav at destinationRate, with the same channels and bits. When no progress is passed,
// NoProgress stands in. The destination's header is flushed and the file closed before out.wav is
// read back, so the samples returned are all that was written. The test also requires that nothing
// was reported through the interface.
Converted Convert(const std::vector<std::int16_t>& in, int channels, int rate, int bits, int destinationRate,
                  int quality, std::int64_t outputLength = -1, Progress* progress = nullptr) {
  testing::RoundTripFiles f(in, channels, rate, bits);
  // The destination takes the source's channels and bits, with only the rate changed.
  f.destination.SetHeader(WaveHeader::Pcm(channels, destinationRate, bits));
  NoProgress none;
  Converted c;
  c.status = ConvertRate(f.source, f.destination, 0, -1, destinationRate, quality, outputLength,
                         progress ? *progress : none, f.ui);
  f.destination.FlushHeader();
  f.destination.Close();
  c.out = testing::ReadSamples(f.Output());
  EXPECT_TRUE(f.ui.errors.empty());
  return c;
}

// Checks the kernel RatePlan::For picks for an output of 1000 frames, and that the length is
// frames × ratio truncated. For example, 1000 frames at 44100 -> 44000 give 997.73, so 997. 40001
// frames at 48000 -> 8000 give 6666.83, so 6666. 40001 frames at 22050 -> 44100 give exactly
// 80002.
TEST(RateConverter, AResampledFileOfNFramesHasTruncateNTimesRatioFrames) {
  struct Case {
    int from, to, quality;
    RateKernel kernel;
  };
  const Case cases[] = {
      {22050, 44100, 8, RateKernel::Doubling},   {11025, 44100, 4, RateKernel::Quadrupling},
      {44100, 22050, 8, RateKernel::Decimation}, {48000, 8000, 8, RateKernel::Decimation},
      {44100, 48000, 8, RateKernel::Cubic},      {48000, 44100, 6, RateKernel::Cubic},
      {44100, 44000, 8, RateKernel::Cubic},      {8000, 44100, 8, RateKernel::Cubic},
      {44100, 44100, 8, RateKernel::Decimation}, {96000, 11025, 4, RateKernel::Cubic},
  };
  for (const std::int64_t frames : {1000, 40001}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + std::to_string(frames));
      EXPECT_EQ(RatePlan::For(c.from, c.to, c.quality, 1000).kernel, c.kernel);
      const auto in = testing::Noise(frames * 2, 9, 3000);
      const Converted out = Convert(in, 2, c.from, 16, c.to, c.quality);
      EXPECT_EQ(out.status, RunStatus::Done);
      const double ratio = static_cast<double>(c.to) / c.from;
      // The noise is stereo, so half the sample count is the frame count.
      EXPECT_EQ(static_cast<std::int64_t>(out.out.size()) / 2, static_cast<std::int64_t>(frames * ratio));
    }
  }
}

// Each case is one second of mono sine at amplitude 20000. It is measured over the middle half of
// the output, away from the filter's edges at the start and end.
TEST(RateConverter, SinesKeepTheirFrequencyAndLevel) {
  struct Case {
    int from, to, quality;
    double f;
  };
  const Case cases[] = {
      {22050, 44100, 8, 1000},
      {44100, 22050, 8, 3000},
      {44100, 48000, 8, 5000},
      {48000, 44100, 4, 440},
      {44100, 44000, 8, 2000},
      {11025, 44100, 8, 700},
      {44100, 32000, 8, 9000},
      // The archive rates, down to CD and up from it.
      {96000, 44100, 8, 1000},
      {192000, 44100, 8, 15000},
      {88200, 44100, 4, 8000},
      {44100, 96000, 8, 3000},
      {48000, 192000, 8, 440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " at " + std::to_string(c.f));
    const std::int64_t frames = c.from;  // one second
    const Converted out =
        Convert(testing::Sine(frames, 1, c.f, c.from, 20000), 1, c.from, 16, c.to, c.quality);
    const auto n = static_cast<std::int64_t>(out.out.size());
    // The cubic rolls off a little towards the source's Nyquist frequency (-0.25 dB at a fifth of the rate).
    EXPECT_NEAR(Db(Amplitude(out.out, 1, 0, c.f, c.to, n / 4, 3 * n / 4) / 20000), 0.0,
                c.f / c.from > 0.15 ? 0.3 : 0.1);
    // Nothing of it at a neighbouring frequency.
    EXPECT_LT(Db(Amplitude(out.out, 1, 0, c.f * 1.1, c.to, n / 4, 3 * n / 4) / 20000), -50);
  }
}

// Quality 0 runs the bare kernels, so each output is checked exactly against integer arithmetic.
// Samples outside the source count as 0.
TEST(RateConverter, ExactKernelsWithoutTheLowpass) {
  const auto x = testing::Noise(5000, 3, 10000);
  const auto at = [&](std::int64_t i) -> int {
    return i < 0 || i >= 5000 ? 0 : x[static_cast<std::size_t>(i)];
  };
  const Converted doubled = Convert(x, 1, 22050, 16, 44100, 0);
  ASSERT_EQ(doubled.out.size(), 10000u);
  // Doubling keeps each source sample at even positions. Each odd position is the 4-tap midpoint
  // (−1, 9, 9, −1)/16, with C++ integer division truncating toward zero.
  for (std::int64_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(doubled.out[static_cast<std::size_t>(2 * i)], at(i));
    ASSERT_EQ(doubled.out[static_cast<std::size_t>(2 * i + 1)],
              (9 * (at(i) + at(i + 1)) - (at(i - 1) + at(i + 2))) / 16)
        << i;
  }
  const Converted quadrupled = Convert(x, 1, 11025, 16, 44100, 0);
  ASSERT_EQ(quadrupled.out.size(), 20000u);
  for (std::int64_t i = 0; i < 5000; ++i) {
    // Quadrupling keeps the source sample at k = 0 and takes the midpoint at k = 2. The quarter
    // points use weights −9, 111, 29, −3 (mirrored for k = 3), which sum to 128, so a constant
    // signal stays constant.
    const auto o = [&](int k) {
      return static_cast<int>(quadrupled.out[static_cast<std::size_t>(4 * i + k)]);
    };
    ASSERT_EQ(o(0), at(i));
    ASSERT_EQ(o(1), (111 * at(i) + 29 * at(i + 1) - 9 * at(i - 1) - 3 * at(i + 2)) / 128) << i;
    ASSERT_EQ(o(2), (9 * (at(i) + at(i + 1)) - (at(i - 1) + at(i + 2))) / 16) << i;
    ASSERT_EQ(o(3), (29 * at(i) + 111 * at(i + 1) - 3 * at(i - 1) - 9 * at(i + 2)) / 128) << i;
  }
  // 48000 -> 16000 keeps every third sample: 5000 / 3 = 1666.67, so 1666 frames.
  const Converted decimated = Convert(x, 1, 48000, 16, 16000, 0);
  ASSERT_EQ(decimated.out.size(), 1666u);
  for (std::size_t i = 0; i < decimated.out.size(); ++i)
    ASSERT_EQ(decimated.out[i], x[3 * i]);
}

// The new Nyquist frequency is 11025 Hz, so 15 kHz folds to 22050 − 15000 = 7050 Hz. With the
// lowpass it must stay below −60 dB. Without it, the folded tone arrives at nearly full level,
// within 1 dB.
TEST(RateConverter, TheLowpassHoldsOffAliasingAndImages) {
  // 15 kHz at 44100 -> 22050 would fold to 7050 Hz.
  const auto high = testing::Sine(44100, 1, 15000, 44100, 20000);
  const Converted filtered = Convert(high, 1, 44100, 16, 22050, 8);
  const Converted raw = Convert(high, 1, 44100, 16, 22050, 0);
  EXPECT_LT(Db(Amplitude(filtered.out, 1, 0, 7050, 22050, 5000, 17000) / 20000), -60);
  EXPECT_GT(Db(Amplitude(raw.out, 1, 0, 7050, 22050, 5000, 17000) / 20000), -1);
  // 18 kHz at 22050 -> 48000: within 5 % no lowpass runs, and outputs of 100 frames or fewer get none.
  EXPECT_EQ(RatePlan::For(44100, 44000, 8, 100000).lowpassOrder, 0);
  EXPECT_EQ(RatePlan::For(44100, 48000, 8, 100).lowpassOrder, 0);
  EXPECT_EQ(RatePlan::For(44100, 48000, 8, 101).lowpassOrder, 8);
  // An upsampling plan filters after interpolating, and a downsampling plan filters before.
  EXPECT_EQ(RatePlan::For(44100, 48000, 8, 101).lowpassBefore, false);
  EXPECT_EQ(RatePlan::For(48000, 44100, 4, 101).lowpassBefore, true);
  // 44100 -> 48000: the interpolator's image of 20 kHz lies at 24.1 kHz and folds to 23.9 kHz.
  const auto tone = testing::Sine(44100, 1, 20000, 44100, 20000);
  const Converted up = Convert(tone, 1, 44100, 16, 48000, 8);
  const Converted upRaw = Convert(tone, 1, 44100, 16, 48000, 0);
  const double imageFiltered = Db(Amplitude(up.out, 1, 0, 23900, 48000, 10000, 38000) / 20000);
  const double imageRaw = Db(Amplitude(upRaw.out, 1, 0, 23900, 48000, 10000, 38000) / 20000);
  EXPECT_LT(imageFiltered, imageRaw - 20);
  // The zero-phase lowpass at the lower Nyquist frequency leaves the passband below it alone.
  EXPECT_NEAR(Db(Amplitude(up.out, 1, 0, 20000, 48000, 10000, 38000) /
                 Amplitude(upRaw.out, 1, 0, 20000, 48000, 10000, 38000)),
              0.0, 0.3);
}

// Forward then backward over a whole signal through the sections, as a reference.
std::vector<double> ZeroPhaseReference(const std::vector<float>& x, int order, double omega) {
  // Each pass runs order/2 second-order sections in turn, each starting from zero state. The
  // reverse after each pass makes the second pass run backward, and after it the signal is back in
  // its original order.
  const int n = order / 2;
  std::vector<double> y(x.begin(), x.end());
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < n; ++k) {
      // One damping per section: for order 8, 2 sin(7π/16), 2 sin(5π/16), 2 sin(3π/16) and 2
      // sin(π/16).
      const double d = 2.0 * std::sin((order - 1 - 2 * k) * std::numbers::pi / (2.0 * order));
      const double beta = (1.0 - std::sin(omega) * d / 2.0) / (2.0 * (1.0 + std::sin(omega) * d / 2.0));
      const double gamma = std::cos(omega) * (beta + 0.5);
      // This alpha gives unity gain at DC. A constant input x settles where y(1 − 2γ + 2β) = 8αx =
      // (2β + 1 − 2γ)x, so y = x.
      const double alpha = (beta + 0.5 - gamma) / 4.0;
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (double& v : y) {
        const double out = 2.0 * (alpha * (v + 2.0 * x1 + x2) + gamma * y1 - beta * y2);
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = out;
        v = out;
      }
    }
    std::reverse(y.begin(), y.end());
  }
  return y;
}

// Random samples within ±20000 are fed through Push in blocks of kRateBlockFrames. A block's
// output count need not equal its input count: chunk has room for a block plus kMaxLookahead, and
// Flush hands back what is still held. So only the total is checked against the input length, and
// every output must be within 0.05 of the whole-signal reference.
TEST(RateConverter, ZeroPhaseLowpassIsContinuousAcrossBlocks) {
  std::vector<float> x(60000);
  testing::Random random(5);
  for (float& v : x)
    v = static_cast<float>(random.Between(-20000, 20000));
  for (const double omega :
       {std::numbers::pi * 44100 / 48000, std::numbers::pi / 6, std::numbers::pi / 400}) {
    SCOPED_TRACE(omega);
    const auto reference = ZeroPhaseReference(x, 8, omega);
    ZeroPhaseLowpass lowpass;
    lowpass.Prepare(8, omega, kRateBlockFrames);
    std::vector<float> out(x.size() + kMaxLookahead), chunk(kRateBlockFrames + kMaxLookahead);
    std::size_t got = 0;
    for (std::size_t at = 0; at < x.size(); at += kRateBlockFrames) {
      const auto count = std::min<std::size_t>(kRateBlockFrames, x.size() - at);
      const auto n = lowpass.Push(x.data() + at, static_cast<std::int64_t>(count), chunk.data());
      std::copy(chunk.begin(), chunk.begin() + n, out.begin() + static_cast<std::ptrdiff_t>(got));
      got += static_cast<std::size_t>(n);
    }
    const auto n = lowpass.Flush(chunk.data());
    std::copy(chunk.begin(), chunk.begin() + n, out.begin() + static_cast<std::ptrdiff_t>(got));
    got += static_cast<std::size_t>(n);
    ASSERT_EQ(got, x.size());
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
      worst = std::max(worst, std::abs(out[i] - reference[i]));
    EXPECT_LT(worst, 0.05);
  }
  // The recursion of order 8 serves ordinary ratios; far below them the sections take over.
  ZeroPhaseLowpass lowpass;
  lowpass.Prepare(8, std::numbers::pi * 44100 / 48000, kRateBlockFrames);
  EXPECT_FALSE(lowpass.UsesSections());
  lowpass.Prepare(8, std::numbers::pi / 6, kRateBlockFrames);
  EXPECT_FALSE(lowpass.UsesSections());
  lowpass.Prepare(8, std::numbers::pi / 400, kRateBlockFrames);
  EXPECT_TRUE(lowpass.UsesSections());
}

// Halving 10000 frames gives 5000. Asking for 9000 pads the rest, and from frame 6000 on every
// sample must be exactly 0. At 88200 the output would be 20000 frames, but it is cut to exactly
// 777. An empty source still ends Done and writes nothing.
TEST(RateConverter, AnOutputLongerThanTheSourceEndsInSilenceAndAShortOneIsExact) {
  const auto in = testing::Sine(10000, 1, 500, 44100, 10000);
  const Converted longer = Convert(in, 1, 44100, 16, 22050, 8, 9000);
  ASSERT_EQ(longer.out.size(), 9000u);
  for (std::size_t i = 6000; i < 9000; ++i)
    ASSERT_EQ(longer.out[i], 0) << i;
  const Converted shorter = Convert(in, 1, 44100, 16, 88200, 8, 777);
  EXPECT_EQ(shorter.out.size(), 777u);
  const Converted empty = Convert({}, 1, 44100, 16, 48000, 8);
  EXPECT_EQ(empty.status, RunStatus::Done);
  EXPECT_TRUE(empty.out.empty());
}

// An 8-bit file reads back as 16-bit values that are multiples of 256, so every output sample must
// be one too; this holds for negatives as well. The level is checked on the right channel over the
// middle half of the 44100 output frames.
TEST(RateConverter, EightBitSourcesConvertThroughTheirSixteenBitValues) {
  const auto in = testing::Sine(22050, 2, 1000, 22050, 20000);
  const Converted out = Convert(in, 2, 22050, 8, 44100, 8);
  ASSERT_EQ(out.out.size(), 2u * 44100);
  for (std::int16_t s : out.out)
    ASSERT_EQ(s % 256, 0);
  EXPECT_NEAR(Db(Amplitude(out.out, 2, 1, 1000, 44100, 11025, 33075) / 20000), 0.0, 0.2);
}

TEST(RateConverter, ABreakEndsTheRunWithWhatWasWritten) {
  int reports = 0;
  // Stop is answered on the second progress report, so the run ends part way through.
  ProgressFunction stop([&](double) { return ++reports >= 2 ? Flow::Stop : Flow::Continue; });
  const auto in = testing::Noise(100000, 2, 5000);
  const Converted out = Convert(in, 1, 44100, 16, 48000, 8, -1, &stop);
  EXPECT_EQ(out.status, RunStatus::BrokenOff);
  EXPECT_EQ(RateResultCode(out.status), 1);
  EXPECT_GT(out.out.size(), 0u);
  // A full run would give 100000 × 48000 / 44100 ≈ 108843 frames. The broken run must have written
  // some, but fewer.
  EXPECT_LT(out.out.size(), std::size_t{100000} * 48000 / 44100);
  // RateResultCode maps BrokenOff, Failed and DiskFull to 1, 2 and 3.
  EXPECT_EQ(RateResultCode(RunStatus::Failed), 2);
  EXPECT_EQ(RateResultCode(RunStatus::DiskFull), 3);
}

// The input is two seconds of 440 Hz at 9000 plus 6000 Hz at 6000, peaking at 15000 so it fits 16
// bits. sox runs with -D to turn off dither and rate -v for its highest quality. The two lengths
// may differ by one frame. Each tone's level is compared over the middle half of the shorter
// result and must agree within 0.1 dB.
TEST(RateConverter, AgreesWithSoxRateOnTheSameInput) {
  if (!testing::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  testing::ScratchDir dir;
  auto in = testing::Sine(88200, 1, 440, 44100, 9000);
  const auto second = testing::Sine(88200, 1, 6000, 44100, 6000);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<std::int16_t>(in[i] + second[i]);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, in);
  ASSERT_EQ(testing::Run("sox -D " + dir.File("in.wav") + " -r 48000 " + dir.File("sox.wav") + " rate -v"),
            0);
  const auto sox = testing::ReadSamples(dir.File("sox.wav"));
  const Converted ours = Convert(in, 1, 44100, 16, 48000, 8);
  EXPECT_NEAR(static_cast<double>(ours.out.size()), static_cast<double>(sox.size()), 1.0);
  const auto n = static_cast<std::int64_t>(std::min(sox.size(), ours.out.size()));
  for (double f : {440.0, 6000.0}) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(Db(Amplitude(ours.out, 1, 0, f, 48000, n / 4, 3 * n / 4) /
                   Amplitude(sox, 1, 0, f, 48000, n / 4, 3 * n / 4)),
                0.0, 0.1);
  }
}

}  // namespace
}  // namespace velt
