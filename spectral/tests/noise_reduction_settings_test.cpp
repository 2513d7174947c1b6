// The settings' defaults and tables, and the checks before a run.
#include "spectral/noise_reduction_settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/wave_header.h"
#include "spectral/current_noise_print.h"
#include "testsupport/files.h"

namespace velt {
namespace {

TEST(NoiseReductionSettings, StartWithDefaultsThatDoNoHarm) {
  // The weight that subtracts 0.8 times the NoisePrint (the list shows "Small"), no carving: the
  // documented weight 1.0 and "Normal" carving took signal away with the noise.
  const auto deNoise = NoiseReductionSettings::Defaults(NoiseTool::DeNoise);
  // DeNoise's default sits at list index 1 and DeHiss's at index 2, so each tool's value list has
  // its own presets and indices.
  const auto deHiss = NoiseReductionSettings::Defaults(NoiseTool::DeHiss);
  EXPECT_EQ(deNoise.value, 0.16f);
  EXPECT_EQ(deNoise.valueListIndex, 1);
  EXPECT_EQ(deHiss.value, 5.0f);
  EXPECT_EQ(deHiss.valueListIndex, 2);
  // The remaining fields are list indices shared by both tools and are checked on copies of both
  // defaults; carving 0 is the "None" label.
  for (const auto& s : {deNoise, deHiss}) {
    EXPECT_EQ(s.frameSize, 2);
    EXPECT_EQ(s.smoothingRange, 2);
    EXPECT_EQ(s.frequencyCarving, 0);
    EXPECT_EQ(s.overlay, 4);
    EXPECT_EQ(s.range, NoiseRange::All);
  }
}

TEST(NoiseReductionSettings, ListIndicesMeanFrameSmoothingAndOverlap) {
  struct Case {
    int index, m, v, c;
  };
  // For each index, m doubles from 128, v goes 5, 9, 15, 21, 27, and c as a share of m goes 1/8,
  // 3/16, 1/4, 3/8, 1/2.
  for (const Case& k : {Case{0, 128, 5, 16}, Case{1, 256, 9, 48}, Case{2, 512, 15, 128},
                        Case{3, 1024, 21, 384}, Case{4, 2048, 27, 1024}}) {
    const FrameGeometry g = Geometry(k.index, k.index, k.index);
    EXPECT_EQ(g.m, k.m);
    EXPECT_EQ(g.v, k.v);
    EXPECT_EQ(g.c, k.c);
    // For index 2 the hop is 512 - 128 = 384.
    EXPECT_EQ(g.hop, k.m - k.c);
    // Integer division halves v, so 15 gives 7 and 5 gives 2.
    EXPECT_EQ(g.w, k.v / 2);
  }
  // Each list is read on its own: overlap is a share of the chosen frame.
  const FrameGeometry mixed = Geometry(2, 0, 4);
  EXPECT_EQ(mixed.m, 512);
  EXPECT_EQ(mixed.v, 5);
  EXPECT_EQ(mixed.c, 256);
  EXPECT_STREQ(ListLabel(0), "Very small");
  EXPECT_STREQ(ListLabel(4), "Very large");
  // A label past the last index comes back as null; the carving labels run 0 to 5, one more entry
  // than the size lists.
  EXPECT_EQ(ListLabel(5), nullptr);
  EXPECT_STREQ(CarvingLabel(0), "None");
  EXPECT_STREQ(CarvingLabel(5), "Very large");
}

TEST(NoiseReductionSettings, CarvingWeightsFollowTheirPowersOfTheCosine) {
  const int m = 512;
  for (int j : {1, 100, 257}) {
    // The reference angle uses 3.14 rather than pi; j = 1 gives angle 0, so every level weighs
    // that bin 1.
    const double c = std::cos(static_cast<double>(j - 1) * 3.14 / m);
    // Level 0 is flat, and levels 1 to 5 raise the cosine to the powers 1/4, 1/2, 1, 2 and 4,
    // cutting higher bins harder.
    EXPECT_FLOAT_EQ(CarvingWeight(0, j, m), 1.0f);
    EXPECT_NEAR(CarvingWeight(1, j, m), std::pow(c, 0.25), 1e-5);
    EXPECT_NEAR(CarvingWeight(2, j, m), std::sqrt(c), 1e-5);
    EXPECT_NEAR(CarvingWeight(3, j, m), c, 1e-5);
    EXPECT_NEAR(CarvingWeight(4, j, m), c * c, 1e-5);
    EXPECT_NEAR(CarvingWeight(5, j, m), c * c * c * c, 1e-5);
  }
  // For m = 512 the top bin's angle is 256 * 3.14 / 512 = 1.57, just under pi / 2, so its cosine
  // is about 0.0008 and still positive.
  EXPECT_GT(CarvingWeight(3, m / 2 + 1, m), 0.0f) << "3.14 keeps the top bin just below a right angle";
}

TEST(NoiseReductionSettings, WeightAndGainControls) {
  for (NoiseTool tool : {NoiseTool::DeNoise, NoiseTool::DeHiss}) {
    // Each tool has 50 strictly increasing steps; every step maps back to its own scroll position
    // and every preset to its own list index.
    const auto steps = ScrollSteps(tool);
    ASSERT_EQ(steps.size(), 50u);
    for (std::size_t i = 1; i < steps.size(); ++i)
      EXPECT_LT(steps[i - 1], steps[i]) << i;
    for (std::size_t i = 0; i < steps.size(); ++i)
      EXPECT_EQ(ScrollPositionForValue(tool, steps[i]), static_cast<int>(i));
    const auto presets = ValuePresets(tool);
    for (std::size_t i = 0; i < presets.size(); ++i)
      EXPECT_EQ(ListIndexForValue(tool, presets[i]), static_cast<int>(i));
  }
  EXPECT_EQ(ScrollSteps(NoiseTool::DeNoise).front(), 0.01f);
  EXPECT_EQ(ScrollSteps(NoiseTool::DeNoise).back(), 20.0f);
  EXPECT_EQ(ScrollSteps(NoiseTool::DeNoise)[14], 0.25f);
  EXPECT_EQ(ScrollSteps(NoiseTool::DeHiss)[9], 3.5f);
  EXPECT_EQ(ScrollSteps(NoiseTool::DeHiss)[40], 6.6f);
  // Between steps the scroll bar shows the step below; the list the first threshold not exceeded.
  EXPECT_EQ(ScrollPositionForValue(NoiseTool::DeNoise, 0.14f), 10);
  // Exactly 0.1 stays on index 0, while 0.11 moves to index 1; 11 lands on 4, the last index.
  EXPECT_EQ(ListIndexForValue(NoiseTool::DeNoise, 0.1f), 0);
  EXPECT_EQ(ListIndexForValue(NoiseTool::DeNoise, 0.11f), 1);
  EXPECT_EQ(ListIndexForValue(NoiseTool::DeNoise, 11.0f), 4);
  EXPECT_EQ(ListIndexForValue(NoiseTool::DeHiss, 6.6f), 4);
  // At least one decimal is always shown, so 20 prints as "20.0", and two are shown where the
  // value needs them.
  EXPECT_EQ(FormatValue(1.0f), "1.0");
  EXPECT_EQ(FormatValue(0.25f), "0.25");
  EXPECT_EQ(FormatValue(20.0f), "20.0");
}

TEST(NoiseReductionSettings, ChecksARunBeforeItStarts) {
  testing::ScratchDir dir;
  const std::string source = dir.File("take.wav");
  // A one-byte source is enough for the mono case below to pass, so the format comes from
  // sourceFormat, not from the file.
  testing::WriteBytes(source, {1});
  const WaveHeader cd = WaveHeader::Pcm(2, 44100, 16);
  CurrentNoisePrint none;
  CurrentNoisePrint taken;
  NoisePrintRecord record;
  record.samplesPerSec = 44100;
  record.bitsPerSample = 16;
  record.channels = 1;
  // The record matches cd in rate and resolution but not in channel count.
  taken.Set(record, -1);

  NoiseReductionRequest request;
  request.sourcePath = source;
  request.outputPath = dir.File("result.WAV");
  request.sourceFormat = &cd;
  request.settings = NoiseReductionSettings::Defaults(NoiseTool::DeNoise);
  // The request's tool is left unset here and the DeNoise message comes back for an empty
  // CurrentNoisePrint.
  request.noisePrint = &none;
  EXPECT_EQ(CheckNoiseReductionRequest(request), "Noiseprint for DeNoise operation has not been selected.");
  request.noisePrint = &taken;
  EXPECT_EQ(CheckNoiseReductionRequest(request), std::nullopt) << "a mono NoisePrint serves a stereo file";
  // A rate of 22050 Hz against the record's 44100 triggers the format message, where the channel
  // mismatch alone did not.
  const WaveHeader other = WaveHeader::Pcm(2, 22050, 16);
  request.sourceFormat = &other;
  EXPECT_EQ(CheckNoiseReductionRequest(request),
            "The currently displayed noiseprint has been created using a soundfile with a different sampling "
            "frequency and/or resolution. Cannot proceed.");
  request.sourceFormat = &cd;
  // Each case below restores the field the previous one broke, so one check fails at a time; the
  // earlier pass also shows "result.WAV" in upper case is accepted.
  request.outputPath = dir.File("result.raw");
  EXPECT_EQ(CheckNoiseReductionRequest(request), "The output file must have the WAV extention.");
  // This path names the source by another spelling, and it is still refused, so the paths are
  // compared after resolving, not as raw text.
  request.outputPath = dir.path() + "/./take.wav";
  EXPECT_EQ(CheckNoiseReductionRequest(request),
            "The name of the output file must be different from the name of the input file.");
  request.outputPath = dir.File("result.wav");
  request.settings.value = 25.0f;
  EXPECT_EQ(CheckNoiseReductionRequest(request), "The weight must lie between 0.01 and 20.");
  request.settings.value = 1.0f;
  // Carving 6 is one past the last label; only the presence of some message is checked, not its
  // wording.
  request.settings.frequencyCarving = 6;
  EXPECT_TRUE(CheckNoiseReductionRequest(request).has_value());
  request.settings.frequencyCarving = 5;
  // Carving 5 is the last valid level, so the zero local time is the only failing field.
  request.localSeconds = 0.0;
  EXPECT_EQ(CheckNoiseReductionRequest(request), "Invalid value for the local processing time.");

  // DeHiss needs no NoisePrint.
  NoiseReductionRequest hiss;
  hiss.tool = NoiseTool::DeHiss;
  hiss.settings = NoiseReductionSettings::Defaults(NoiseTool::DeHiss);
  hiss.sourcePath = source;
  // DeHiss passes with the 22050 Hz format and no noisePrint at all; localSeconds is set because 0
  // is refused.
  hiss.sourceFormat = &other;
  hiss.localSeconds = 5.0;
  EXPECT_EQ(CheckNoiseReductionRequest(hiss), std::nullopt);
  // A gain of -1 lies below the range 0 to 10.
  hiss.settings.value = -1;
  EXPECT_EQ(CheckNoiseReductionRequest(hiss), "The gain must lie between 0 and 10.");
}

}  // namespace
}  // namespace velt
