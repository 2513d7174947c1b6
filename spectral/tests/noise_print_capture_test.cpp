// Taking a NoisePrint: the models of a real noise block, the validity rules and their messages, the
// audition sample and the compatibility rule.
#include "spectral/noise_print_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/progress.h"
#include "core/wave_file.h"
#include "spectral/current_noise_print.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// Every wave in these tests is written at this rate, so 3 * kRate frames is three seconds.
constexpr int kRate = 8000;

class NoisePrintCapture : public ::testing::Test {
 protected:
  // The wave is written into the fixture's scratch directory at kRate, with the samples
  // interleaved when there are two channels, and its path is returned.
  std::string Wave(const std::string& name, int channels, int bits,
                   const std::vector<std::int16_t>& samples) {
    const std::string path = dir_.File(name);
    testing::WriteCanonicalWave(path, channels, kRate, bits, samples);
    return path;
  }
  // The file is opened with the fixture's user interface, so open errors also land in ui_.errors.
  // The capture runs with a progress that never stops, writes into current_, and keeps its
  // audition sample in the scratch directory.
  RunStatus Take(const std::string& path, std::int64_t mark1, std::int64_t mark2) {
    WaveFile file(&ui_);
    EXPECT_TRUE(file.Open(path, kOpenRead));
    NoProgress progress;
    return TakeNoisePrint(&file, mark1, mark2, current_, dir_.path(), progress, ui_);
  }
  // A NoisePrint that a failed Take must leave alone.
  void SetSomeCurrent() {
    NoisePrintRecord record;
    record.name = "kept";
    current_.Set(record, 3);
  }

  testing::ScratchDir dir_;
  testing::ScriptedUserInterface ui_;
  CurrentNoisePrint current_;
};

// This one message is shared by every block that is refused after the analysis.
constexpr const char* kNotAppropriate =
    "The block you selected is not appropriate (frequency analysis of its\ncontents reveals no noise reduction "
    "would be achieved). Select a new block and run NoisePrint again.";

// The marks are passed in reverse order and stored sorted: blockFirst is 1000 and blockLast is
// 16000. A fresh capture is named "Anonymous" and has no library index (-1).
TEST_F(NoisePrintCapture, ModelsWhiteNoiseInEveryFrameSize) {
  const int amplitude = 3000;
  const std::string path = Wave("noise.wav", 1, 16, testing::Noise(3 * kRate, 1, amplitude));
  ASSERT_EQ(Take(path, 2 * kRate, 1000), RunStatus::Done);
  EXPECT_TRUE(ui_.errors.empty());
  ASSERT_TRUE(current_.HasNoisePrint());
  const NoisePrintRecord& r = current_.Record();
  EXPECT_EQ(current_.Name(), "Anonymous");
  EXPECT_EQ(current_.SelectedIndex(), -1);
  EXPECT_EQ(r.blockFirst, 1000);
  EXPECT_EQ(r.blockLast, 2 * kRate);
  EXPECT_EQ(r.mono, 1);
  EXPECT_EQ(r.samplesPerSec, kRate);
  EXPECT_EQ(r.bitsPerSample, 16);
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.sourcePath, path);
  EXPECT_EQ(r.models[1], r.models[0]) << "a mono source's second set is a copy of the first";
  // Uniform noise has the variance A^2 / 3; a white model predicts nothing, so that is its power. The
  // 128-sample frame, analysed at 256, stores half of it.
  const double variance = amplitude * amplitude / 3.0;
  for (int g = 1; g < kFrameSizeCount; ++g) {
    const NoiseModel& model = current_.NoiseModels(0, g);
    EXPECT_TRUE(model.IsValid());
    EXPECT_NEAR(model.power, variance, 0.1 * variance) << g;
    for (int i = 0; i < kNoiseModelOrder; ++i)
      EXPECT_LT(std::fabs(model.polynomial[static_cast<std::size_t>(i)]), 0.2f) << g;
    // Entries 20 and 21 must be exactly zero, not merely small, in every frame size checked.
    EXPECT_EQ(model.polynomial[20], 0.0f);
    EXPECT_EQ(model.polynomial[21], 0.0f);
  }
  // With amplitude 3000 the variance is 3e6, so size 0's power must equal half of size 1's to
  // within 3000.
  EXPECT_NEAR(current_.NoiseModels(0, 0).power, current_.NoiseModels(0, 1).power / 2, 1e-3 * variance);
}

TEST_F(NoisePrintCapture, ModelsColouredNoiseAsItsFilter) {
  // x(t) = e(t) + 0.9 x(t-1): A(z) = 1 - 0.9 z^-1, a low-frequency colour the model must find.
  std::vector<std::int16_t> samples = testing::Noise(3 * kRate, 2, 1000);
  double previous = 0;
  for (auto& s : samples) {
    // The recursion runs in double and only each output is rounded, so rounding errors do not feed
    // back into the filter.
    previous = s + 0.9 * previous;
    s = static_cast<std::int16_t>(std::lround(previous));
  }
  ASSERT_EQ(Take(Wave("brown.wav", 1, 16, samples), 0, 3 * kRate - 1), RunStatus::Done);
  const NoiseModel& model = current_.NoiseModels(0, 4);
  // The band split removes the lowest frequencies first, so a1 lands near, not at, -0.9.
  EXPECT_LT(model.polynomial[0], -0.5f);
}

TEST_F(NoisePrintCapture, ABlockOfExactly2048SamplesIsEnoughAnd2047IsNot) {
  const std::string path = Wave("short.wav", 1, 16, testing::Noise(3000, 3, 2000));
  SetSomeCurrent();
  // The marks are inclusive, so 100..2146 holds 2047 samples and 2147..100 (reversed) holds 2048.
  // A block refused for its size leaves the current NoisePrint untouched.
  EXPECT_EQ(Take(path, 100, 100 + 2046), RunStatus::Failed);
  EXPECT_EQ(ui_.errors, std::vector<std::string>{
                            "The selected block is too small - it should contain at least 2048 samples."});
  EXPECT_EQ(current_.Name(), "kept") << "a refused block leaves the current NoisePrint";
  EXPECT_EQ(Take(path, 100 + 2047, 100), RunStatus::Done);
  EXPECT_EQ(current_.Name(), "Anonymous");
  // 2048 samples at 8000 Hz last 0.256 s.
  EXPECT_EQ(current_.Record().hasSample, 0) << "less than half a second: no audition sample";
}

// Three blocks are refused with the same message: digital silence, a loud pure tone, and stereo
// noise with a silent right channel. The last case shows that one empty channel is enough to
// refuse the whole block.
TEST_F(NoisePrintCapture, RefusesBlocksThatHoldNoNoiseToModel) {
  struct Case {
    const char* name;
    int channels;
    std::vector<std::int16_t> samples;
  };
  std::vector<std::int16_t> silentRight = testing::Noise(2 * 4096, 4, 2000);
  // In interleaved stereo the odd indices are the right channel.
  for (std::size_t i = 1; i < silentRight.size(); i += 2)
    silentRight[i] = 0;
  const std::vector<Case> cases = {
      {"silence", 1, std::vector<std::int16_t>(4096, 0)},
      {"tone", 1, testing::Sine(4096, 1, 1000, kRate, 20000)},
      {"silent right channel", 2, silentRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.errors.clear();
    SetSomeCurrent();
    EXPECT_EQ(Take(Wave("block.wav", c.channels, 16, c.samples), 0, 4095), RunStatus::Failed);
    EXPECT_EQ(ui_.errors, std::vector<std::string>{kNotAppropriate});
    EXPECT_FALSE(current_.HasNoisePrint()) << "a capture that started and failed leaves no NoisePrint";
  }
}

// Each of the three refusals comes before any capture starts, so "kept" survives: a null file, a
// negative mark, and two equal marks.
TEST_F(NoisePrintCapture, NeedsMarksAndASoundfile) {
  NoProgress progress;
  SetSomeCurrent();
  EXPECT_EQ(TakeNoisePrint(nullptr, 0, 5000, current_, dir_.path(), progress, ui_), RunStatus::Failed);
  WaveFile file(&ui_);
  ASSERT_TRUE(file.Open(Wave("n.wav", 1, 16, testing::Noise(5000, 5, 100)), kOpenRead));
  EXPECT_EQ(TakeNoisePrint(&file, -1, 4000, current_, dir_.path(), progress, ui_), RunStatus::Failed);
  EXPECT_EQ(TakeNoisePrint(&file, 3000, 3000, current_, dir_.path(), progress, ui_), RunStatus::Failed);
  EXPECT_EQ(ui_.errors, (std::vector<std::string>{"Choose the parent window for this function !",
                                                  "Mark the block before processing !",
                                                  "Mark the block before processing !"}));
  EXPECT_EQ(current_.Name(), "kept");
}

TEST_F(NoisePrintCapture, ABreakLeavesNoNoisePrint) {
  WaveFile file(&ui_);
  ASSERT_TRUE(file.Open(Wave("n.wav", 1, 16, testing::Noise(5 * kRate, 6, 1000)), kOpenRead));
  int reports = 0;
  // The callback stops the run on its third report, and every fraction it sees must lie in 0..1.
  ProgressFunction progress([&](double fraction) {
    EXPECT_GE(fraction, 0.0);
    EXPECT_LE(fraction, 1.0);
    return ++reports == 3 ? Flow::Stop : Flow::Continue;
  });
  SetSomeCurrent();
  // A stopped run returns BrokenOff, drops the "kept" NoisePrint and shows no error.
  EXPECT_EQ(TakeNoisePrint(&file, 0, 5 * kRate - 1, current_, dir_.path(), progress, ui_),
            RunStatus::BrokenOff);
  EXPECT_FALSE(current_.HasNoisePrint());
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(NoisePrintCapture, WritesHalfASecondOfTheBlockAsAuditionSampleZero) {
  for (int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    std::vector<std::int16_t> samples = testing::Noise(2 * 3 * kRate, 7, 8000);
    if (bits == 8) {
      for (auto& s : samples)
        s = static_cast<std::int16_t>(s / 256 * 256);
    }
    const std::string path = Wave("stereo.wav", 2, bits, samples);
    // The block spans kRate + 1 frames, more than half a second, so an audition sample is written.
    ASSERT_EQ(Take(path, 1234, 1234 + kRate), RunStatus::Done);
    ASSERT_EQ(current_.Record().hasSample, 1);
    EXPECT_EQ(current_.Record().mono, 0);
    EXPECT_EQ(current_.Record().bitsPerSample, bits);
    const std::vector<std::uint8_t> sample = testing::ReadBytes(AuditionSamplePath(dir_.path(), 0));
    const std::vector<std::uint8_t> source = testing::ReadBytes(path);
    // A frame is 2 channels times bits / 8 bytes: 4 at 16 bits and 2 at 8 bits. Half a second is
    // 4000 frames, so the sample holds 16000 or 8000 data bytes after a 44-byte header.
    const std::size_t frameBytes = static_cast<std::size_t>(2 * bits / 8);
    const std::size_t bytes = frameBytes * kRate / 2;
    ASSERT_EQ(sample.size(), 44 + bytes);
    // The source data is taken to start at byte 44, as in the canonical waves written here. Frame
    // 1234 therefore begins 1234 * frameBytes bytes later.
    EXPECT_TRUE(std::equal(sample.begin() + 44, sample.end(),
                           source.begin() + 44 + static_cast<std::ptrdiff_t>(1234 * frameBytes)))
        << "the sample holds the block's first half second, byte for byte";
    WaveFile check;
    ASSERT_TRUE(check.Open(AuditionSamplePath(dir_.path(), 0), kOpenRead));
    EXPECT_EQ(check.GetLength(), kRate / 2);
    EXPECT_EQ(check.Header().channels, 2);
    EXPECT_EQ(check.Header().bitsPerSample, bits);
  }
}

TEST_F(NoisePrintCapture, EightBitNoiseIsModelledInUnitsOfTheByte) {
  // Bytes 128 +- 20: the model's power is that of the byte values, not of their 16-bit image.
  std::vector<std::int16_t> samples = testing::Noise(3 * kRate, 8, 20);
  for (auto& s : samples)
    s = static_cast<std::int16_t>(s * 256);
  ASSERT_EQ(Take(Wave("eight.wav", 1, 8, samples), 0, 3 * kRate - 1), RunStatus::Done);
  // With A = 20 there are 41 equally likely values, and (41 * 41 - 1) / 12 = 140.
  const double variance = (41.0 * 41.0 - 1) / 12.0;  // uniform on -20..20
  EXPECT_NEAR(current_.NoiseModels(0, 2).power, variance, 0.15 * variance);
}

// Only the rate and bits must match; the channel counts may differ. With no NoisePrint nothing is
// compatible, and the name reads "none".
TEST(CurrentNoisePrint, IsCompatibleWithTheSameRateAndResolutionWhateverTheChannels) {
  CurrentNoisePrint current;
  EXPECT_FALSE(current.IsCompatible(WaveHeader::Pcm(2, 44100, 16)));
  EXPECT_EQ(current.Name(), "none");
  NoisePrintRecord record;
  record.samplesPerSec = 44100;
  record.bitsPerSample = 16;
  record.channels = 2;
  current.Set(record, -1);
  EXPECT_TRUE(current.IsCompatible(WaveHeader::Pcm(2, 44100, 16)));
  EXPECT_TRUE(current.IsCompatible(WaveHeader::Pcm(1, 44100, 16)));
  EXPECT_FALSE(current.IsCompatible(WaveHeader::Pcm(2, 22050, 16)));
  EXPECT_FALSE(current.IsCompatible(WaveHeader::Pcm(2, 44100, 8)));
}

}  // namespace
}  // namespace velt
