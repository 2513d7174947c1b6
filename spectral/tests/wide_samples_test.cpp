// DeNoise, DeHiss and the NoisePrint on 24-bit and float sources: the result keeps the source's
// format, and its samples are those of the 16-bit run of the same material but for the 16-bit run's
// rounding.
//
// The material is 16-bit values written in both widths, so both runs see the same numbers: the
// NoisePrints come out the same and the gains too. The 16-bit run rounds every value to the nearest
// whole sample (at most 0.5 away); the 24-bit file rounds it to 1/256 of a sample (at most 1/512
// away) and the float file keeps it. So no sample may differ by more than 0.5 + 1/512, and a wide
// result rounded to whole samples is caught by the fraction it lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/sample_format.h"
#include "core/wave_file.h"
#include "spectral/current_noise_print.h"
#include "spectral/hiss_level.h"
#include "spectral/noise_print_capture.h"
#include "spectral/noise_reducer.h"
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

void ExpectMatchesNarrowRun(const std::string& narrowPath, const std::string& widePath, const WideCase& c) {
  SCOPED_TRACE(widePath);
  WaveHeader narrowHeader;
  WaveHeader wideHeader;
  const auto narrow = testing::ReadWaveSamples(narrowPath, &narrowHeader);
  const auto wide = testing::ReadWaveSamples(widePath, &wideHeader);
  EXPECT_EQ(FormatOf(narrowHeader), SampleFormat::Pcm16);
  EXPECT_EQ(FormatOf(wideHeader), c.format);
  EXPECT_EQ(wideHeader.samplesPerSec, c.rate);
  EXPECT_EQ(wideHeader.channels, narrowHeader.channels);
  ASSERT_EQ(wide.size(), narrow.size());
  double worst = 0;
  std::size_t fractional = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<double>(wide[i]) - narrow[i]));
    if (std::abs(wide[i] - std::nearbyint(wide[i])) > 1.0 / 256.0) ++fractional;
  }
  EXPECT_LE(worst, kTolerance);
  EXPECT_GT(fractional, wide.size() / 2) << "the wide result was rounded to whole 16-bit samples";
}

// Half a second of hiss alone, then tones over the hiss; whole 16-bit values, interleaved stereo
// with a different hiss on each side. `level` scales the tones.
std::vector<float> TonesOverHiss(int rate, double seconds, double level = 1.0) {
  testing::Random random(11);
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  std::vector<float> out(static_cast<std::size_t>(2 * frames));
  for (std::int64_t t = 0; t < frames; ++t) {
    const double time = static_cast<double>(t) / rate;
    const double tone = t < rate / 2 ? 0.0
                                     : level * (6000 * std::sin(2 * std::numbers::pi * 220 * time) +
                                                2500 * std::sin(2 * std::numbers::pi * 1870 * time));
    for (int c = 0; c < 2; ++c) {
      const double hiss = (random.Uniform() * 2 - 1) * 400;
      out[static_cast<std::size_t>(2 * t + c)] =
          static_cast<float>(std::lround(tone * (c ? 0.7 : 1.0) + hiss));
    }
  }
  return out;
}

// Runs a whole-file job from source into output.
RunStatus Reduce(NoiseReductionJob job, const std::string& source, const std::string& output,
                 testing::ScriptedUserInterface& ui) {
  WaveFile in(&ui);
  WaveFile out(&ui);
  EXPECT_TRUE(in.Open(source, kOpenRead));
  EXPECT_TRUE(out.Open(output, kOpenCreateReadWrite));
  job.source = &in;
  job.output = &out;
  job.ui = &ui;
  const NoiseReductionResult result = RunNoiseReduction(job);
  out.Close();
  return result.status;
}

TEST(WideSamples, DeNoiseDeHissAndTheNoisePrintWorkInTheSourcesFormatWithinTheSixteenBitRunsRounding) {
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto material = TonesOverHiss(c.rate, 2.0);
    CurrentNoisePrint prints[2];
    HissLevel hiss[2];
    for (int k = 0; k < 2; ++k) {
      const bool wide = k == 1;
      const std::string prefix = dir.File(wide ? "wide" : "narrow");
      const WaveHeader header = HeaderOf(wide ? c.format : SampleFormat::Pcm16, 2, c.rate);
      ASSERT_TRUE(testing::WriteWaveSamples(prefix + ".wav", header, material));
      testing::ScriptedUserInterface ui;
      {
        WaveFile source(&ui);
        ASSERT_TRUE(source.Open(prefix + ".wav", kOpenRead));
        NoProgress progress;
        const std::string folder = dir.File(wide ? "wide-data" : "narrow-data");
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        ASSERT_EQ(TakeNoisePrint(&source, 0, c.rate / 2, prints[k], folder, progress, ui), RunStatus::Done)
            << (ui.errors.empty() ? "" : ui.errors[0]);
        const NoisePrintRecord& record = prints[k].Record();
        EXPECT_EQ(record.bitsPerSample, header.bitsPerSample);
        EXPECT_EQ(record.samplesPerSec, c.rate);
        EXPECT_TRUE(prints[k].IsCompatible(header));
        // The audition sample is the stretch itself, in the source's format.
        WaveHeader sampleHeader;
        const auto sample = testing::ReadWaveSamples(AuditionSamplePath(folder, 0), &sampleHeader);
        EXPECT_EQ(FormatOf(sampleHeader), FormatOf(header));
        ASSERT_EQ(sample.size(), static_cast<std::size_t>(c.rate));
        EXPECT_TRUE(std::equal(sample.begin(), sample.end(), material.begin()));
        const auto level = MeasureHiss(source);
        ASSERT_TRUE(level.has_value());
        hiss[k] = *level;
      }
      NoiseReductionJob denoise =
          NoiseReductionJob::From(NoiseTool::DeNoise, NoiseReductionSettings::Defaults(NoiseTool::DeNoise));
      denoise.noisePrint = &prints[k].Record();
      ASSERT_EQ(Reduce(denoise, prefix + ".wav", prefix + "-denoise.wav", ui), RunStatus::Done)
          << (ui.errors.empty() ? "" : ui.errors[0]);
      NoiseReductionJob dehiss =
          NoiseReductionJob::From(NoiseTool::DeHiss, NoiseReductionSettings::Defaults(NoiseTool::DeHiss));
      dehiss.value = 4.5f;
      ASSERT_EQ(Reduce(dehiss, prefix + ".wav", prefix + "-dehiss.wav", ui), RunStatus::Done)
          << (ui.errors.empty() ? "" : ui.errors[0]);
    }
    // The same numbers in, the same hiss and the same models out.
    EXPECT_EQ(hiss[1].variance, hiss[0].variance);
    EXPECT_EQ(hiss[1].frames, hiss[0].frames);
    EXPECT_GT(hiss[0].frames, 0);
    for (int ch = 0; ch < 2; ++ch) {
      for (int g = 0; g < kFrameSizeCount; ++g) {
        const NoiseModel& a = prints[0].NoiseModels(ch, g);
        const NoiseModel& b = prints[1].NoiseModels(ch, g);
        EXPECT_EQ(a.power, b.power) << ch << " " << g;
        EXPECT_EQ(a.polynomial, b.polynomial) << ch << " " << g;
      }
    }
    ExpectMatchesNarrowRun(dir.File("narrow-denoise.wav"), dir.File("wide-denoise.wav"), c);
    ExpectMatchesNarrowRun(dir.File("narrow-dehiss.wav"), dir.File("wide-dehiss.wav"), c);
  }
}

TEST(WideSamples, DeHissKeepsAFloatSourcesOvers) {
  // Tones peaking near 1.4 times full scale: what the gains leave of them stays beyond full scale.
  ScratchDir dir;
  const auto material = TonesOverHiss(48000, 1.5, 5.5);
  ASSERT_TRUE(testing::WriteWaveSamples(dir.File("take.wav"), WaveHeader::Float(2, 48000), material));
  testing::ScriptedUserInterface ui;
  NoiseReductionJob dehiss =
      NoiseReductionJob::From(NoiseTool::DeHiss, NoiseReductionSettings::Defaults(NoiseTool::DeHiss));
  dehiss.value = 4.5f;
  ASSERT_EQ(Reduce(dehiss, dir.File("take.wav"), dir.File("out.wav"), ui), RunStatus::Done);
  WaveHeader header;
  const auto out = testing::ReadWaveSamples(dir.File("out.wav"), &header);
  const auto peak = [](const std::vector<float>& x) {
    float p = 0;
    for (const float v : x)
      p = std::max(p, std::abs(v));
    return p;
  };
  ASSERT_GT(peak(material), 1.3f * kFullScale);
  EXPECT_GT(peak(out), 1.25f * kFullScale);
  EXPECT_NEAR(peak(out), peak(material), 0.05 * peak(material));
}

}  // namespace
}  // namespace velt
