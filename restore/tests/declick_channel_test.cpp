// The channel engine on signals in memory: what it changes, what it leaves alone, and how it
// behaves on material that breaks naive estimators.
#include "restore/declick_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "core/detection_bits.h"
#include "restore/tests/channel_runner.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::ChannelRun;
using testing::RunChannel;

// A sine with a little hiss; period in samples.
std::vector<std::int16_t> Tone(std::int64_t n, double period, double amplitude, double hiss,
                               std::uint64_t seed = 1) {
  // Hiss is uniform over ±hiss/2 if Uniform draws from [0, 1). Nothing clamps here, so amplitude +
  // hiss/2 must stay within the int16 range.
  testing::Random random(seed);
  std::vector<std::int16_t> x(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const double phase = 2 * std::numbers::pi * static_cast<double>(i) / period;
    x[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase) + hiss * (random.Uniform() - 0.5)));
  }
  return x;
}

// A periodic waveform of a few harmonics (period in samples).
std::vector<std::int16_t> Periodic(std::int64_t n, int period, std::uint64_t seed = 2) {
  testing::Random random(seed);
  std::vector<std::int16_t> x(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    // The phase comes from i % period, so the waveform repeats exactly every period samples apart
    // from the ±2 noise; its peak stays below 4000 + 1500 + 700 = 6200.
    const double phase = 2 * std::numbers::pi * static_cast<double>(i % period) / period;
    const double v =
        4000 * std::sin(phase) + 1500 * std::sin(2 * phase + 0.4) + 700 * std::sin(3 * phase + 1.3);
    x[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v + 4 * (random.Uniform() - 0.5)));
  }
  return x;
}

// Error energy of a over that of b, both against reference on [from, to), in dB: positive when b
// is closer. ea = 1e6 and eb = 1e4 give 20 dB. eb is floored at 1e-9, so an exact b with a nonzero
// ea yields a large finite value.
double ErrorDb(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
               const std::vector<std::int16_t>& reference, std::int64_t from, std::int64_t to) {
  double ea = 0, eb = 0;
  for (std::int64_t t = from; t < to; ++t) {
    ea += std::pow(a[t] - reference[t], 2);
    eb += std::pow(b[t] - reference[t], 2);
  }
  return 10 * std::log10(ea / std::max(eb, 1e-9));
}

// Adds a half-sine of the given peak over width samples from at, saturating to int16; at + width
// must not pass the end of x.
void AddClick(std::vector<std::int16_t>& x, std::int64_t at, int width, double amplitude) {
  for (int w = 0; w < width; ++w) {
    const double v = x[at + w] + amplitude * std::sin(std::numbers::pi * (w + 0.5) / width);
    x[at + w] = static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
  }
}

TEST(DeClickChannel, WithoutSmoothingOrPostfilterEverySampleOutsideAlarmsComesBackUnchanged) {
  const auto clean = Tone(60000, 100.2, 8000, 40);
  auto x = clean;
  AddClick(x, 20000, 12, 9000);
  AddClick(x, 41000, 3, -12000);
  const ChannelRun run = RunChannel(x, testing::PlainSettings());
  ASSERT_EQ(run.code, DeClickChannel::kHandOver);
  std::int64_t changedOutside = 0, alarmed = 0;
  // Only samples without an alarm are compared; alarmed ones are free to change.
  for (std::size_t t = 0; t < x.size(); ++t) {
    if (run.alarms[t]) {
      ++alarmed;
    } else if (run.output[t] != x[t]) {
      ++changedOutside;
    }
  }
  EXPECT_EQ(changedOutside, 0);
  EXPECT_GE(alarmed, 15) << "at least the clicks' own samples";
  for (std::int64_t t = 20000; t < 20012; ++t)
    EXPECT_TRUE(run.alarms[t]) << t;
  for (std::int64_t t = 41000; t < 41003; ++t)
    EXPECT_TRUE(run.alarms[t]) << t;
  // Above 20 dB means the click region's error energy fell by more than a factor of 100.
  EXPECT_GT(ErrorDb(x, run.output, clean, 20000, 20012), 20.0);
  EXPECT_GT(ErrorDb(x, run.output, clean, 41000, 41003), 20.0);
  // The last 2047 samples are still in the delay line when the input ends: copied as they are.
  for (std::size_t t = x.size() - 2047; t < x.size(); ++t)
    ASSERT_EQ(run.output[t], x[t]);
}

TEST(DeClickChannel, VoicedOnsetsAfterPausesComeBackAsTheyWereWhileClicksOnThemGo) {
  // Voiced sounds that start within a dozen samples out of near silence, as syllables do after a
  // pause: the model cannot follow the rise, and replacing it by estimates took each onset away.
  testing::Random random(5);
  std::vector<std::int16_t> x(30000);
  std::vector<double> v(x.size());
  for (auto& s : v)
    s = 40 * (random.Uniform() - 0.5);
  const std::int64_t onsets[] = {8000, 16000, 24000};
  const double periods[] = {73.0, 55.0, 91.0};
  for (int k = 0; k < 3; ++k) {
    // Each sound lasts 2500 samples and the onsets are 8000 apart, so the sounds never overlap.
    // min(1, t/12) makes the rise take 12 samples, and exp(-t/3000) lets the sound decay.
    for (std::int64_t t = 0; t < 2500; ++t) {
      double w = 0;
      for (int h = 1; h <= 5; ++h)
        w += std::sin(2 * std::numbers::pi * h * static_cast<double>(t) / periods[k] + h) / h;
      v[onsets[k] + t] += 4000 * w * std::min(1.0, static_cast<double>(t) / 12.0) * std::exp(-t / 3000.0);
    }
  }
  for (std::size_t t = 0; t < x.size(); ++t)
    x[t] = static_cast<std::int16_t>(std::lround(v[t]));
  const auto clean = x;
  // A sharp click inside each sound.
  for (const std::int64_t at : onsets) {
    // A positive then a negative one-sample click, 700 samples into the sound and well clear of
    // the onset window checked below.
    AddClick(x, at + 700, 1, 14000);
    AddClick(x, at + 701, 1, -9000);
  }
  const ChannelRun run = RunChannel(x, testing::DefaultSettings());
  for (const std::int64_t at : onsets) {
    // From 20 samples before each onset to 200 after it, the output must equal the input sample
    // for sample.
    for (std::int64_t t = at - 20; t < at + 200; ++t)
      ASSERT_EQ(run.output[t], x[t]) << "onset at " << at << ", sample " << t;
    EXPECT_TRUE(run.alarms[at + 700]) << at;
    // Only the two clicked samples are scored; above 3 dB means their error energy fell to less
    // than half.
    EXPECT_GT(ErrorDb(x, run.output, clean, at + 700, at + 702), 3.0) << at;
  }
}

TEST(DeClickChannel, OutputDoesNotDependOnHowTheInputIsCutIntoPieces) {
  auto x = Tone(30000, 87.3, 6000, 60, 4);
  AddClick(x, 9000, 20, 7000);
  AddClick(x, 15000, 1, -9000);
  // The fourth argument is the piece length, and 2048 gives the reference. 37 divides neither 2048
  // nor 30000, so its piece ends keep shifting, and 1 feeds one sample at a time.
  const ChannelRun whole = RunChannel(x, testing::DefaultSettings(), {}, 2048);
  for (const std::int64_t piece : {1, 37, 256}) {
    const ChannelRun cut = RunChannel(x, testing::DefaultSettings(), {}, piece);
    EXPECT_EQ(cut.output, whole.output) << "pieces of " << piece;
    EXPECT_EQ(cut.alarms, whole.alarms) << "pieces of " << piece;
  }
}

TEST(DeClickChannel, NoOutlierDuringTheWarmUp) {
  auto x = Tone(20000, 100.2, 8000, 40);
  AddClick(x, 1500, 5, 10000);  // inside the first 2347 samples
  AddClick(x, 3000, 5, 10000);
  const ChannelRun run = RunChannel(x, testing::PlainSettings());
  // Up to and including kWarmUp itself.
  for (std::int64_t t = 0; t <= DeClickChannel::kWarmUp; ++t)
    ASSERT_FALSE(run.alarms[t]) << t;
  // The click inside the warm-up is not repaired either: its samples come back as they were.
  for (std::int64_t t = 1500; t < 1505; ++t)
    EXPECT_EQ(run.output[t], x[t]);
  EXPECT_TRUE(run.alarms[3000]);
}

TEST(DeClickChannel, MaximumAlarmLengthOneStillClosesAfterFiveCleanDecisions) {
  auto x = Tone(20000, 100.2, 8000, 40);
  AddClick(x, 10000, 10, 12000);
  auto settings = testing::PlainSettings();
  // The ten-sample click can then open only a one-sample alarm.
  settings.maxAlarmLength = 1;
  const ChannelRun run = RunChannel(x, settings);
  EXPECT_TRUE(run.alarms[10000]);
  EXPECT_FALSE(run.alarms[10001]) << "the alarm took only its first sample";
  // histogram[k] counts alarms of k samples, as histogram[30] does for the 30-sample block further
  // down. So every alarm here must be of length 1, and the histogram's total must equal the number
  // of interventions.
  EXPECT_GE(run.histogram[1], 1);
  for (std::size_t k = 2; k < run.histogram.size(); ++k)
    EXPECT_EQ(run.histogram[k], 0) << k;
  std::int64_t total = 0;
  for (const auto count : run.histogram)
    total += count;
  EXPECT_EQ(total, run.interventions);
}

TEST(DeClickChannel, DetectionOffOpensNoAlarmButSmoothingAndPostfilterStillAct) {
  // A long period under heavy hiss, so the smoother has noise to take away.
  auto x = Tone(20000, 300.0, 8000, 300);
  AddClick(x, 10000, 10, 12000);
  auto settings = testing::DefaultSettings();
  settings.detectionOff = true;
  settings.smoothing = 0.3f;
  settings.postfiltering = 2.0f;
  const ChannelRun run = RunChannel(x, settings);
  EXPECT_EQ(run.interventions, 0);
  for (const auto a : run.alarms)
    ASSERT_EQ(a, 0);
  std::int64_t changed = 0;
  // The final 2047 samples are copied unchanged, so they are left out; more than 10000 of the
  // remaining 17953 must differ.
  for (std::size_t t = 0; t + 2047 < x.size(); ++t)
    changed += run.output[t] != x[t];
  EXPECT_GT(changed, 10000) << "the smoothed signal differs from its noisy input";
  // raw holds the signal before the postfilter.
  EXPECT_NE(run.output, run.raw) << "the postfilter works on the restored signal";
}

TEST(DeClickChannel, MarkedAlarmsAreRepairedExactlyWhereMarked) {
  const auto clean = Tone(30000, 123.4, 9000, 6);
  auto x = clean;
  std::vector<std::uint8_t> det(x.size(), 0);
  for (std::int64_t t = 12000; t < 12030; ++t) {
    // A 30-sample offset of 5000, marked with this mono channel's alarm bit.
    x[t] = static_cast<std::int16_t>(x[t] + 5000);
    det[t] = bits::kAlarmLeft;
  }
  det[15000] =
      bits::kAlarmRight | bits::kManualLeft;  // not this channel's alarm bit; too short a manual block
  auto settings = testing::PlainSettings();
  settings.detectionOff = true;
  settings.markedAlarms = true;
  const ChannelRun run = RunChannel(x, settings, det);
  for (std::size_t t = 0; t < x.size(); ++t) {
    if (t >= 12000 && t < 12030) {
      EXPECT_TRUE(run.alarms[t]);
      // The hiss is only ±3, so the repair must land within 60 of the clean tone.
      EXPECT_NEAR(run.output[t], clean[t], 60) << t;
    } else {
      ASSERT_EQ(run.output[t], x[t]) << t;
      ASSERT_FALSE(run.alarms[t]) << t;
    }
  }
  // The stray mark at 15000 opens nothing: a single intervention, 30 samples long.
  EXPECT_EQ(run.interventions, 1);
  EXPECT_EQ(run.histogram[30], 1);
}

TEST(DeClickChannel, MarkedAlarmsLongerThanTheMaximumAreTrimmed) {
  auto x = Tone(30000, 123.4, 9000, 6);
  std::vector<std::uint8_t> det(x.size(), 0);
  for (std::int64_t t = 12000; t < 12080; ++t)
    det[t] = bits::kAlarmLeft;
  auto settings = testing::PlainSettings();
  settings.detectionOff = true;
  settings.markedAlarms = true;
  settings.maxAlarmLength = 50;
  const ChannelRun run = RunChannel(x, settings, det);
  // Samples 12000 to 12049 are the first 50; the rest of the marked block stays as it is.
  EXPECT_TRUE(run.alarms[12049]);
  EXPECT_FALSE(run.alarms[12050]);
  EXPECT_EQ(run.histogram[50], 1);
}

// A 200-sample stretch of a periodic signal is wiped out and marked by hand; it must come back
// from the period beside it.
TEST(DeClickChannel, ALargeManualBlockIsRebuiltFromTheNeighbouringPeriod) {
  const auto clean = Periodic(40000, 100);
  auto x = clean;
  std::vector<std::uint8_t> det(x.size(), 0);
  testing::Random random(9);
  for (std::int64_t t = 20000; t < 20200; ++t) {
    // Random values over the whole stretch, so nothing of the original survives inside it.
    x[t] = static_cast<std::int16_t>(random.Between(-20000, 20000));
    det[t] = bits::kManualLeft;
  }
  for (const RebuildSide side : {RebuildSide::Left, RebuildSide::Right}) {
    auto settings = testing::PlainSettings();
    settings.detectionOff = true;
    settings.markedAlarms = true;
    settings.largeBlocks = side;
    const ChannelRun run = RunChannel(x, settings, det);
    double error = 0, signal = 0;
    // Scored on the wiped samples only; 30 dB means an error energy a thousandth of the signal's.
    for (std::int64_t t = 20000; t < 20200; ++t) {
      error += std::pow(run.output[t] - clean[t], 2);
      signal += std::pow(clean[t], 2);
    }
    EXPECT_GT(10 * std::log10(signal / error), 30.0) << (side == RebuildSide::Left ? "left" : "right");
    EXPECT_EQ(run.interventions, 1) << "the last 10 samples are a forced alarm";
    EXPECT_TRUE(run.alarms[20195]);
    EXPECT_FALSE(run.alarms[20185]);
    // Checked up to 10 samples before the block; everything before that must be untouched.
    for (std::int64_t t = 0; t < 19990; ++t)
      ASSERT_EQ(run.output[t], x[t]);
  }
}

TEST(DeClickChannel, ManualBlocksOfFifteenSamplesAreLeftToTheAlarmBits) {
  const auto clean = Periodic(30000, 100);
  // These blocks carry manual bits and no alarm bit, so a block of 15 is not repaired at all,
  // while one of 16 is rebuilt.
  for (const int length : {15, 16}) {
    auto x = clean;
    std::vector<std::uint8_t> det(x.size(), 0);
    for (std::int64_t t = 20000; t < 20000 + length; ++t) {
      x[t] = static_cast<std::int16_t>(x[t] + 8000);
      det[t] = bits::kManualLeft;
    }
    auto settings = testing::PlainSettings();
    settings.detectionOff = true;
    settings.markedAlarms = true;
    settings.largeBlocks = RebuildSide::Left;
    const ChannelRun run = RunChannel(x, settings, det);
    // The block is offset by 8000, so a rebuilt first sample differs from the input.
    const bool rebuilt = run.output[20000] != x[20000];
    EXPECT_EQ(rebuilt, length == 16) << length;
  }
}

TEST(DeClickChannel, HardMaterialGivesSaneOutputAndNeverStopsEarly) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> x;
    bool unchanged;  // every sample must come back as it was
  };
  const std::int64_t n = 30000;
  std::vector<Case> cases;
  // Constant signals must come back unchanged; the other cases only need a run that ends with
  // kHandOver.
  cases.push_back({"digital silence", std::vector<std::int16_t>(n, 0), true});
  cases.push_back({"DC", std::vector<std::int16_t>(n, 1000), true});
  cases.push_back({"negative full-scale DC", std::vector<std::int16_t>(n, -32768), true});
  std::vector<std::int16_t> square(n), nyquist(n), impulse(n, 0), ramp(n);
  for (std::int64_t t = 0; t < n; ++t) {
    // The square, with a period of 100, and the alternating Nyquist pattern both swing between the
    // int16 extremes.
    square[t] = (t / 50) % 2 ? 32767 : -32768;
    nyquist[t] = t % 2 ? 32767 : -32768;
    // Rises by 7 per sample and wraps from near 32767 to near −32768 about every 9362 samples, a
    // full-scale step.
    ramp[t] = static_cast<std::int16_t>((t * 7) % 65536 - 32768);
  }
  impulse[10000] = 32767;
  cases.push_back({"full-scale square", square, false});
  cases.push_back({"full-scale Nyquist", nyquist, false});
  cases.push_back({"impulse in silence", impulse, false});
  cases.push_back({"wrapping ramp", ramp, false});
  cases.push_back({"full-scale noise", testing::Noise(n, 3), false});
  for (const auto& c : cases) {
    for (const auto& settings : {testing::DefaultSettings(), testing::PlainSettings()}) {
      const ChannelRun run = RunChannel(c.x, settings);
      EXPECT_EQ(run.code, DeClickChannel::kHandOver) << c.name;
      if (c.unchanged) {
        // worst covers every sample and late only those after sample 1000, by which point the
        // smoother must have settled.
        std::int64_t worst = 0, late = 0;
        for (std::int64_t t = 0; t < n; ++t) {
          const std::int64_t d = std::abs(run.output[t] - c.x[t]);
          worst = std::max(worst, d);
          if (t > 1000) late = std::max(late, d);
        }
        if (settings.smoothing == 0) {
          EXPECT_EQ(worst, 0) << c.name;
        } else {
          // The smoother starts from nothing and the running mean has to find the level first.
          EXPECT_LE(worst, 64) << c.name;
          EXPECT_EQ(late, 0) << c.name;
        }
      }
    }
  }
}

// Half a second of a rendered guitar, clean: its attacks once raised an alarm whose estimates swung
// to 24252 away from the signal (a loud thump in clean music). An alarm whose own samples stay
// within the range of their neighbours, while the estimates would leave it, keeps its samples.
TEST(DeClickChannel, AnAttackTheModelCannotFollowKeepsItsSamples) {
  std::ifstream in(std::string(VELT_RESTORE_TEST_DATA) + "/guitar_attacks_22k.wav", std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A 44-byte header and 12000 16-bit samples; any other size means the wrong file.
  ASSERT_EQ(bytes.size(), 44u + 2u * 12000u);
  std::vector<std::int16_t> x(12000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Little-endian 16-bit samples after the header.
    x[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[44 + 2 * i]) |
                                     (static_cast<std::uint8_t>(bytes[45 + 2 * i]) << 8));
  }
  std::int16_t peak = 0;
  for (const std::int16_t v : x)
    peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(v)));
  for (const auto& settings : {testing::DefaultSettings(), testing::PlainSettings()}) {
    const ChannelRun run = RunChannel(x, settings);
    ASSERT_EQ(run.code, DeClickChannel::kHandOver);
    std::int64_t worst = 0;
    for (std::size_t t = 0; t < x.size(); ++t)
      worst = std::max<std::int64_t>(worst, std::abs(run.output[t] - x[t]));
    // No sample may move by an eighth of the signal's peak or more.
    EXPECT_LT(worst, peak / 8) << "signal peak " << peak;
  }
}

// Files that start in digital silence with a few clicks (crackle of the lead-in) once stopped the
// run: the covariance collapsed over the silence and the error variance went negative.
TEST(DeClickChannel, SparseClicksOverDigitalSilenceDoNotStopTheRun) {
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    const std::int64_t n = 40000, lead = 20000;
    std::vector<std::int16_t> clean(n, 0);
    const auto tone = Tone(n - lead, 87.3, 7000, 60, seed);
    std::copy(tone.begin(), tone.end(), clean.begin() + lead);
    auto x = clean;
    testing::Random random(seed);
    // Clicks 40 to 939 samples apart, 1 to 4 wide and 20 to 3020 high of either sign, ending at
    // least 200 samples before the tone.
    for (std::int64_t t = 50; t < lead - 200; t += 40 + static_cast<std::int64_t>(random.Uniform() * 900)) {
      const int width = 1 + static_cast<int>(random.Uniform() * 4);
      AddClick(x, t, width, (random.Uniform() < 0.5 ? -1 : 1) * (20 + random.Uniform() * 3000));
    }
    for (const auto& settings : {testing::DefaultSettings(), testing::PlainSettings()}) {
      const ChannelRun run = RunChannel(x, settings);
      ASSERT_EQ(run.code, DeClickChannel::kHandOver) << "seed " << seed;
      // The clicks after the warm-up go, and the signal after the silence comes back whole once
      // past its abrupt start (an outlier for a detector that has seen only silence).
      EXPECT_LT(ErrorDb(run.output, x, clean, DeClickChannel::kWarmUp + 1, lead), -10.0) << "seed " << seed;
      double signal = 0, error = 0;
      // Scoring starts 100 samples into the tone and stops before the copied final 2047 samples.
      // The error is floored at 1, so an exact output still gives a finite SNR.
      for (std::int64_t t = lead + 100; t < n - 2047; ++t) {
        signal += std::pow(clean[t], 2);
        error += std::pow(run.output[t] - clean[t], 2);
      }
      const double snr = 10 * std::log10(signal / std::max(error, 1.0));
      // The postfilter changes clean samples as well, hence the lower bar.
      EXPECT_GT(snr, settings.postfiltering > 0 ? 30.0 : 60.0) << "seed " << seed;
    }
  }
}

TEST(DeClickChannel, SpeechModeMarksPitchPulses) {
  // Voiced-speech-like material: a pulse every 150 samples, each ringing down.
  const std::int64_t n = 40000;
  std::vector<std::int16_t> x(n);
  testing::Random random(12);
  for (std::int64_t t = 0; t < n; ++t) {
    const std::int64_t k = t % 150;
    // Each pulse rings down with a 12-sample time constant at 0.4 rad per sample, over ±10 of
    // noise.
    x[t] = static_cast<std::int16_t>(6000 * std::exp(-k / 12.0) * std::cos(0.4 * k) +
                                     20 * (random.Uniform() - 0.5));
  }
  auto settings = testing::PlainSettings();
  settings.speech = true;
  const ChannelRun speech = RunChannel(x, settings);
  std::int64_t marks = 0;
  // One mark per sample, summed into a count of marked samples.
  for (const auto m : speech.speech)
    marks += m;
  EXPECT_GT(marks, 50);
  settings.speech = false;
  const ChannelRun music = RunChannel(x, settings);
  for (const auto m : music.speech)
    ASSERT_EQ(m, 0);
  EXPECT_LE(speech.interventions, music.interventions) << "the pulses are no clicks to speech mode";
}

}  // namespace
}  // namespace velt
