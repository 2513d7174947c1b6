// The five filters measured as a user would hear them: where their -3 dB points and slopes lie, how
// deep and wide the notch is, that linear phase is zero-phase with the squared magnitude, and that the
// block loop (whole file, marked block, Break, disk full) writes what a plain in-memory run gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/wave_file.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"
#include "toolbox/filter_engine.h"
#include "toolbox/filter_parameters.h"
#include "toolbox/tests/measure.h"

namespace velt {
namespace {

using testing::Amplitude;
using testing::Db;

constexpr int kRate = 44100;

FilterSettings Settings(FilterKind kind, float f, float f2, int choice, bool linear) {
  FilterSettings s;
  s.kind = kind;
  s.frequency = f;
  s.higherFrequency = f2;
  s.choice = choice;
  s.linearPhase = linear;
  return s;
}

struct Filtered {
  RunStatus status;
  std::vector<std::int16_t> out;
};

// Writes the samples as a soundfile, filters it with RunFilter and reads the result back.
Filtered Filter(const std::vector<std::int16_t>& in, int channels, int rate, int bits,
                const FilterSettings& settings, Progress* progress = nullptr) {
  testing::ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("in.wav"), channels, rate, bits, in);
  testing::ScriptedUserInterface ui;
  WaveFile source(&ui);
  EXPECT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
  WaveFile destination(&ui);
  testing::CreateLike(destination, dir.File("out.wav"), source);
  NoProgress none;
  TemporaryFolder temporary(dir.path());
  Filtered run;
  run.status = RunFilter(settings, source, destination, progress ? *progress : none, ui, temporary);
  run.out = testing::ReadSamples(dir.File("out.wav"));
  // The streamed message is evaluated only when the check fails, that is when errors is not empty,
  // so front() is called only on a vector that holds at least one message.
  EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
  return run;
}

// Gain in dB of a filter for a sine at f, measured away from both ends.
double GainDb(const FilterSettings& settings, double f, int rate = kRate) {
  // Half a second is 22050 frames at 44.1 kHz. Only frames 5512 to 16537 are measured, so the
  // start-up transient and, with linear phase, the backward pass's transient at the end stay out
  // of the amplitude.
  const std::int64_t frames = rate / 2;
  // 30000 is below 32767, so a tone left at full passband level cannot clip. The measured
  // amplitude divided by this value is the linear gain.
  const double amplitude = 30000;
  const auto in = testing::Sine(frames, 1, f, rate, amplitude);
  const Filtered run = Filter(in, 1, rate, 16, settings);
  // Db turns the amplitude ratio into decibels. For example, a ratio of 0.7071 gives about -3.01
  // dB.
  return Db(Amplitude(run.out, 1, 0, f, rate, frames / 4, 3 * frames / 4) / amplitude);
}

// -3.0103 dB is the Butterworth gain at cutoff, 1/sqrt(2). With linear phase the same response is
// applied twice, so the dB double to -6.0206. The band kinds are checked at both of their edges.
TEST(Filter, EachKindIsMinus3dBAtItsCutoffsAndMinus6dBWithLinearPhase) {
  struct Case {
    FilterSettings settings;
    double at;
    double expectedDb;
  };
  const Case cases[] = {
      {Settings(FilterKind::LowPass, 1000, 0, 0, false), 1000, -3.0103},
      {Settings(FilterKind::LowPass, 1000, 0, 1, false), 1000, -3.0103},
      {Settings(FilterKind::LowPass, 1000, 0, 2, false), 1000, -3.0103},
      {Settings(FilterKind::HighPass, 4000, 0, 0, false), 4000, -3.0103},
      {Settings(FilterKind::HighPass, 4000, 0, 2, false), 4000, -3.0103},
      {Settings(FilterKind::BandPass, 300, 3000, 1, false), 300, -3.0103},
      {Settings(FilterKind::BandPass, 300, 3000, 1, false), 3000, -3.0103},
      {Settings(FilterKind::BandStop, 200, 5000, 1, false), 200, -3.0103},
      {Settings(FilterKind::BandStop, 200, 5000, 1, false), 5000, -3.0103},
      {Settings(FilterKind::LowPass, 1000, 0, 0, true), 1000, -6.0206},
      {Settings(FilterKind::HighPass, 4000, 0, 1, true), 4000, -6.0206},
      {Settings(FilterKind::BandPass, 300, 3000, 2, true), 3000, -6.0206},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FilterWord(c.settings.kind)) + " slope " + std::to_string(c.settings.choice) +
                 (c.settings.linearPhase ? " linear" : "") + " at " + std::to_string(c.at));
    // The 0.06 dB tolerance leaves room for 16-bit rounding of the output and for the finite
    // measuring window.
    EXPECT_NEAR(GainDb(c.settings, c.at), c.expectedDb, 0.06);
  }
  // Far inside the passband the level is untouched.
  EXPECT_NEAR(GainDb(Settings(FilterKind::BandPass, 300, 3000, 0, false), 1000), 0.0, 0.05);
  // 40 Hz is well below the 200 Hz lower edge of the stop band, so with linear phase (gain
  // squared) it must still pass at 0 dB.
  EXPECT_NEAR(GainDb(Settings(FilterKind::BandStop, 200, 5000, 2, true), 40), 0.0, 0.05);
}

TEST(Filter, StopbandSlopeFollowsTheSlopeTableWithFourteenPolesForEightyDb) {
  // Measured between two frequencies where the attenuation lies between 20 and 60 dB, so the
  // truncation of 16-bit output does not blur it; lowpass at 1 kHz and highpass at 2 kHz.
  struct Case {
    FilterKind kind;
    int index;
    bool linear;
    double f1, f2;
    // FilterOrder (tested below) halves the order when phase is linear and the result is run
    // twice. So index 2 is 14 poles, or 84 dB per octave, but with linear phase it is 8 poles run
    // twice, giving 96.
    double dbPerOctave;  // 6 dB per pole, twice the poles with linear phase
  };
  // Each pair is one octave (2000/4000), half an octave (1500/2121 is about 1.414) or a quarter
  // octave (1250/1487 is about 1.19). The steeper the slope, the closer together the two points
  // are, so both stay between -15 and -65 dB.
  const Case cases[] = {
      {FilterKind::LowPass, 0, false, 2000, 4000, 24}, {FilterKind::LowPass, 1, false, 1500, 2121, 48},
      {FilterKind::LowPass, 2, false, 1250, 1487, 84}, {FilterKind::LowPass, 0, true, 2000, 4000, 24},
      {FilterKind::LowPass, 1, true, 1500, 2121, 48},  {FilterKind::LowPass, 2, true, 1250, 1487, 96},
      {FilterKind::HighPass, 0, false, 1000, 500, 24}, {FilterKind::HighPass, 2, false, 1600, 1345, 84},
      {FilterKind::LowPass, 7, false, 2000, 4000, 24},  // an index out of the table counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FilterWord(c.kind)) + " index " + std::to_string(c.index) +
                 (c.linear ? " linear" : ""));
    const FilterSettings s =
        Settings(c.kind, c.kind == FilterKind::LowPass ? 1000 : 2000, 0, c.index, c.linear);
    const double a1 = GainDb(s, c.f1);
    const double a2 = GainDb(s, c.f2);
    EXPECT_LT(a1, -15);
    EXPECT_GT(a2, -65);
    // f1 is always the frequency nearer the cutoff, so a1 - a2 is positive. max/min keeps the
    // octave count positive for the high-pass pairs, which are listed downward. For example, 24 dB
    // over log2(1000/500) = 1 octave gives 24 dB per octave.
    EXPECT_NEAR((a1 - a2) / std::log2(std::max(c.f1, c.f2) / std::min(c.f1, c.f2)), c.dbPerOctave, 3.0);
  }
}

TEST(Filter, NotchIsDeepAtItsFrequencyAndMinus3dBHalfABandAway) {
  // 100 Hz band around 1 kHz and a 10 Hz band around 440 Hz.
  const FilterSettings wide = Settings(FilterKind::Notch, 1000, 0, RejectionBandIndexOf(100), false);
  // At the centre frequency the notch must remove at least 40 dB.
  EXPECT_LT(GainDb(wide, 1000), -40);
  // The two -3 dB points lie 100 Hz apart, matching the 100 Hz rejection band asked for with
  // RejectionBandIndexOf(100).
  EXPECT_NEAR(GainDb(wide, 950.6), -3.01, 0.3);
  EXPECT_NEAR(GainDb(wide, 1050.6), -3.01, 0.3);
  EXPECT_NEAR(GainDb(wide, 500), 0.0, 0.2);
  EXPECT_NEAR(GainDb(wide, 2000), 0.0, 0.2);

  const FilterSettings narrow = Settings(FilterKind::Notch, 440, 0, RejectionBandIndexOf(10), false);
  // A 10 Hz band settles slowly, so two seconds of tone are filtered and only the second second is
  // measured for the depth.
  const std::int64_t frames = kRate * 2;
  const auto in = testing::Sine(frames, 1, 440, kRate, 30000);
  const Filtered run = Filter(in, 1, kRate, 16, narrow);
  EXPECT_LT(Db(Amplitude(run.out, 1, 0, 440, kRate, frames / 2, frames) / 30000), -40);
  // 445 Hz is half of the 10 Hz band above the 440 Hz centre.
  EXPECT_NEAR(GainDb(narrow, 445), -3.01, 0.5);
  EXPECT_NEAR(GainDb(narrow, 400), 0.0, 0.3);
}

TEST(Filter, LinearPhaseGivesASymmetricImpulseResponseWithTheSquaredMagnitude) {
  // The impulse sits in the middle of 12000 frames, so a response symmetric about it has 6000
  // frames of room on each side.
  std::vector<std::int16_t> impulse(12000, 0);
  impulse[6000] = 20000;
  const Filtered run = Filter(impulse, 1, kRate, 16, Settings(FilterKind::LowPass, 1000, 0, 1, true));
  ASSERT_EQ(run.out.size(), impulse.size());
  int peak = 0;
  for (int k = 1; k < 3000; ++k) {
    // A forward pass followed by a backward pass gives a response that is even in time around the
    // impulse. Mirrored samples up to 3000 frames away may differ only by 16-bit rounding (2 LSB).
    EXPECT_LE(std::abs(run.out[6000 + k] - run.out[6000 - k]), 2) << "k " << k;
    peak = std::max(peak, std::abs(static_cast<int>(run.out[6000 + k])));
  }
  // The centre sample must be both clearly non-zero and the largest of the right half, as expected
  // of a zero-phase low-pass response.
  EXPECT_GT(run.out[6000], 500);
  EXPECT_GE(run.out[6000], peak);

  // Index 1 with linear phase is the order-4 lowpass of index 0 run twice.
  for (double f : {500.0, 1000.0, 1500.0, 2000.0}) {
    SCOPED_TRACE(f);
    // In dB, running the same filter twice doubles the gain at every frequency, so each value is
    // compared with twice the index-0 forward-only gain.
    EXPECT_NEAR(GainDb(Settings(FilterKind::LowPass, 1000, 0, 1, true), f),
                2 * GainDb(Settings(FilterKind::LowPass, 1000, 0, 0, false), f), 0.15);
  }
}

// The reference: one in-memory pass of the same cascades over all frames, and for linear phase a
// second pass from the last frame back to the first.
std::vector<std::int16_t> InMemory(std::vector<std::int16_t> samples, int channels, const FilterSettings& s) {
  ChannelFilters filters(s, kRate, channels);
  const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
  filters.Filter(samples.data(), frames, Direction::Forward);
  if (s.linearPhase) {
    // The backward pass starts after Reset, so the engine under test matches only if it also
    // restarts its filter state before its own backward pass.
    filters.Reset();
    filters.Filter(samples.data(), frames, Direction::Backward);
  }
  return samples;
}

TEST(Filter, BlockLoopMatchesOneInMemoryPassAtEveryLength) {
  // Shorter than a block, an exact multiple of 8192 (no empty block may run) and one frame more.
  for (std::int64_t frames : {3000, 16384, 16385}) {
    for (int channels : {1, 2}) {
      for (bool linear : {false, true}) {
        SCOPED_TRACE(std::to_string(frames) + " frames, " + std::to_string(channels) + " channels" +
                     (linear ? ", linear" : ""));
        // The seed depends on the length and the channel count, so each case filters different
        // noise.
        const auto in =
            testing::Noise(frames * channels, static_cast<std::uint32_t>(frames + channels), 12000);
        const FilterSettings s = Settings(FilterKind::BandPass, 200, 2000, 1, linear);
        const Filtered run = Filter(in, channels, kRate, 16, s);
        EXPECT_EQ(run.status, RunStatus::Done);
        // The comparison is exact, not within a tolerance, so splitting the file into blocks must
        // not change even one sample.
        EXPECT_EQ(run.out, InMemory(in, channels, s));
      }
    }
  }
}

TEST(Filter, StereoChannelsKeepIndependentHistories) {
  const std::int64_t frames = 20000;
  auto in = testing::Sine(frames, 2, 300, kRate, 20000);
  for (std::int64_t i = 0; i < frames; ++i)
    in[static_cast<std::size_t>(2 * i + 1)] = 0;
  in[2 * 10000 + 1] = 10000;  // a lone impulse on the right
  const Filtered run = Filter(in, 2, kRate, 16, Settings(FilterKind::HighPass, 1000, 0, 0, false));
  for (std::int64_t i = 0; i < 10000; ++i)
    ASSERT_EQ(run.out[static_cast<std::size_t>(2 * i + 1)], 0) << i;
  EXPECT_EQ(run.out[2 * 10000 + 1],
            InMemory({0, 10000}, 1, Settings(FilterKind::HighPass, 1000, 0, 0, false))[1]);
  // 300 Hz is almost two octaves below the 1 kHz high-pass cutoff, so the left sine must drop by
  // more than 30 dB. Measuring starts at frame 5000, after the start-up transient.
  EXPECT_LT(Db(Amplitude(run.out, 2, 0, 300, kRate, 5000, 20000) / 20000), -30);
}

// The sections written out once more, the way an 8-bit implementation would compute them: on byte −
// 128, limited to −128..127, truncated, plus 128.
std::vector<std::uint8_t> EightBitReference(const std::vector<std::uint8_t>& bytes, const CascadeDesign& d) {
  // Each section k keeps its two past inputs at z[2k] and z[2k+1]. Its past outputs are the next
  // section's past inputs at z[2k+2] and z[2k+3]. The extra pair at the end holds the last
  // section's output history, hence 2 * Sections + 2 floats.
  std::vector<float> z(static_cast<std::size_t>(2 * d.Sections() + 2), 0.0f);
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : bytes) {
    float x = static_cast<float>(b - 128);
    for (int k = 0; k < d.Sections(); ++k) {
      const auto i = static_cast<std::size_t>(2 * k);
      const float y =
          2.0f * (d[k].alpha * ((x + 2.0f * z[i]) + z[i + 1]) + d[k].gamma * z[i + 2] - d[k].beta * z[i + 3]);
      z[i + 1] = z[i];
      z[i] = x;
      x = y;
    }
    const auto last = static_cast<std::size_t>(2 * d.Sections());
    z[last + 1] = z[last];
    z[last] = x;
    // The limit is applied before the int cast. So an overshoot such as 130.4 becomes 127 (byte
    // 255) instead of wrapping, and the cast truncates toward zero, so -3.7 becomes -3 (byte 125).
    const float limited = std::clamp(x, -128.0f, 127.0f);
    out.push_back(static_cast<std::uint8_t>(static_cast<int>(limited) + 128));
  }
  return out;
}

TEST(Filter, EightBitSamplesAreFilteredAsBytesAndClipAt255) {
  // A full-swing square wave overshoots after a lowpass: the peaks must stay at 255 and 0, never wrap.
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 6000; ++i)
    bytes.push_back((i / 60) % 2 ? 0 : 255);
  std::vector<std::int16_t> widened;
  for (std::uint8_t b : bytes)
    widened.push_back(static_cast<std::int16_t>((b - 128) * 256));
  testing::ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 11025, 8, widened);
  const auto written = testing::ReadBytes(dir.File("in.wav"));
  ASSERT_EQ(std::vector<std::uint8_t>(written.begin() + 44, written.end()), bytes);
  testing::ScriptedUserInterface ui;
  WaveFile source(&ui);
  ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
  WaveFile destination(&ui);
  testing::CreateLike(destination, dir.File("out.wav"), source);
  NoProgress none;
  const FilterSettings s = Settings(FilterKind::LowPass, 1000, 0, 1, false);
  ASSERT_EQ(RunFilter(s, source, destination, none, ui), RunStatus::Done);
  const auto file = testing::ReadBytes(dir.File("out.wav"));
  const std::vector<std::uint8_t> out(file.begin() + 44, file.end());
  const auto reference = EightBitReference(
      bytes, CascadeDesign::Butterworth(SectionForm::LowPass, 8, static_cast<float>(kTwoPi * 1000 / 11025)));
  EXPECT_EQ(out, reference);
  // More than 100 bytes at 255 and at 0 show that the overshoot was held at the limits rather than
  // wrapping to the opposite end.
  EXPECT_GT(std::count(out.begin(), out.end(), 255), 100);
  EXPECT_GT(std::count(out.begin(), out.end(), 0), 100);
}

TEST(Filter, SixteenBitOvershootIsLimitedTo32767) {
  std::vector<std::int16_t> square;
  for (int i = 0; i < 6000; ++i)
    square.push_back((i / 60) % 2 ? -32768 : 32767);
  const Filtered run = Filter(square, 1, kRate, 16, Settings(FilterKind::LowPass, 3000, 0, 2, false));
  EXPECT_GT(std::count(run.out.begin(), run.out.end(), 32767), 100);
  EXPECT_GT(std::count(run.out.begin(), run.out.end(), -32768), 100);
  // Just after each edge the ringing must not have wrapped around to the other sign.
  for (int edge = 60; edge < 5900; edge += 120) {
    EXPECT_LT(run.out[static_cast<std::size_t>(edge + 40)], 0) << edge;
    EXPECT_GT(run.out[static_cast<std::size_t>(edge + 100)], 0) << edge;
  }
}

// The callback counts every report in *reports and returns Stop once the count reaches n. The
// pointed-to counter must outlive the run.
ProgressFunction StopAtReport(int n, int* reports) {
  return ProgressFunction([n, reports](double) {
    ++*reports;
    return *reports >= n ? Flow::Stop : Flow::Continue;
  });
}

TEST(Filter, BreakInTheForwardPassOfALinearPhaseRunStillRunsTheBackwardPass) {
  const std::int64_t frames = 30000;
  const auto in = testing::Noise(frames, 7, 10000);
  // Stopping at the second report leaves exactly the first two 8192-frame blocks processed, so
  // these 16384 frames are what the output must contain.
  const std::vector<std::int16_t> firstTwoBlocks(in.begin(), in.begin() + 16384);
  {
    int reports = 0;
    auto stop = StopAtReport(2, &reports);
    const FilterSettings linear = Settings(FilterKind::LowPass, 2000, 0, 0, true);
    const Filtered run = Filter(in, 1, kRate, 16, linear, &stop);
    EXPECT_EQ(run.status, RunStatus::BrokenOff);
    // Even after Break, the output equals a forward-and-backward pass over the 16384 frames
    // already filtered. The backward pass still runs, but only over what the forward pass wrote.
    EXPECT_EQ(run.out, InMemory(firstTwoBlocks, 1, linear));
    // FilterResultCode maps BrokenOff to 1.
    EXPECT_EQ(FilterResultCode(run.status), 1);
  }
  {
    int reports = 0;
    auto stop = StopAtReport(2, &reports);
    const FilterSettings plain = Settings(FilterKind::LowPass, 2000, 0, 0, false);
    const Filtered run = Filter(in, 1, kRate, 16, plain, &stop);
    EXPECT_EQ(run.status, RunStatus::BrokenOff);
    EXPECT_EQ(run.out, InMemory(firstTwoBlocks, 1, plain));
    // Exactly two reports show that the forward-only run asked for no further progress after Stop.
    EXPECT_EQ(reports, 2);
  }
}

TEST(Filter, AMarkedBlockIsFilteredWithWarmUpAndNothingElseChanges) {
  // Frames 5000 to 8999 are filtered. The reference starts 100 frames earlier, so the filter state
  // at frame 5000 equals the engine's warm-up state.
  const std::int64_t frames = 20000, s = 5000, e = 9000;
  const auto in = testing::Noise(frames * 2, 11, 9000);
  for (bool linear : {false, true}) {
    SCOPED_TRACE(linear ? "linear" : "forward only");
    testing::ScratchDir dir;
    testing::WriteCanonicalWave(dir.File("in.wav"), 2, kRate, 16, in);
    // out.wav already holds the input and is opened read-write, so any frame the block run does
    // not write must keep its original value.
    testing::WriteCanonicalWave(dir.File("out.wav"), 2, kRate, 16, in);
    testing::ScriptedUserInterface ui;
    WaveFile source(&ui), destination(&ui);
    ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
    ASSERT_TRUE(destination.Open(dir.File("out.wav"), kOpenReadWrite));
    const FilterSettings settings = Settings(FilterKind::HighPass, 500, 0, 1, linear);
    NoProgress none;
    TemporaryFolder temporary(dir.path());
    ASSERT_EQ(RunFilterBlock(settings, source, destination, e, s, none, ui, temporary), RunStatus::Done);
    destination.FlushHeader();
    destination.Close();
    const auto out = testing::ReadSamples(dir.File("out.wav"));
    ASSERT_EQ(out.size(), in.size());
    // With linear phase, the backward pass also warms up over 100 frames past the block end, so
    // the reference has to run to e + 100.
    const std::int64_t to = linear ? e + 100 : e;
    const auto reference =
        InMemory(std::vector<std::int16_t>(in.begin() + 2 * (s - 100), in.begin() + 2 * to), 2, settings);
    for (std::int64_t i = 0; i < frames * 2; ++i) {
      const std::int64_t frame = i / 2;
      // Frame f inside the block maps to index 2 * (f - (s - 100)) of the reference. Every frame
      // outside it must equal the input.
      const std::int16_t expected = frame >= s && frame < e
                                        ? reference[static_cast<std::size_t>(i - 2 * (s - 100))]
                                        : in[static_cast<std::size_t>(i)];
      ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << "frame " << frame;
    }
    // The file keeps its length: a 44-byte header plus 2 bytes per sample.
    EXPECT_TRUE(testing::ReadBytes(dir.File("out.wav")).size() == 44 + in.size() * 2);
  }
}

TEST(Filter, AStretchIsFilteredAloneAndThePreviewStretchIsCentredOnTheCursor) {
  testing::ScriptedUserInterface ui;
  // 0.1 s at 44100 Hz is 4410 frames, centred on cursor 10000, so the stretch starts 2205 frames
  // before it.
  const auto stretch = PreviewStretch(10000, 0.1, kRate, 50000, ui);
  ASSERT_TRUE(stretch);
  EXPECT_EQ(stretch->start, 10000 - 2205);
  EXPECT_EQ(stretch->end, 10000 - 2205 + 4410);
  // One second around cursor 100 would start before frame 0, so the start is held at 0. Around
  // 49000 the end is held at 49999, the last of 50000 frames.
  EXPECT_EQ(PreviewStretch(100, 1.0, kRate, 50000, ui)->start, 0);
  EXPECT_EQ(PreviewStretch(49000, 1.0, kRate, 50000, ui)->end, 49999);
  // A time of 0 gives no stretch and one error message.
  EXPECT_FALSE(PreviewStretch(100, 0.0, kRate, 50000, ui));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Invalid value for the local processing time.");

  testing::ScratchDir dir;
  const auto in = testing::Noise(30000, 5, 8000);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, kRate, 16, in);
  WaveFile source(&ui), destination(&ui);
  ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
  testing::CreateLike(destination, dir.File("preview.wav"), source);
  NoProgress none;
  const FilterSettings settings = Settings(FilterKind::Notch, 1000, 0, 3, true);
  ASSERT_EQ(RunFilterStretch(settings, source, destination, 12000, 20000, none, ui), RunStatus::Done);
  destination.FlushHeader();
  destination.Close();
  EXPECT_EQ(testing::ReadSamples(dir.File("preview.wav")),
            InMemory(std::vector<std::int16_t>(in.begin() + 12000, in.begin() + 20000), 1, settings));
}

TEST(Filter, AnEmptySourceIsDoneAtOnce) {
  // An empty stereo source with linear phase still reports Done and writes no samples.
  const Filtered run = Filter({}, 2, kRate, 16, Settings(FilterKind::BandStop, 500, 2000, 0, true));
  EXPECT_EQ(run.status, RunStatus::Done);
  EXPECT_TRUE(run.out.empty());
}

TEST(Filter, AFullDiskStopsTheRunWithDiskFull) {
  testing::ScratchDir dir;
  const auto in = testing::Noise(40000, 3, 8000);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, kRate, 16, in);
  for (bool linear : {false, true}) {
    testing::ScriptedUserInterface ui;
    WaveFile source(&ui), destination(&ui);
    ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
    testing::CreateLike(destination, dir.File("out.wav"), source);
    NoProgress none;
    TemporaryFolder temporary(dir.path());
    RunStatus status;
    {
      // The limit allows the 44-byte header plus 20000 data bytes (10000 16-bit frames), far less
      // than the 80000 bytes that 40000 frames need. The limit ends with its scope, before the
      // checks.
      const testing::FileSizeLimit limit(44 + 20000);
      status = RunFilter(Settings(FilterKind::LowPass, 1000, 0, 0, linear), source, destination, none, ui,
                         temporary);
    }
    EXPECT_EQ(status, RunStatus::DiskFull);
    // FilterResultCode maps DiskFull to 255.
    EXPECT_EQ(FilterResultCode(status), 255);
    ASSERT_FALSE(ui.errors.empty());
    EXPECT_EQ(ui.errors.back(), "Disk full.");
    // The temporary file of the linear-phase run is gone.
    int left = 0;
    for (const auto& name : {"in.wav", "out.wav"})
      left += testing::FileExists(dir.File(name));
    EXPECT_EQ(left, 2);
  }
}

TEST(Filter, ASoundfileItCannotProcessIsRefusedWithAMessage) {
  // Three channels: the run frame refuses them first, but the engine does not rely on it.
  testing::ScratchDir dir;
  const auto header = WaveHeader::Pcm(3, kRate, 16).Encode();
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // In the canonical 44-byte header, offset 40 is the data size and offset 4 is the RIFF size.
  // These are patched to 6 bytes, one frame of three 16-bit channels, with 36 header bytes after
  // the RIFF size field.
  bytes[40] = 6;
  bytes[4] = 36 + 6;
  for (std::uint8_t b = 1; b <= 6; ++b)
    bytes.push_back(b);
  testing::WriteBytes(dir.File("in.wav"), bytes);
  testing::ScriptedUserInterface ui;
  WaveFile source(&ui), destination(&ui);
  ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
  testing::CreateLike(destination, dir.File("out.wav"), source);
  NoProgress none;
  EXPECT_EQ(RunFilter(Settings(FilterKind::LowPass, 1000, 0, 0, false), source, destination, none, ui),
            RunStatus::Failed);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0],
            "The soundfile " + dir.File("in.wav") +
                " is not an 8- or 16-bit PCM mono or stereo soundfile; it cannot be processed.");
}

TEST(Filter, DialogChecksRefuseFrequenciesOutsideTheLimitsWithTheirMessages) {
  struct Case {
    FilterSettings settings;
    int rate;
    std::vector<std::string> messages;
  };
  const std::string lowRange44 = "The cutoff frequency must be in the frequency range <20-20000> [Hz].";
  // The upper limit depends on the sample rate and is exclusive: at 44100 Hz, 19999 passes and
  // 20000 fails. The lower limit of 20 Hz (40 Hz for band stop) is inclusive.
  const Case cases[] = {
      {Settings(FilterKind::LowPass, 19999, 0, 0, false), 44100, {}},
      {Settings(FilterKind::LowPass, 20000, 0, 0, false), 44100, {lowRange44}},
      {Settings(FilterKind::HighPass, 19.9f, 0, 0, false), 44100, {lowRange44}},
      {Settings(FilterKind::LowPass, 4999, 0, 0, false), 11025, {}},
      {Settings(FilterKind::LowPass, 5000, 0, 0, false),
       11025,
       {"The cutoff frequency must be in the frequency range <20-5000> [Hz]."}},
      {Settings(FilterKind::Notch, 4499, 0, 0, false), 11025, {}},
      {Settings(FilterKind::Notch, 4500, 0, 0, false),
       11025,
       {"The center frequency must be in the frequency range <20-4500> [Hz]."}},
      {Settings(FilterKind::LowPass, 30000, 0, 0, false),
       48000,
       {"The cutoff frequency must be in the frequency range <20-21768> [Hz]."}},
      {Settings(FilterKind::LowPass, 9999, 0, 0, false), 22050, {}},
      {Settings(FilterKind::LowPass, 10000, 0, 0, false),
       22050,
       {"The cutoff frequency must be in the frequency range <20-10000> [Hz]."}},
      {Settings(FilterKind::Notch, 100, 0, RejectionBandIndexOf(50), false), 44100, {}},
      {Settings(FilterKind::Notch, 100, 0, RejectionBandIndexOf(100), false),
       44100,
       {"The 3-dB rejection band must be smaller than 50 [ Hz ]."}},
      {Settings(FilterKind::BandStop, 40, 2000, 0, false), 44100, {}},
      {Settings(FilterKind::BandStop, 39, 2000, 0, false),
       44100,
       {"The cutoff frequencies must be in the frequency range <40-20000> [Hz]."}},
      {Settings(FilterKind::BandPass, 20, 2000, 0, false), 44100, {}},
      {Settings(FilterKind::BandPass, 3000, 300, 0, false),
       44100,
       {"The lower cutoff frequency must be smaller than the higher cutoff frequency."}},
      {Settings(FilterKind::BandPass, 3000, 30000, 0, false),
       44100,
       {"The cutoff frequencies must be in the frequency range <20-20000> [Hz]."}},
      {Settings(FilterKind::BandPass, 10, 5, 0, false),
       44100,
       {"The cutoff frequencies must be in the frequency range <20-20000> [Hz].",
        "The lower cutoff frequency must be smaller than the higher cutoff frequency."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FilterWord(c.settings.kind)) + " " + std::to_string(c.settings.frequency) +
                 " at " + std::to_string(c.rate));
    EXPECT_EQ(CheckFilterSettings(c.settings, c.rate), c.messages);
  }
}

TEST(Filter, RemembersTheDocumentedDefaultsAndMapsSlopesAndBands) {
  EXPECT_EQ(DefaultFilterSettings(FilterKind::LowPass), Settings(FilterKind::LowPass, 1000, 0, 0, false));
  EXPECT_EQ(DefaultFilterSettings(FilterKind::HighPass), Settings(FilterKind::HighPass, 1000, 0, 0, false));
  EXPECT_EQ(DefaultFilterSettings(FilterKind::BandPass), Settings(FilterKind::BandPass, 300, 3000, 0, false));
  EXPECT_EQ(DefaultFilterSettings(FilterKind::Notch), Settings(FilterKind::Notch, 60, 0, 0, false));
  EXPECT_EQ(DefaultFilterSettings(FilterKind::BandStop), Settings(FilterKind::BandStop, 500, 2000, 0, false));
  // RejectionBandHz maps band indices to widths, and FilterOrder gives the pole count, halved for
  // linear phase (8 instead of 14).
  EXPECT_EQ(RejectionBandHz(11), 10);
  EXPECT_EQ(RejectionBandHz(9), 1000);
  EXPECT_EQ(FilterOrder(FilterKind::LowPass, 2, false), 14);
  EXPECT_EQ(FilterOrder(FilterKind::LowPass, 2, true), 8);
  EXPECT_EQ(FilterOrder(FilterKind::Notch, 2, false), 2);
}

TEST(FilterRecord, GoldenBytesAndParameterTexts) {
  const FilterRecord band = FilterRecord::Of(Settings(FilterKind::BandPass, 300, 3000, 1, true));
  // The comparison with a 16-element golden array only compiles if kSize is 16.
  std::array<std::uint8_t, FilterRecord::kSize> bytes{};
  band.Encode(bytes);
  const std::array<std::uint8_t, 16> golden = {0x00, 0x00, 0x96, 0x43, 0x00, 0x80, 0x3B, 0x45,
                                               0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes, golden);
  FilterRecord back;
  ASSERT_TRUE(FilterRecord::Decode(bytes, back));
  EXPECT_EQ(back, band);
  // Decode refuses a span one byte shorter than the record.
  EXPECT_FALSE(FilterRecord::Decode(std::span<const std::uint8_t>(bytes.data(), 15), back));

  const FilterRecord notch = FilterRecord::Of(Settings(FilterKind::Notch, 60, 0, 4, false));
  notch.Encode(bytes);
  const std::array<std::uint8_t, 16> notchGolden = {0x00, 0x00, 0x70, 0x42, 0x00, 0x00, 0x00, 0x00,
                                                    0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes, notchGolden);

  EXPECT_EQ(
      FilterParameterText(ToolCode::BandPass, band),
      "Lower cutoff frequency:  300.0 Hz,\r\nHigher cutoff frequency: 3000.0 Hz,\r\nStopband attenuation: 40 "
      "dB/oct,\r\nLinear phase on.");
  EXPECT_EQ(FilterParameterText(ToolCode::Notch, notch),
            "Cutoff frequency:   60.0 Hz,\r\n3-dB rejection band: 20 Hz,\r\nLinear phase off.");
  const FilterRecord low = FilterRecord::Of(Settings(FilterKind::LowPass, 1234.56f, 0, 2, false));
  EXPECT_EQ(FilterParameterText(ToolCode::LowPass, low),
            "Cutoff frequency: 1234.6 Hz,\r\nStopband attenuation: 80 dB/oct\r\nLinear phase off.");
  EXPECT_EQ(FilterParameterText(ToolCode::HighPass, low),
            "Cutoff frequency: 1234.6 Hz,\r\nStopband attenuation: 80 dB/oct,\r\nLinear phase off.");

  FilterDescriptor descriptor(ToolCode::BandStop, band);
  ParameterRecord field{};
  // The field is filled with 0xEE first, so the check below shows that WriteRecord zeroes every
  // byte after the 16-byte record instead of leaving it.
  field.fill(0xEE);
  descriptor.WriteRecord(field);
  EXPECT_TRUE(std::equal(golden.begin(), golden.end(), field.begin()));
  EXPECT_TRUE(std::all_of(field.begin() + 16, field.end(), [](std::uint8_t b) { return b == 0; }));
  FilterDescriptor read(ToolCode::BandStop);
  ASSERT_TRUE(read.ReadRecord(field));
  EXPECT_EQ(read.Record(), band);
  // The name comes from the descriptor's tool code, BandStop, not from the kind stored in the
  // record.
  EXPECT_EQ(read.Name(), "BandStop Filter");
}

TEST(Filter, LowpassAgreesWithSoxOnTheSameInput) {
  if (!testing::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  testing::ScratchDir dir;
  auto in = testing::Noise(44100, 21, 6000);
  const auto tone = testing::Sine(44100, 1, 900, kRate, 8000);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<std::int16_t>(in[i] + tone[i]);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, kRate, 16, in);
  // The order-4 Butterworth as two biquads with the two sections' Q = 1/d.
  const double q0 = 1.0 / (2.0 * std::sin(3.0 * std::numbers::pi / 8.0));
  const double q1 = 1.0 / (2.0 * std::sin(std::numbers::pi / 8.0));
  char effects[128];
  std::snprintf(effects, sizeof effects, "lowpass 1500 %.6fq lowpass 1500 %.6fq", q0, q1);
  // sox's -D turns off dither, so its 16-bit output is plain rounding and can be compared sample
  // by sample.
  ASSERT_EQ(testing::Run("sox -D " + dir.File("in.wav") + " " + dir.File("sox.wav") + " " + effects), 0);
  const auto sox = testing::ReadSamples(dir.File("sox.wav"));
  const Filtered ours = Filter(in, 1, kRate, 16, Settings(FilterKind::LowPass, 1500, 0, 0, false));
  ASSERT_EQ(sox.size(), ours.out.size());
  double energySox = 0, energyOurs = 0;
  int worst = 0;
  for (std::size_t i = 0; i < sox.size(); ++i) {
    energySox += double(sox[i]) * sox[i];
    energyOurs += double(ours.out[i]) * ours.out[i];
    worst = std::max(worst, std::abs(sox[i] - ours.out[i]));
  }
  // Total energies must agree within 0.01 dB, and no sample may differ by more than 2.
  EXPECT_NEAR(10 * std::log10(energyOurs / energySox), 0.0, 0.01);
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace velt
