// DeClick and DeDurev on 24-bit and float sources: the result keeps the source's format, and its
// samples are those of the 16-bit run of the same material but for the 16-bit run's rounding.
//
// The material is 16-bit values written in both widths, so both runs see the same numbers and take
// the same decisions. The 16-bit run rounds every value the engine computes to the nearest whole
// sample (at most 0.5 away); the 24-bit file rounds it to 1/256 of a sample (at most 1/512 away) and
// the float file keeps it. So no sample may differ by more than 0.5 + 1/512, and a wide result that
// was rounded to whole samples is caught by the fraction it lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/sample_format.h"
#include "core/wave_file.h"
#include "restore/declick_engine.h"
#include "restore/declick_texts.h"
#include "restore/dedurev.h"
#include "restore/restoration_tools.h"
#include "restore/tests/click_fixture.h"
#include "soundtree/tool_descriptor.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"
#include "testsupport/soundfiles.h"

namespace velt {
namespace {

using testing::ScratchDir;

constexpr double kTolerance = 0.5 + 1.0 / 512.0;

struct WideCase {
  const char* name;
  SampleFormat format;
  int rate;
};

const WideCase kWideCases[] = {{"24-bit 96 kHz", SampleFormat::Pcm24, 96000},
                               {"float 48 kHz", SampleFormat::Float32, 48000}};

std::vector<std::uint8_t> ReadDetection(const std::string& path) {
  DetectionFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()));
  EXPECT_EQ(file.Read(bytes.data(), file.GetLength()), file.GetLength());
  return bytes;
}

// The wide result against the 16-bit one: the source's format, the same length, every sample within
// the tolerance, and some samples carrying a fraction the 16-bit run rounded away.
// raw: the files are headerless, of these channels; their sizes tell the width.
void ExpectMatchesNarrowRun(const std::string& narrowPath, const std::string& widePath, const WideCase& c,
                            int rawChannels = 0) {
  SCOPED_TRACE(widePath);
  WaveHeader narrowHeader;
  WaveHeader wideHeader;
  const WaveHeader narrowRaw = HeaderOf(SampleFormat::Pcm16, rawChannels, c.rate);
  const WaveHeader wideRaw = HeaderOf(c.format, rawChannels, c.rate);
  const auto narrow = testing::ReadWaveSamples(narrowPath, &narrowHeader, rawChannels ? &narrowRaw : nullptr);
  const auto wide = testing::ReadWaveSamples(widePath, &wideHeader, rawChannels ? &wideRaw : nullptr);
  if (rawChannels) {
    EXPECT_EQ(testing::FileSize(widePath) / BytesPerSample(c.format),
              testing::FileSize(narrowPath) / BytesPerSample(SampleFormat::Pcm16));
  }
  EXPECT_EQ(FormatOf(narrowHeader), SampleFormat::Pcm16);
  EXPECT_EQ(FormatOf(wideHeader), c.format);
  EXPECT_EQ(wideHeader.samplesPerSec, c.rate);
  EXPECT_EQ(wideHeader.channels, narrowHeader.channels);
  ASSERT_EQ(wide.size(), narrow.size());
  double worst = 0;
  std::size_t fractional = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const double d = std::abs(static_cast<double>(wide[i]) - narrow[i]);
    if (d > worst) worst = d;
    if (std::abs(wide[i] - std::nearbyint(wide[i])) > 1.0 / 256.0) ++fractional;
  }
  EXPECT_LE(worst, kTolerance);
  EXPECT_GT(fractional, 0u) << "the wide result was rounded to whole 16-bit samples";
}

// Two click fixtures at the case's rate, as the interleaved stereo values both widths are written from.
std::vector<float> StereoClicks(int rate) {
  testing::ClickFixtureOptions o;
  o.seconds = 2.0;
  o.rate = rate;
  o.maxWidth = 30;
  o.seed = 7;
  const auto left = testing::MakeClickFixture(o).degraded;
  o.seed = 8;
  o.material = testing::Material::Harmonics;
  const auto right = testing::MakeClickFixture(o).degraded;
  std::vector<float> out(left.size() * 2);
  for (std::size_t i = 0; i < left.size(); ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

TEST(WideSamples, DeClickWritesTheSourcesFormatWithinTheSixteenBitRunsRounding) {
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto material = StereoClicks(c.rate);
    const auto frames = static_cast<std::int64_t>(material.size() / 2);
    RestorationParameters p;
    p.threshold = 3.5f;
    p.postfiltering = 0.4f;  // the postfilter's output and the extra output's unfiltered one
    p.extraOutput = 1;
    p.writeDetection = 1;
    for (const char* width : {"narrow", "wide"}) {
      const bool wide = width[0] == 'w';
      const std::string prefix = dir.File(width);
      ASSERT_TRUE(testing::WriteWaveSamples(
          prefix + ".wav", HeaderOf(wide ? c.format : SampleFormat::Pcm16, 2, c.rate), material));
      testing::ScriptedUserInterface ui;
      DeClickEngine engine(ui, 2);
      RunResult result;
      const RestorationFiles files{prefix + ".wav", prefix + "-out.wav", prefix + ".det",
                                   prefix + "-extra.wav"};
      ASSERT_EQ(engine.Run(p, result, files, nullptr), kEngineDone)
          << (ui.errors.empty() ? "" : ui.errors[0]);
      EXPECT_GT(engine.Interventions(), 0);
    }
    ExpectMatchesNarrowRun(dir.File("narrow-out.wav"), dir.File("wide-out.wav"), c);
    ExpectMatchesNarrowRun(dir.File("narrow-extra.wav"), dir.File("wide-extra.wav"), c, 2);
    const auto narrowMarks = ReadDetection(dir.File("narrow.det"));
    const auto wideMarks = ReadDetection(dir.File("wide.det"));
    EXPECT_EQ(static_cast<std::int64_t>(wideMarks.size()), frames) << "one byte per frame at any width";
    EXPECT_EQ(wideMarks, narrowMarks);
  }
}

TEST(WideSamples, DeDurevRebuildsAndRepairsInTheSourcesFormatWithinTheSixteenBitRunsRounding) {
  ToolCatalog tools;
  RegisterRestorationTools(tools);
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // A periodic signal with a wiped stretch marked by hand on the left and a click marked on the right.
    constexpr std::int64_t kLength = 60000;
    testing::Random random(3);
    std::vector<float> material(static_cast<std::size_t>(2 * kLength));
    for (std::int64_t t = 0; t < kLength; ++t) {
      const double phase = 2 * std::numbers::pi * static_cast<double>(t % 100) / 100.0;
      const double v = 5000 * std::sin(phase) + 1500 * std::sin(2 * phase + 1);
      material[static_cast<std::size_t>(2 * t)] = static_cast<float>(std::lround(v + 4 * random.Uniform()));
      material[static_cast<std::size_t>(2 * t + 1)] = static_cast<float>(std::lround(0.5 * v));
    }
    for (std::int64_t t = 30000; t < 30200; ++t)
      material[static_cast<std::size_t>(2 * t)] = static_cast<float>(random.Between(-9000, 9000));
    for (std::int64_t t = 45000; t < 45004; ++t)
      material[static_cast<std::size_t>(2 * t + 1)] += 7000;
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(kLength), 0);
    std::fill(marks.begin() + 30000, marks.begin() + 30200, bits::kManualLeft);
    std::fill(marks.begin() + 45000, marks.begin() + 45004, bits::kAlarmRight);

    for (const char* width : {"narrow", "wide"}) {
      const bool wide = width[0] == 'w';
      const std::string prefix = dir.File(width);
      const WaveHeader header = HeaderOf(wide ? c.format : SampleFormat::Pcm16, 2, c.rate);
      ASSERT_TRUE(testing::WriteWaveSamples(prefix + ".wav", header, material));
      ASSERT_TRUE(testing::WriteWaveSamples(prefix + "-out.wav", header, material));
      {
        DetectionFile det;
        ASSERT_TRUE(det.Open(prefix + ".det", kOpenCreateReadWrite));
        ASSERT_EQ(det.Write(marks.data(), kLength), kLength);
        ASSERT_TRUE(det.Close());
      }
      testing::ScriptedUserInterface ui;
      DeDurevRequest request;
      request.source = prefix + ".wav";
      request.destination = prefix + "-out.wav";
      request.detection = prefix + ".det";
      request.range = RunRange::All();
      request.parameters.detectionOff = 1;
      request.parameters.largeBlocks = kLargeBlocksLeft;
      DeDurevRun run(ui, tools);
      const DeDurevOutcome outcome = run.Run(request);
      ASSERT_EQ(outcome.status, RunStatus::Done) << (ui.errors.empty() ? "" : ui.errors[0]);
      ASSERT_EQ(outcome.figures.size(), 1u);
      EXPECT_EQ(outcome.figures[0].interventions, 2);
    }
    ExpectMatchesNarrowRun(dir.File("narrow-out.wav"), dir.File("wide-out.wav"), c);
  }
}

TEST(WideSamples, DeClickKeepsAFloatSourcesOversOutsideItsRepairs) {
  // A tone at 1.5 times full scale with a click: the repair stays in the tone, and the samples the
  // engine leaves alone come back beyond full scale instead of clipped.
  ScratchDir dir;
  constexpr int kRate = 48000;
  constexpr std::int64_t kLength = 40000;
  std::vector<float> tone(kLength);
  for (std::int64_t t = 0; t < kLength; ++t)
    tone[static_cast<std::size_t>(t)] =
        static_cast<float>(1.5 * kFullScale * std::sin(2 * std::numbers::pi * 440.0 * t / kRate));
  std::vector<float> source = tone;
  for (std::int64_t t = 20000; t < 20003; ++t)
    source[static_cast<std::size_t>(t)] += 20000.0f;
  ASSERT_TRUE(testing::WriteWaveSamples(dir.File("take.wav"), WaveHeader::Float(1, kRate), source));
  testing::ScriptedUserInterface ui;
  DeClickEngine engine(ui, 1);
  RunResult result;
  RestorationParameters p;
  p.threshold = 3.5f;
  const RestorationFiles files{dir.File("take.wav"), dir.File("out.wav"), dir.File("take.det"), {}};
  ASSERT_EQ(engine.Run(p, result, files, nullptr), kEngineDone) << (ui.errors.empty() ? "" : ui.errors[0]);
  WaveHeader header;
  const auto out = testing::ReadWaveSamples(dir.File("out.wav"), &header);
  ASSERT_EQ(out.size(), tone.size());
  const float peak = std::abs(
      *std::max_element(out.begin(), out.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
  EXPECT_GT(peak, 1.45f * kFullScale);
  EXPECT_LT(peak, 1.55f * kFullScale);
  double worst = 0;
  for (std::int64_t t = 19990; t < 20013; ++t)
    worst = std::max(worst, std::abs(static_cast<double>(out[static_cast<std::size_t>(t)]) -
                                     tone[static_cast<std::size_t>(t)]));
  EXPECT_LT(worst, 0.01 * kFullScale) << "the click was repaired within the tone";
}

TEST(WideSamples, ARangeRunTellsThirtyTwoBitPcmFromFloat) {
  // The same bits, channels and rate: only the format tag says that the destination's samples are not
  // the source's kind, and writing float words into 32-bit PCM would make noise of the range.
  ScratchDir dir;
  std::vector<float> material(20000);
  for (std::size_t t = 0; t < material.size(); ++t)
    material[t] =
        static_cast<float>(8000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(t) / 48000));
  ASSERT_TRUE(testing::WriteWaveSamples(dir.File("take.wav"), WaveHeader::Float(1, 48000), material));
  ASSERT_TRUE(testing::WriteWaveSamples(dir.File("out.wav"), WaveHeader::Pcm(1, 48000, 32), material));
  const auto before = testing::ReadBytes(dir.File("out.wav"));
  testing::ScriptedUserInterface ui;
  DeClickEngine engine(ui, 1);
  RunResult result;
  RestorationParameters p;
  p.rangeGiven = 1;
  p.rangeStart = 8000;
  p.rangeEnd = 12000;
  const RestorationFiles files{dir.File("take.wav"), dir.File("out.wav"), dir.File("take.det"), {}};
  EXPECT_NE(engine.Run(p, result, files, nullptr), kEngineDone);
  ASSERT_FALSE(ui.errors.empty());
  EXPECT_NE(ui.errors[0].find(text::kDestinationNotLikeSource), std::string::npos) << ui.errors[0];
  EXPECT_EQ(testing::ReadBytes(dir.File("out.wav")), before);
}

}  // namespace
}  // namespace velt
