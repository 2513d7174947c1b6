/*
 * Builds deterministic test signals with clicks at recorded places, and scores a restorer's output
 * against them. MakeClickFixture seeds one Random stream and draws the clean material through
 * CleanSignal. It then spaces and shapes the clicks on a double copy, and rounds both versions to
 * 16-bit only at the end. Every draw comes from that one stream in a fixed order, so a seed always
 * yields the same fixture. MeasureRestoration takes the fixture, an output and per-sample alarm
 * bytes; FormatFigures prints the figures it returns on one line.
 */
#include "restore/tests/click_fixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "testsupport/signals.h"

namespace velt::testing {

namespace {

// Twelve uniform draws less 6: for draws on [0, 1) the sum has mean 0 and variance 1, a roughly
// normal value that can never pass ±6.
double Gauss(Random& random) {
  double s = 0;
  for (int i = 0; i < 12; ++i)
    s += random.Uniform();
  return s - 6.0;
}

// Returns frames samples of the chosen material scaled by o.level, then adds o.hiss times a Gauss
// value to every sample whatever the material. Values stay in double and may exceed the 16-bit
// range; rounding and clipping happen in MakeClickFixture.
std::vector<double> CleanSignal(const ClickFixtureOptions& o, std::int64_t frames, Random& random) {
  std::vector<double> v(static_cast<std::size_t>(frames), 0.0);
  const double rate = o.rate;
  constexpr double kTwoPi = 2 * std::numbers::pi;
  switch (o.material) {
    case Material::Tone:
      for (std::int64_t i = 0; i < frames; ++i)
        v[i] = o.level * std::sin(kTwoPi * 440.0 * i / rate);
      break;
    case Material::Harmonics: {
      // A note of eight harmonics falling off as 1/h, with unrelated phases as in most instruments.
      const double f0 = 196.0;
      // Indexed by harmonic number h, 1 to 8; drawn once, so each harmonic keeps its phase for the
      // whole signal.
      double phase[9];
      for (double& p : phase)
        p = kTwoPi * random.Uniform();
      for (std::int64_t i = 0; i < frames; ++i) {
        double s = 0;
        for (int h = 1; h <= 8; ++h)
          s += std::sin(kTwoPi * f0 * h * i / rate + phase[h]) / h;
        v[i] = o.level * 0.45 * s;
      }
      break;
    }
    case Material::Music: {
      // Chords of decaying notes with harmonics, changing every 0.6 s. Each chord comes in over 4 ms
      // and the one before dies away over 10 ms, as played notes do: a chord change is no click.
      const double notes[3][4] = {
          {220.0, 277.18, 329.63, 440.0}, {196.0, 246.94, 293.66, 392.0}, {174.61, 220.0, 261.63, 349.23}};
      constexpr double kChord = 0.6;
      // Sums the chord's four notes, each with five harmonics weighted 1/h²; chord % 3 cycles the
      // three chords, and the note index n doubles as a fixed phase offset.
      auto chordAt = [&](int chord, double t) {
        double s = 0;
        for (int n = 0; n < 4; ++n) {
          for (int h = 1; h <= 5; ++h)
            s += std::sin(kTwoPi * notes[chord % 3][n] * h * t + n) * 0.5 / (h * h);
        }
        return s;
      };
      for (std::int64_t i = 0; i < frames; ++i) {
        const double t = i / rate;
        const int chord = static_cast<int>(t / kChord);
        const double local = t - chord * kChord;
        double s =
            chordAt(chord, t) * (1.0 - std::exp(-local / 0.004)) * (0.3 + 0.7 * std::exp(-3.0 * local));
        // For 80 ms the previous chord keeps its own decay, evaluated at local + 0.6 so that at
        // the change it goes on from 0.3 + 0.7·e^-1.8 ≈ 0.42 without a jump, fading over 10 ms; at
        // 80 ms that factor is e^-8, about 0.0003.
        if (chord > 0 && local < 0.08) {
          s += chordAt(chord - 1, t) * (0.3 + 0.7 * std::exp(-3.0 * (local + kChord))) *
               std::exp(-local / 0.01);
        }
        v[i] = o.level * 0.4 * s;
      }
      break;
    }
    case Material::Noise: {
      // Noise through a gentle lowpass, like a tape's hiss or applause.
      double state = 0;
      for (std::int64_t i = 0; i < frames; ++i) {
        // One-pole lowpass of unit-variance noise: its steady-state variance is 1 / (1 − 0.36) ≈
        // 1.56, so with level 6000 the deviation is near 0.15 · 6000 · 1.25 ≈ 1125.
        state = 0.6 * state + Gauss(random);
        v[i] = o.level * 0.15 * state;
      }
      break;
    }
  }
  for (auto& s : v)
    s += o.hiss * Gauss(random);
  return v;
}

std::int16_t Clamp16(double value) {
  // Rounds to nearest and saturates to the int16 range, so a click on a loud sample clips instead
  // of wrapping.
  return static_cast<std::int16_t>(std::clamp<long>(std::lround(value), -32768L, 32767L));
}

}  // namespace

const char* MaterialName(Material material) {
  switch (material) {
    case Material::Tone:
      return "tone";
    case Material::Harmonics:
      return "harmonics";
    case Material::Music:
      return "music";
    case Material::Noise:
      return "noise";
  }
  return "?";
}

ClickFixture MakeClickFixture(const ClickFixtureOptions& o) {
  // Every later draw comes from this generator, so the order of the draws below fixes the fixture
  // for a seed; moving one draw changes all that follow.
  Random random(o.seed * 7919u + 17u);
  // Truncated: 4 s at 44100 Hz gives 176400 frames.
  const auto frames = static_cast<std::int64_t>(o.seconds * o.rate);
  std::vector<double> clean = CleanSignal(o, frames, random);
  std::vector<double> degraded = clean;
  ClickFixture fixture;
  fixture.rate = o.rate;
  // Clicks at roughly even spacing with some jitter, never overlapping.
  const std::int64_t usable = frames - o.quietStart - o.quietEnd;
  // With the defaults, usable = 176400 − 2547 − 2247 = 171606 and count = 24, so spacing is
  // 7150.25 samples.
  const auto count = static_cast<int>(o.clicksPerSecond * o.seconds);
  if (usable > 0 && count > 0) {
    const double spacing = static_cast<double>(usable) / count;
    for (int k = 0; k < count; ++k) {
      const int width = static_cast<int>(random.Between(o.minWidth, o.maxWidth));
      // Jitter stays below spacing − width − 80, so a click ends at least 80 samples before the
      // next slot, the last one 80 before the quiet end; a slot narrower than width + 80 gets zero
      // jitter.
      const double jitter = random.Uniform() * std::max(0.0, spacing - width - 80);
      const auto start = static_cast<std::int64_t>(o.quietStart + k * spacing + jitter);
      const double amplitude = (random.Uniform() < 0.5 ? -1 : 1) *
                               (o.minAmplitude + random.Uniform() * (o.maxAmplitude - o.minAmplitude));
      const bool spiky = random.Uniform() < 0.5;
      for (int w = 0; w < width; ++w) {
        double shape;
        if (spiky) {
          // A sharp attack that decays with a ragged, sign-changing tail (crackle).
          shape = std::exp(-3.0 * w / width) * (w == 0 ? 1.0 : 0.5 + 0.5 * Gauss(random));
        } else {
          // A half-sine sampled at w + 0.5: symmetric for every width, and a one-sample click
          // takes the full amplitude.
          shape = std::sin(std::numbers::pi * (w + 0.5) / width);
        }
        // Added in double onto the clean copy; the amplitude recorded for the click is the one
        // before any clipping by Clamp16.
        degraded[static_cast<std::size_t>(start + w)] += amplitude * shape;
      }
      fixture.clicks.push_back({start, width, amplitude});
    }
  }
  fixture.clean.resize(clean.size());
  fixture.degraded.resize(clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i) {
    fixture.clean[i] = Clamp16(clean[i]);
    fixture.degraded[i] = Clamp16(degraded[i]);
  }
  return fixture;
}

// output and alarms are indexed directly, so they must hold at least to samples, or the fixture's
// length when to is defaulted. A click counts only when it lies wholly inside [from, to); a click
// cut by either bound is left out of every figure and out of the in-click mask.
RestorationFigures MeasureRestoration(const ClickFixture& f, const std::vector<std::int16_t>& output,
                                      const std::vector<std::uint8_t>& alarms, std::int64_t from,
                                      std::int64_t to) {
  RestorationFigures r;
  const auto n = static_cast<std::int64_t>(f.clean.size());
  // A negative or too-large end means the fixture's end; from is used as given.
  if (to < 0 || to > n) to = n;
  std::vector<std::uint8_t> inClick(static_cast<std::size_t>(n), 0);
  double beforeAll = 0, afterAll = 0, meanDb = 0;
  int reduced10 = 0, recalled = 0;
  for (const Click& c : f.clicks) {
    if (c.start < from || c.start + c.width > to) continue;
    ++r.clicks;
    double before = 0, after = 0;
    bool alarmed = false;
    for (std::int64_t t = c.start; t < c.start + c.width; ++t) {
      const double clean = f.clean[t];
      before += (f.degraded[t] - clean) * (f.degraded[t] - clean);
      after += (output[t] - clean) * (output[t] - clean);
      inClick[t] = 1;
      if (alarms[t]) alarmed = true;
    }
    if (alarmed) ++recalled;
    beforeAll += before;
    afterAll += after;
    // Per-click reduction, capped at 60 dB and set to 60 when the click's error vanishes: before
    // 1e8 and after 1e5 give 30 dB.
    const double db = after > 0 ? std::min(60.0, 10 * std::log10(before / after)) : 60.0;
    meanDb += db;
    if (db >= 10) ++reduced10;
  }
  if (r.clicks > 0) {
    r.recall = static_cast<double>(recalled) / r.clicks;
    r.share10Db = static_cast<double>(reduced10) / r.clicks;
    r.meanClickReductionDb = meanDb / r.clicks;
    // Taken from summed energies, so loud clicks weigh more than in the mean; 99 dB stands for no
    // remaining error.
    r.clickReductionDb = afterAll > 0 ? 10 * std::log10(beforeAll / afterAll) : 99.0;
  }
  // Alarm runs, and whether each touches a click.
  int falseRuns = 0;
  // Each maximal run of nonzero alarm bytes inside the range counts once, cut where it crosses a
  // bound. It is false only when none of its samples lies in a counted click.
  for (std::int64_t t = from; t < to;) {
    if (!alarms[t]) {
      ++t;
      continue;
    }
    bool touches = false;
    std::int64_t u = t;
    for (; u < to && alarms[u]; ++u)
      touches = touches || inClick[u];
    ++r.alarms;
    if (!touches) ++falseRuns;
    t = u;
  }
  r.falseAlarms = r.alarms ? static_cast<double>(falseRuns) / r.alarms : 0.0;
  double signal = 0, outsideError = 0, inputError = 0, outputError = 0, outsideSignal = 0;
  for (std::int64_t t = from; t < to; ++t) {
    const double clean = f.clean[t];
    signal += clean * clean;
    inputError += (f.degraded[t] - clean) * (f.degraded[t] - clean);
    outputError += (output[t] - clean) * (output[t] - clean);
    if (!inClick[t]) {
      outsideSignal += clean * clean;
      outsideError += (output[t] - clean) * (output[t] - clean);
    }
  }
  // SNR in dB, with 99 for a zero error as in clickReductionDb.
  auto db = [](double s, double e) { return e > 0 ? 10 * std::log10(s / e) : 99.0; };
  r.outsideSnrDb = db(outsideSignal, outsideError);
  r.inputSnrDb = db(signal, inputError);
  r.outputSnrDb = db(signal, outputError);
  return r;
}

std::string FormatFigures(const RestorationFigures& r) {
  // Reductions are printed after a minus sign and shares as percents, in fixed widths so the lines
  // of several runs align.
  return fmt::format(
      "clicks {:3d}  recall {:5.1f}%  alarms {:4d} (false {:5.1f}%)  click error -{:5.1f} dB (mean -{:5.1f} dB, "
      "{:5.1f}% >= 10 dB)  outside SNR {:5.1f} dB  SNR in {:5.1f} -> out {:5.1f} dB",
      r.clicks, 100 * r.recall, r.alarms, 100 * r.falseAlarms, r.clickReductionDb, r.meanClickReductionDb,
      100 * r.share10Db, r.outsideSnrDb, r.inputSnrDb, r.outputSnrDb);
}

}  // namespace velt::testing
