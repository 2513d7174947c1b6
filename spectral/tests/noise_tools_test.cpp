/*
 * Tests the noise tools' parameter tables against the NoiseReductionSettings defaults, then runs
 * DeHiss and DeNoise end to end through RunSession on a generated file. The fixture registers the
 * spectral tools into a catalog and a registry and writes a one-second 16-bit mono take: a sine
 * with noise added sample by sample. Its Run helper sets the source, turns the registration offer
 * off and runs the tool with its table defaults against one shared ScriptedUserInterface. Refusals
 * are checked by the error text the interface received and by the destination file not existing.
 */
#include "spectral/noise_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/wave_file.h"
#include "run/run_session.h"
#include "run/tool_registry.h"
#include "soundtree/tool_descriptor.h"
#include "spectral/spectral_tools.h"
#include "spectral/texts.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

TEST(NoiseToolTables, DefaultsAreTheSettingsDefaults) {
  for (const NoiseTool tool : {NoiseTool::DeNoise, NoiseTool::DeHiss}) {
    const NoiseReductionSettings expected = NoiseReductionSettings::Defaults(tool);
    // The value is compared only for DeNoise, because DeHiss's table defaults its gain to
    // kMeasuredGain rather than the settings' 5.
    const NoiseReductionSettings read = NoiseSettingsOf(tool, NoiseParameterTable(tool).Defaults());
    if (tool == NoiseTool::DeNoise) {
      EXPECT_EQ(read.value, expected.value);
      EXPECT_EQ(read.valueListIndex, expected.valueListIndex);
    }
    EXPECT_EQ(read.frameSize, expected.frameSize);
    EXPECT_EQ(read.smoothingRange, expected.smoothingRange);
    EXPECT_EQ(read.frequencyCarving, expected.frequencyCarving);
    EXPECT_EQ(read.overlay, expected.overlay);
  }
  // Weight 0.16 ("small"): the documented 1.0 took the noise as five times the NoisePrint and cost music
  // 3 to 4 dB against its clean original.
  EXPECT_EQ(NoiseParameterTable(NoiseTool::DeNoise).Defaults().Get("weight"), 0.16);
  // DeHiss measures the hiss unless a gain is given: the documented 5 took 2 to 4 dB of quiet music
  // and speech with it and left most of the hiss of noisy transfers.
  const ParameterSpec* gain = NoiseParameterTable(NoiseTool::DeHiss).Find("gain");
  ASSERT_TRUE(gain);
  // kMeasuredGain is both the default and the value of the "measured" choice, so a default DeHiss
  // run measures its gain; "large" stands for a fixed 6.
  EXPECT_EQ(NoiseParameterTable(NoiseTool::DeHiss).Defaults().Get("gain"), kMeasuredGain);
  EXPECT_EQ(gain->ValueOf("measured").value_or(0), kMeasuredGain);
  EXPECT_EQ(gain->ValueOf("large").value_or(0), 6.0);
  EXPECT_TRUE(NoiseParameterTable(NoiseTool::DeNoise).Find("noiseprint"));
  EXPECT_FALSE(NoiseParameterTable(NoiseTool::DeHiss).Find("noiseprint"));
  ParameterValues loud = NoiseParameterTable(NoiseTool::DeHiss).Defaults();
  // A gain of 10.5 is above the limit of 10; value_or("") makes a passing check fail the
  // comparison instead of crashing.
  loud.Set("gain", 10.5);
  EXPECT_EQ(NoiseParameterTable(NoiseTool::DeHiss).Check(loud).value_or(""), text::kGainOutOfRange);
}

class DeHissToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSpectralTools(catalog_);
    AddSpectralTools(registry_);
    // The sine and the noise are summed sample by sample and cast back to 16 bits.
    auto x = testing::Sine(kLength, 1, 440, 44100, 6000);
    const auto hiss = testing::Noise(kLength, 7, 800);
    for (std::size_t t = 0; t < x.size(); ++t)
      x[t] = static_cast<std::int16_t>(x[t] + hiss[t]);
    testing::WriteCanonicalWave(dir_.File("take.wav"), 1, 44100, 16, x);
  }
  RunOutcome Run(Tool& tool, SessionRequest request) {
    request.source = dir_.File("take.wav");
    // Every run gets a fresh RunSession and a QuietObserver but shares ui_, so errors from earlier
    // runs in the same test stay in ui_.errors.
    request.offerRegistration = false;
    QuietObserver observer;
    RunSession session(ui_, catalog_, observer);
    return session.Run(tool, tool.Parameters().Defaults(), request);
  }
  // One second at 44100 samples per second.
  static constexpr std::int64_t kLength = 44100;
  ScratchDir dir_;
  ScriptedUserInterface ui_;
  ToolCatalog catalog_;
  ToolRegistry registry_;
};

TEST_F(DeHissToolTest, WholeFileRangeAndStretchRunsThroughTheSession) {
  const std::unique_ptr<Tool> tool = registry_.Make("dehiss");
  ASSERT_TRUE(tool);
  SessionRequest whole;
  whole.destination = dir_.File("whole.wav");
  const RunOutcome done = Run(*tool, whole);
  // On failure the message shows the first error the interface received.
  ASSERT_EQ(done.end, SessionEnd::Done) << (ui_.errors.empty() ? "" : ui_.errors.front());
  EXPECT_EQ(done.figures.samples, kLength);
  EXPECT_NE(done.report.find("Processing completed"), std::string::npos) << done.report;
  const auto descriptor = tool->Descriptor(done.toolFigures);
  ASSERT_EQ(descriptor->Code(), ToolCode::DeHiss);
  // The record keeps the gain the run measured: the hiss's variance (uniform within +-800), a decibel
  // under it.
  const double hissGain = std::log10(800.0 * 801.0 / 3.0) + 0.4 - 0.1;
  EXPECT_NEAR(static_cast<const NoiseReductionDescriptor&>(*descriptor).Record().value, hissGain, 0.1);
  // The measured gain must also appear under the key "measuredGain" among the run's JSON figures.
  EXPECT_NE(done.toolFigures.json.end(),
            std::find_if(done.toolFigures.json.begin(), done.toolFigures.json.end(),
                         [](const auto& kv) { return kv.first == "measuredGain"; }));

  // A range too close to the start is refused before anything is prepared or written.
  SessionRequest early;
  early.destination = dir_.File("early.wav");
  early.range = RunRange{500, 2500};
  const RunOutcome refused = Run(*registry_.Make("dehiss"), early);
  EXPECT_EQ(refused.end, SessionEnd::Failed);
  ASSERT_FALSE(ui_.errors.empty());
  // back() is used because ui_ keeps the errors of the earlier run in this test.
  EXPECT_EQ(ui_.errors.back(), text::kTooLittleLeft);
  EXPECT_FALSE(testing::FileExists(dir_.File("early.wav")));

  // A stretch alone: a file of the stretch's length, nothing else.
  SessionRequest stretch;
  stretch.destination = dir_.File("stretch.wav");
  // The stretch from 10000 to 30000 must give exactly 20000 samples, and a stretch run leaves the
  // report empty.
  stretch.stretch = RunRange{10000, 30000};
  const RunOutcome test = Run(*registry_.Make("dehiss"), stretch);
  ASSERT_EQ(test.end, SessionEnd::Done);
  EXPECT_TRUE(test.report.empty());
  WaveFile written;
  ASSERT_TRUE(written.Open(dir_.File("stretch.wav"), kOpenRead));
  EXPECT_EQ(written.GetLength(), 20000);
}

TEST_F(DeHissToolTest, DeNoiseWithoutANoisePrintIsRefusedAsTheSourcesProblem) {
  ScratchDir data;
  ::setenv("VELT_DATA_DIR", data.path().c_str(), 1);
  SessionRequest request;
  request.destination = dir_.File("out.wav");
  const RunOutcome outcome = Run(*registry_.Make("denoise"), request);
  ::unsetenv("VELT_DATA_DIR");
  EXPECT_EQ(outcome.end, SessionEnd::Failed);
  ASSERT_FALSE(ui_.errors.empty());
  EXPECT_EQ(ui_.errors.front(), text::kNoisePrintNotSelected);
  EXPECT_FALSE(testing::FileExists(dir_.File("out.wav")));
}

}  // namespace
}  // namespace velt
