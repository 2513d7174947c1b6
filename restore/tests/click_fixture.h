// Signals with clicks at known places, and the figures that tell how well they were restored.
//
// A fixture is a clean signal (tones, harmonic mixtures, music-like chords with hiss, or noise), the
// same signal with clicks added (1 to 60 samples wide, bumps and spiky bursts of either sign), and
// where the clicks are. Clicks stay clear of the detector's warm-up at the start and of the samples
// the engine copies unchanged at the end. Deterministic for a seed. Used by the tests and by the
// quality comparison in bench/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velt::testing {

enum class Material { Tone, Harmonics, Music, Noise };

struct Click {
  std::int64_t start;
  int width;
  double amplitude;
};

struct ClickFixtureOptions {
  Material material = Material::Music;
  double seconds = 4.0;
  int rate = 44100;
  double level = 6000;  // peak of the clean signal's tonal part
  double hiss = 30;     // standard deviation of the added noise
  double clicksPerSecond = 6;
  int minWidth = 1;
  int maxWidth = 60;
  double minAmplitude = 3000;
  double maxAmplitude = 16000;
  std::uint32_t seed = 1;
  std::int64_t quietStart = 2347 + 200;  // no clicks before
  std::int64_t quietEnd = 2047 + 200;    // nor in the last samples
};

struct ClickFixture {
  std::vector<std::int16_t> clean;
  std::vector<std::int16_t> degraded;
  std::vector<Click> clicks;
  int rate = 44100;
};

ClickFixture MakeClickFixture(const ClickFixtureOptions& options);
const char* MaterialName(Material material);

struct RestorationFigures {
  int clicks = 0;
  double recall = 0;       // share of clicks with an alarm on at least one of their samples
  double falseAlarms = 0;  // share of alarm runs that touch no click
  int alarms = 0;
  double clickReductionDb = 0;      // click-region error energy before / after, in dB
  double meanClickReductionDb = 0;  // the per-click reductions averaged (each capped at 60 dB)
  double share10Db = 0;             // share of clicks whose own error fell by 10 dB or more
  double outsideSnrDb = 0;          // clean vs output on the samples outside clicks
  double inputSnrDb = 0;            // clean vs degraded, whole signal
  double outputSnrDb = 0;           // clean vs output, whole signal
};

// output and alarm marks (one byte per sample, nonzero under an alarm) against the fixture; samples
// whose index lies outside [from, to) are left out of every figure.
RestorationFigures MeasureRestoration(const ClickFixture& fixture, const std::vector<std::int16_t>& output,
                                      const std::vector<std::uint8_t>& alarms, std::int64_t from = 0,
                                      std::int64_t to = -1);

std::string FormatFigures(const RestorationFigures& figures);

}  // namespace velt::testing
