// How well DeClick restores signals with clicks at known places (1 to 60 samples wide): the figures
// it reaches on each material, held as floors so that a change to the engine that costs quality
// shows. bench/declick_quality prints the same figures next to ffmpeg's adeclick.
//
// The click figures are taken at threshold 3.5, smoothing 0.05 and postfiltering 0.2, the operating
// point these synthetic fixtures were measured at: tones and noise flatter a sensitive detector,
// while music and speech took its pitch pulses and attacks for clicks, which is why the start values
// are different. The outside SNR is that of the start values (smoothing and postfiltering off).
//
// Goals: the click-region error falls by 15 dB on average (click by click), 80 % of the clicks lose
// 10 dB or more of their own error, and with smoothing and postfiltering off the samples outside
// clicks come back with 40 dB SNR. The tone and the music reach all three on these fixtures (on the
// longer ones of bench/declick_quality the music's outside SNR is lower: a few false alarms that run
// away dominate it). On the harmonic mixture (eight harmonics falling off as 1/h) the AR(4) model's
// extrapolation runs away at sharp turns of the waveform, and on lowpass noise nothing predicts a
// click's samples well: the floors there are what the documented algorithm achieves, below the goals.
#include <gtest/gtest.h>

#include "restore/tests/channel_runner.h"
#include "restore/tests/click_fixture.h"

namespace velt {
namespace {

using testing::Material;

ChannelSettings Sensitive(ChannelSettings settings, float smoothing) {
  settings.threshold = 3.5f;
  settings.smoothing = smoothing;
  settings.postfiltering = smoothing > 0 ? 0.2f : 0.0f;
  return settings;
}

struct Floor {
  Material material;
  double meanReductionDb;  // click by click, averaged
  double share10Db;
  double outsideSnrDb;  // smoothing and postfiltering off
  double recall;
};

TEST(DeClickQuality, FiguresOnEachMaterialHoldTheirFloors) {
  const Floor floors[] = {
      // One click in 36 short of the goal: at threshold 3.5 four alarms in five on the tone are
      // false, and taking the sample before an alarm into it (which gains 3 to 5 dB on crackle in
      // music and speech) costs one click here.
      {Material::Tone, 15.0, 0.75, 40.0, 0.90},
      {Material::Music, 15.0, 0.80, 40.0, 0.95},      // the goals
      {Material::Harmonics, 15.0, 0.55, 25.0, 0.95},  // below the goals: see above
      {Material::Noise, 5.0, 0.20, 22.0, 0.60},
  };
  for (const Floor& floor : floors) {
    testing::ClickFixtureOptions options;
    options.material = floor.material;
    options.seconds = 6;
    const auto fixture = testing::MakeClickFixture(options);
    const auto defaults = testing::RunChannel(fixture.degraded, Sensitive(testing::DefaultSettings(), 0.05f));
    const auto plain = testing::RunChannel(fixture.degraded, testing::PlainSettings());
    const auto d = testing::MeasureRestoration(fixture, defaults.output, defaults.alarms);
    const auto p = testing::MeasureRestoration(fixture, plain.output, plain.alarms);
    const char* name = testing::MaterialName(floor.material);
    std::printf("%-10s defaults %s\n%-10s plain    %s\n", name, testing::FormatFigures(d).c_str(), name,
                testing::FormatFigures(p).c_str());
    EXPECT_GE(d.meanClickReductionDb, floor.meanReductionDb) << name;
    EXPECT_GE(d.share10Db, floor.share10Db) << name;
    EXPECT_GE(d.recall, floor.recall) << name;
    EXPECT_GE(p.outsideSnrDb, floor.outsideSnrDb) << name;
    EXPECT_GT(d.outputSnrDb, d.inputSnrDb) << name << ": the output is closer to the clean signal";
  }
}

TEST(DeClickQuality, NarrowClicksOnMusicAreRemovedWell) {
  // Clicks up to 20 samples, the common kind on discs, stay well inside the alarm limit.
  testing::ClickFixtureOptions options;
  options.material = Material::Music;
  options.seconds = 6;
  options.maxWidth = 20;
  const auto fixture = testing::MakeClickFixture(options);
  const auto run = testing::RunChannel(fixture.degraded, Sensitive(testing::DefaultSettings(), 0.05f));
  const auto r = testing::MeasureRestoration(fixture, run.output, run.alarms);
  std::printf("music, clicks 1-20 wide: %s\n", testing::FormatFigures(r).c_str());
  EXPECT_GE(r.clickReductionDb, 15.0);
  EXPECT_GE(r.share10Db, 0.9);
  EXPECT_GE(r.recall, 0.97);
}

}  // namespace
}  // namespace velt
