// The equalizer measured: band layouts and labels by rate, the flat setting's response and each band's
// gain at its centre (from impulse responses run through the engine, with and without linear phase),
// bands at +-15 dB where they should be, the clipping warning, zero-phase runs, marked blocks, 8-bit
// files, and the record of an equalized result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"
#include "toolbox/equalizer_bank.h"
#include "toolbox/equalizer_engine.h"
#include "toolbox/tests/measure.h"

namespace velt {
namespace {

using testing::Amplitude;
using testing::Db;

// The result of one run: the outcome returned by RunEqualizer, the output file's samples and the
// warnings the interface showed.
struct Equalized {
  EqualizerOutcome outcome;
  std::vector<std::int16_t> out;
  std::vector<std::string> warnings;
};

// Writes the samples as a canonical wave in a scratch folder and creates a destination in the
// source's format. It then runs the whole file through RunEqualizer and reads the output back. Any
// error reported through the interface fails the test.
Equalized Equalize(const std::vector<std::int16_t>& in, int channels, int rate, int bits,
                   const EqualizerSettings& settings) {
  testing::ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("in.wav"), channels, rate, bits, in);
  testing::ScriptedUserInterface ui;
  WaveFile source(&ui), destination(&ui);
  EXPECT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
  testing::CreateLike(destination, dir.File("out.wav"), source);
  NoProgress none;
  TemporaryFolder temporary(dir.path());
  Equalized result;
  result.outcome = RunEqualizer(settings, source, destination, none, ui, temporary);
  result.out = testing::ReadSamples(dir.File("out.wav"));
  result.warnings = ui.warnings;
  EXPECT_TRUE(ui.errors.empty());
  return result;
}

// Gain at f in dB from a one-second sine. The amplitude is measured only over the middle half,
// e.g. frames 11025 to 33075 at 44100 Hz, which leaves out the filters' settling and the end. That
// amplitude is then divided by the input amplitude.
double GainDb(const EqualizerSettings& settings, double f, int rate = 44100, double amplitude = 8000) {
  const std::int64_t frames = rate;  // one second: the 31.5 Hz band settles within the first quarter
  const Equalized e = Equalize(testing::Sine(frames, 1, f, rate, amplitude), 1, rate, 16, settings);
  return Db(Amplitude(e.out, 1, 0, f, rate, frames / 4, 3 * frames / 4) / amplitude);
}

// Default-constructed settings, which the tests treat as every slider at 0.
EqualizerSettings Flat() {
  return {};
}

// Sets one slider and leaves the rest at their defaults. The sign is inverted, so a negative value
// boosts the band and its centre gain is -value dB.
EqualizerSettings OneBand(int band, int value) {
  EqualizerSettings s;
  s.sliders[static_cast<std::size_t>(band)] = static_cast<std::int16_t>(value);
  return s;
}

TEST(Equalizer, LayoutsAndLabelsFollowTheSamplingFrequency) {
  struct Case {
    int rate;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {8000, {"22", "45", "90", "181", "362", "725", "1451", "2902"}},
      {11025, {"31.5", "63", "125", "250", "500", "1000", "2000", "4000"}},
      {16000, {"22", "45", "90", "181", "362", "725", "1451", "2902", "5804"}},
      {22050, {"31.5", "63", "125", "250", "500", "1000", "2000", "4000", "8000"}},
      {32000, {"22", "45", "90", "181", "362", "725", "1451", "2902", "5804", "11609"}},
      {44100, {"31.5", "63", "125", "250", "500", "1000", "2000", "4000", "8000", "16000"}},
      {48000, {"31", "63", "125", "250", "500", "1000", "2000", "4000", "8000", "16000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // 8000 and 11025 Hz give eight bands, 16000 and 22050 Hz nine, 32000 Hz and above ten. The
    // 8000, 16000 and 32000 Hz layouts use the scaled labels 22, 45, 90 and so on.
    ASSERT_EQ(BandCount(c.rate), static_cast<int>(c.labels.size()));
    std::vector<std::string> labels;
    for (int b = 0; b < BandCount(c.rate); ++b)
      labels.push_back(BandLabel(c.rate, b));
    EXPECT_EQ(labels, c.labels);
    // The bank built for a rate must have as many bands as BandCount reports.
    EXPECT_EQ(CEqualizerBank(c.rate, ChannelSelector::Mono).Bands(), BandCount(c.rate));
  }
  // 0.17782794 is 10^(-15/20), so slider 15 cuts by 15 dB and -15 boosts by the same. With the
  // linear-phase flag the gain is the square root, applied in each of two passes.
  EXPECT_FLOAT_EQ(SliderGain(15, false), 0.17782794f);
  EXPECT_FLOAT_EQ(SliderGain(-15, false), 1.0f / 0.17782794f);
  EXPECT_FLOAT_EQ(SliderGain(6, true), std::sqrt(SliderGain(6, false)));
}

// The response of the run at frequency f from its impulse response: the engine's output for an impulse
// of the given height in the middle of a 65536-frame file, as a DFT at f (independent of the code
// under test), in dB.
class ImpulseResponse {
 public:
  // A 65536-frame file leaves about 32768 frames either side of the impulse for the response's
  // tails to die away before the ends.
  static constexpr std::int64_t kFrames = 65536;
  static constexpr std::int64_t kAt = kFrames / 2;

  // Runs an impulse of the given height through the equalizer and scales the output by 1 / height,
  // so response_ holds the impulse response at unit height.
  ImpulseResponse(const EqualizerSettings& settings, int rate, double height = 16000) : rate_(rate) {
    std::vector<std::int16_t> impulse(static_cast<std::size_t>(kFrames), 0);
    impulse[static_cast<std::size_t>(kAt)] = static_cast<std::int16_t>(height);
    const Equalized e = Equalize(impulse, 1, rate, 16, settings);
    response_.resize(e.out.size());
    for (std::size_t i = 0; i < e.out.size(); ++i)
      response_[i] = e.out[i] / height;
  }
  double GainDb(double f) const {
    std::complex<double> sum = 0.0;
    // The DFT phasor for each sample is built by repeated multiplication by turn. w is recomputed
    // exactly every 4096 samples so that rounding in the products cannot build up over 65536
    // steps.
    const std::complex<double> turn = std::polar(1.0, -kTwoPi * f / rate_);
    std::complex<double> w = 1.0;
    for (std::int64_t i = 0; i < kFrames; ++i, w *= turn) {
      if (i % 4096 == 0) w = std::polar(1.0, -kTwoPi * f * static_cast<double>(i) / rate_);
      sum += response_[static_cast<std::size_t>(i)] * w;
    }
    // The impulse sitting at kAt only adds a phase to the sum, so its magnitude is the gain at f:
    // 0 dB for a response that passes the impulse unchanged.
    return Db(std::abs(sum));
  }

 private:
  int rate_;
  std::vector<double> response_;
};

// 20 Hz .. 20 kHz in twelfth octaves.
std::vector<double> AudibleFrequencies() {
  // Starting at 20 Hz and multiplying by 2^(1/12) gives about 120 frequencies up to 20 kHz.
  std::vector<double> f;
  for (double x = 20; x <= 20000; x *= std::pow(2.0, 1.0 / 12))
    f.push_back(x);
  return f;
}

TEST(Equalizer, FlatSettingIsFlatAndEachBandHasItsGainAtItsCentre) {
  // Above 44.1 kHz the bands keep their frequencies: the archive rates equalize as CD audio does.
  for (int rate : {44100, 48000, 88200, 96000, 192000}) {
    for (bool linear : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + (linear ? " linear phase" : ""));
      EqualizerSettings flat;
      flat.linearPhase = linear;
      // The flat run must stay within 0.5 dB of 0 at every audible frequency, for each rate and
      // both with and without linear phase.
      const ImpulseResponse response(flat, rate);
      double worst = 0;
      for (double f : AudibleFrequencies())
        worst = std::max(worst, std::abs(response.GainDb(f)));
      EXPECT_LT(worst, 0.5);
      for (int band = 0; band < BandCount(rate); ++band) {
        // Band centres come from the nominal list for every rate here, including 88200 to 192000
        // Hz.
        const double centre = kNominalBandFrequencies[static_cast<std::size_t>(band)];
        SCOPED_TRACE(centre);
        for (int value : {-12, 12}) {
          EqualizerSettings one = OneBand(band, value);
          one.linearPhase = linear;
          // −v dB at the centre, within 1 dB (measured on a sine: the impulse response's long tails
          // in the lowest bands lie within a few steps of zero, where the output's truncation shows).
          EXPECT_NEAR(GainDb(one, centre, rate, 4000), -value, 1.0) << value;
        }
      }
    }
  }
}

// The frequencies of another layout scale with c, and the lowest band (a shelf) covers all below it.
TEST(Equalizer, OtherRatesAreFlatAndTheEdgeBandsCoverTheirEnds) {
  for (int rate : {8000, 22050, 32000}) {
    SCOPED_TRACE(rate);
    // c scales the nominal frequencies to this rate's layout. The flat check runs from 20c up to
    // 45% of the rate in steps of a factor of 1.2.
    const double c = FrequencyScale(rate);
    const int top = BandCount(rate) - 1;
    EqualizerSettings settings;
    const ImpulseResponse flat(settings, rate);
    for (double f = 20 * c; f < 0.45 * rate; f *= 1.2)
      EXPECT_NEAR(flat.GainDb(f), 0.0, 0.5) << f;
    EXPECT_NEAR(GainDb(OneBand(0, -12), c * 31.5, rate, 4000), 12.0, 1.0);
    // At c × 15 Hz, below the lowest centre, the boost is still the full 12 dB; at c × 500 Hz it
    // is gone.
    EXPECT_NEAR(GainDb(OneBand(0, -12), c * 15, rate, 4000), 12.0, 0.3);
    EXPECT_NEAR(GainDb(OneBand(0, -12), c * 500, rate, 4000), 0.0, 0.2);
    const double f = c * kNominalBandFrequencies[static_cast<std::size_t>(top)];
    EXPECT_NEAR(GainDb(OneBand(top, -12), f, rate, 4000), 12.0, 1.0);
    // Three octaves below the top band's centre, that band's boost has no effect.
    EXPECT_NEAR(GainDb(OneBand(top, -12), f / 8, rate, 4000), 0.0, 0.2);
  }
}

TEST(Equalizer, BandsSideBySideComputeExactlyWhatTheBandsDoOneAfterAnother) {
  // The run takes every band in one pass; the plain statement runs them one by one through the
  // float accumulator. Both must give the same samples, for every layout and in both directions.
  for (int rate : {11025, 22050, 44100}) {
    for (Direction direction : {Direction::Forward, Direction::Backward}) {
      SCOPED_TRACE(std::to_string(rate) + (direction == Direction::Forward ? " forward" : " backward"));
      const std::int64_t frames = 6000;
      const auto in = testing::Noise(2 * frames, static_cast<std::uint32_t>(rate), 20000);
      // Slider values 7, 4, 1 and so on down to -20 give every band a different gain, ranging from
      // a cut to a large boost.
      std::array<float, kMaxBands> gains{};
      for (int b = 0; b < kMaxBands; ++b)
        gains[static_cast<std::size_t>(b)] = SliderGain(7 - 3 * b, false);
      // The input is interleaved stereo of frames pairs. The Left and Right banks each take one
      // channel, so each pair of banks fills both channels of one output buffer.
      CEqualizerBank left(rate, ChannelSelector::Left), right(rate, ChannelSelector::Right);
      CEqualizerBank leftRef(rate, ChannelSelector::Left), rightRef(rate, ChannelSelector::Right);
      for (CEqualizerBank* bank : {&left, &right, &leftRef, &rightRef})
        bank->SetGains(gains);
      std::vector<std::int16_t> fast(in.size()), plain(in.size());
      std::vector<double> accumulator(in.size());
      // Two calls each, so the histories carry over a block boundary.
      for (std::int64_t half : {std::int64_t{0}, frames / 2}) {
        // In the backward direction the later half is processed first (at frames/2, then at 0), so
        // the history still carries across the boundary in processing order.
        const std::int64_t at = direction == Direction::Forward ? half : frames / 2 - half;
        // ProcessPair runs both channel banks in one pass over frames/2 frames.
        CEqualizerBank::ProcessPair(left, right, in.data() + 2 * at, fast.data() + 2 * at, frames / 2,
                                    direction);
        // The reference runs the same span through the accumulator, one channel per call, into the
        // same interleaved buffer.
        leftRef.ProcessBandByBand(in.data() + 2 * at, plain.data() + 2 * at, frames / 2, accumulator.data(),
                                  direction);
        rightRef.ProcessBandByBand(in.data() + 2 * at, plain.data() + 2 * at, frames / 2, accumulator.data(),
                                   direction);
      }
      // Equality is exact, sample for sample, with no tolerance.
      EXPECT_EQ(fast, plain);
      CEqualizerBank mono(rate, ChannelSelector::Mono), monoRef(rate, ChannelSelector::Mono);
      mono.SetGains(gains);
      monoRef.SetGains(gains);
      std::vector<std::int16_t> monoFast(in.size()), monoPlain(in.size());
      // Mono treats all 2 * frames interleaved samples as one channel in a single call.
      mono.Process(in.data(), monoFast.data(), 2 * frames, direction);
      monoRef.ProcessBandByBand(in.data(), monoPlain.data(), 2 * frames, accumulator.data(), direction);
      EXPECT_EQ(monoFast, monoPlain);
    }
  }
}

TEST(Equalizer, EachSliderBoostsOrCutsItsOwnBandBy15dB) {
  const int rate = 44100;
  for (int band : {1, 3, 5, 7, 8}) {
    const double f = kNominalBandFrequencies[static_cast<std::size_t>(band)];
    SCOPED_TRACE(f);
    const double flat = GainDb(Flat(), f);
    // Boosts are measured on a sine of amplitude 2000. A 15 dB boost takes it to about 11250, well
    // below 32767, so no clipping skews the result.
    const double boosted = GainDb(OneBand(band, -15), f, rate, 2000) - flat;
    const double cut = GainDb(OneBand(band, 15), f) - flat;
    EXPECT_GT(boosted, 12.0);
    EXPECT_LT(boosted, 15.5);
    // A cut only needs to reach 8 dB down, a looser bound than the boost's.
    EXPECT_LT(cut, -8.0);
    // Three octaves away the band has no say.
    const double far = band < 5 ? f * 8 : f / 8;
    EXPECT_NEAR(GainDb(OneBand(band, -15), far, rate, 2000), GainDb(Flat(), far, rate, 2000), 1.0);
  }
  // The lowest and the highest band.
  EXPECT_GT(GainDb(OneBand(0, -15), 31.5, rate, 2000) - GainDb(Flat(), 31.5), 12.0);
  EXPECT_GT(GainDb(OneBand(9, -15), 16000, rate, 2000) - GainDb(Flat(), 16000), 12.0);
}

TEST(Equalizer, ClippingIsKeptAndWarnedAboutOnce) {
  const std::string warning =
      "Warning!\nThe output signal was clipped during equalization which might have caused audible "
      "distortions. "
      "Check out the results and if necessary repeat equalization with reduced gains.";
  // A sine of amplitude 20000 boosted by 15 dB would reach about 112000, far beyond 32767.
  const auto loud = testing::Sine(20000, 2, 1000, 44100, 20000);
  const Equalized clipped = Equalize(loud, 2, 44100, 16, OneBand(5, -15));
  // Clipping does not stop the run: it completes, the outcome marks the clipping and the warning
  // appears once for the whole file.
  EXPECT_EQ(clipped.outcome.status, RunStatus::Done);
  EXPECT_TRUE(clipped.outcome.clipped);
  EXPECT_EQ(clipped.warnings, std::vector<std::string>{warning});
  // More than ten samples held at 32767 show that clipped values are saturated and kept in the
  // output.
  EXPECT_GT(std::count(clipped.out.begin(), clipped.out.end(), 32767), 10);

  // A sine of amplitude 2000 boosted by 15 dB peaks near 11250 and must neither clip nor warn.
  const Equalized quiet = Equalize(testing::Sine(20000, 2, 1000, 44100, 2000), 2, 44100, 16, OneBand(5, -15));
  EXPECT_FALSE(quiet.outcome.clipped);
  EXPECT_TRUE(quiet.warnings.empty());

  // 8-bit: reaching the byte 255 counts.
  const Equalized eight = Equalize(testing::Sine(20000, 1, 1000, 22050, 20000), 1, 22050, 8, OneBand(5, -15));
  // The 8-bit file at 22050 Hz clips too and likewise gets exactly one warning.
  EXPECT_TRUE(eight.outcome.clipped);
  EXPECT_EQ(eight.warnings.size(), 1u);
}

TEST(Equalizer, EightBitFilesPassTheFlatSettingAtTheirLevel) {
  const auto in = testing::Sine(11025, 1, 500, 11025, 16000);
  const Equalized e = Equalize(in, 1, 11025, 8, Flat());
  ASSERT_EQ(e.out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(e.out[i] % 256, 0);  // still 8-bit values
    // Each output sample differs from the input by less than one 8-bit step of 256.
    ASSERT_LT(std::abs(e.out[i] - in[i]), 256) << i;
  }
  // Frames 2756 to 8268 are the middle half of the 11025-frame sine, and the level there must be
  // within 0.1 dB.
  EXPECT_NEAR(Db(Amplitude(e.out, 1, 0, 500, 11025, 2756, 8268) / 16000), 0.0, 0.1);
  // A band boosted by 6 dB raises an 8-bit file by 6 dB at its centre too.
  const auto quiet = testing::Sine(11025, 1, 500, 11025, 4000);
  // Band 4 is the 500 Hz band at 11025 Hz. The amplitude of 4000 leaves room for a 6 dB boost to
  // about 8000.
  const Equalized boosted = Equalize(quiet, 1, 11025, 8, OneBand(4, -6));
  const Equalized level = Equalize(quiet, 1, 11025, 8, Flat());
  // Comparing against the flat run cancels any level offset from the 8-bit conversion.
  EXPECT_NEAR(Db(Amplitude(boosted.out, 1, 0, 500, 11025, 2756, 8268) /
                 Amplitude(level.out, 1, 0, 500, 11025, 2756, 8268)),
              6.0, 0.3);
}

TEST(Equalizer, LinearPhaseIsSymmetricAndSquaresTheBandGains) {
  std::vector<std::int16_t> impulse(20000, 0);
  // An impulse of 30000 in the middle of 20000 frames leaves 10000 frames on either side.
  impulse[10000] = 30000;
  EqualizerSettings linear = OneBand(4, -6);
  linear.linearPhase = true;
  const Equalized e = Equalize(impulse, 1, 44100, 16, linear);
  // A linear-phase response is symmetric about the impulse: the samples k before and k after may
  // differ by at most 2 steps for k up to 7999.
  for (int k = 1; k < 8000; ++k)
    ASSERT_LE(std::abs(e.out[10000 + k] - e.out[10000 - k]), 2) << k;
  // Two passes with √g: the band gets the same gain in dB as without linear phase.
  EqualizerSettings once = OneBand(4, -6);
  // √g applied twice gives the same dB gain as g applied once, 6 dB at 500 Hz.
  EXPECT_NEAR(GainDb(linear, 500), GainDb(once, 500), 0.1);
  EXPECT_NEAR(GainDb(linear, 500), 6.0, 0.2);
}

TEST(Equalizer, AMarkedBlockIsEqualizedWithWarmUpAndNothingElseChanges) {
  // The block runs from frame 9000 up to, but not including, frame 17000.
  const std::int64_t frames = 30000, s = 9000, e = 17000;
  const auto in = testing::Noise(frames, 4, 6000);
  for (bool linear : {false, true}) {
    SCOPED_TRACE(linear);
    EqualizerSettings settings = OneBand(2, -8);
    // Band 7 is cut by 10 as well, so two bands act on the block.
    settings.sliders[7] = 10;
    settings.linearPhase = linear;
    testing::ScratchDir dir;
    testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, in);
    // The destination starts as a copy of the input, so anything outside the block must still hold
    // those input samples.
    testing::WriteCanonicalWave(dir.File("out.wav"), 1, 44100, 16, in);
    testing::ScriptedUserInterface ui;
    WaveFile source(&ui), destination(&ui), stretch(&ui);
    ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
    // Opened for reading and writing, the destination is changed in place between s and e.
    ASSERT_TRUE(destination.Open(dir.File("out.wav"), kOpenReadWrite));
    NoProgress none;
    TemporaryFolder temporary(dir.path());
    ASSERT_EQ(RunEqualizerBlock(settings, source, destination, s, e, none, ui, temporary).status,
              RunStatus::Done);
    destination.FlushHeader();
    destination.Close();
    // The reference: the stretch with its warm-up equalized alone.
    testing::CreateLike(stretch, dir.File("stretch.wav"), source);
    // The reference stretch starts 256 frames before s as warm-up. With linear phase it also runs
    // 256 frames past e, giving the second pass the same warm-up from the far end.
    const std::int64_t to = linear ? e + 256 : e;
    ASSERT_EQ(RunEqualizerStretch(settings, source, stretch, s - 256, to, none, ui, temporary).status,
              RunStatus::Done);
    stretch.FlushHeader();
    stretch.Close();
    const auto out = testing::ReadSamples(dir.File("out.wav"));
    const auto reference = testing::ReadSamples(dir.File("stretch.wav"));
    for (std::int64_t i = 0; i < frames; ++i) {
      // The stretch's output begins at frame s - 256, so frame i of the block is reference sample
      // i - (s - 256). Outside [s, e) the input must be unchanged.
      const std::int16_t expected = i >= s && i < e ? reference[static_cast<std::size_t>(i - (s - 256))]
                                                    : in[static_cast<std::size_t>(i)];
      ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << i;
    }
  }
}

TEST(EqualizerRecord, GoldenBytesAndParameterText) {
  EqualizerSettings settings;
  settings.sliders = {0, 3, -3, 15, -15, 0, 0, 0, 0, 2};
  settings.linearPhase = true;
  const EqualizerRecord record = EqualizerRecord::Of(settings, 48000);
  std::array<std::uint8_t, EqualizerRecord::kSize> bytes{};
  record.Encode(bytes);
  // The record is 24 bytes, each word little-endian. It holds the band count 10 at 48000 Hz, then
  // the ten sliders as signed 16-bit values (3 as 03 00, -3 as FD FF), then 1 for linear phase on.
  const std::array<std::uint8_t, 24> golden = {0x0A, 0x00, 0x00, 0x00, 0x03, 0x00, 0xFD, 0xFF,
                                               0x0F, 0x00, 0xF1, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
  EXPECT_EQ(bytes, golden);
  EqualizerRecord back;
  ASSERT_TRUE(EqualizerRecord::Decode(bytes, back));
  EXPECT_EQ(back, record);
  // The text negates each slider into its gain in dB, so slider 3 reads -3 dB, and it ends with
  // the linear-phase line.
  EXPECT_EQ(
      EqualizerParameterText(record),
      "10 band equalization.\r\nGain values:  0, -3, 3, -15, 15, 0, 0, 0, 0, -2 dB.\r\nLinear phase on.");

  settings.linearPhase = false;
  // At 8000 Hz the record holds eight bands, so the text lists only the first eight sliders. There
  // is no linear-phase line when it is off.
  const EqualizerRecord eight = EqualizerRecord::Of(settings, 8000);
  EXPECT_EQ(eight.bandCount, 8);
  EXPECT_EQ(EqualizerParameterText(eight),
            "8 band equalization.\r\nGain values:  0, -3, 3, -15, 15, 0, 0, 0 dB.");

  // The descriptor writes the same 24 bytes at the start of a ParameterRecord and reads them back
  // into an equal record named Equalizer.
  EqualizerDescriptor descriptor(record);
  ParameterRecord field{};
  descriptor.WriteRecord(field);
  EXPECT_TRUE(std::equal(golden.begin(), golden.end(), field.begin()));
  EqualizerDescriptor read;
  ASSERT_TRUE(read.ReadRecord(field));
  EXPECT_EQ(read.Record(), record);
  EXPECT_EQ(read.Name(), "Equalizer");
}

}  // namespace
}  // namespace velt
