// The noise-reduction engine: which samples it writes, that it passes a signal through unchanged
// when there is no noise to remove, that it removes noise when there is, 8-bit sources, Break, a full
// disk, the range rules and their messages, and the test run.
#include "spectral/noise_reducer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/wave_file.h"
#include "spectral/band_split.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_capture.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

constexpr int kRate = 8000;

// Tones and noise, interleaved over channels (a different noise on each), within +-12000.
std::vector<std::int16_t> Music(std::int64_t frames, int channels, std::uint32_t seed, int noise = 300) {
  testing::Random random(seed);
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames * channels));
  for (std::int64_t t = 0; t < frames; ++t) {
    const double time = static_cast<double>(t) / kRate;
    const double tone = 5000 * std::sin(2 * std::numbers::pi * 220 * time) +
                        3000 * std::sin(2 * std::numbers::pi * 660 * time) +
                        1500 * std::sin(2 * std::numbers::pi * 1870 * time);
    for (int c = 0; c < channels; ++c) {
      const double n = (random.Uniform() * 2 - 1) * noise;
      out[static_cast<std::size_t>(t * channels + c)] =
          static_cast<std::int16_t>(std::lround(tone * (c ? 0.7 : 1.0) + n));
    }
  }
  return out;
}

std::vector<std::int16_t> ReadAll(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  EXPECT_EQ(file.Read(samples.data(), file.GetLength()), file.GetLength());
  return samples;
}

struct Difference {
  double rms = 0;
  int worst = 0;
};

Difference Compare(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  Difference d;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const int error = std::abs(a[i] - b[i]);
    d.worst = std::max(d.worst, error);
    d.rms += static_cast<double>(error) * error;
  }
  d.rms = a.empty() ? 0 : std::sqrt(d.rms / static_cast<double>(a.size()));
  return d;
}

// Plucked notes after `lead` frames of digital silence: a new note every 0.4 s, twelve partials
// falling as 1/k and dying away faster the higher they are, with a second of digital silence in the
// middle. Onsets, decays, pauses and a spectrum that falls towards the top are what a noise reducer
// must leave alone; steady tones would hide a gain that lags.
std::vector<double> Plucks(std::int64_t frames, std::int64_t lead) {
  std::vector<double> out(static_cast<std::size_t>(frames), 0.0);
  const double notes[] = {196.0, 246.94, 293.66, 349.23, 220.0, 261.63};
  const std::int64_t pause = lead + (frames - lead) / 2;
  for (std::int64_t t = lead; t < frames; ++t) {
    if (t >= pause && t < pause + kRate) continue;
    const double time = static_cast<double>(t - lead) / kRate;
    const int note = static_cast<int>(time / 0.4);
    const double since = time - note * 0.4;
    const double f = notes[note % 6];
    double v = 0;
    for (int k = 1; k <= 12 && k * f < kRate / 2.0; ++k)
      v += std::sin(2 * std::numbers::pi * k * f * since) * std::exp(-(2.0 + k) * since) / k;
    out[static_cast<std::size_t>(t)] = 6000 * v;
  }
  return out;
}

double Rms(const std::vector<double>& x, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < x.size(); ++i)
    sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

// The clean signal plus uniform white noise of the given RMS, rounded.
std::vector<std::int16_t> WithNoise(const std::vector<double>& clean, double noiseRms, std::uint32_t seed) {
  testing::Random random(seed);
  std::vector<std::int16_t> out(clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const double n = (random.Uniform() * 2 - 1) * std::sqrt(3.0) * noiseRms;
    out[i] = static_cast<std::int16_t>(std::lround(clean[i] + n));
  }
  return out;
}

// 10 log10(signal / error) of a result against the clean signal, from frame `from` on.
double SnrDb(const std::vector<double>& clean, const std::vector<std::int16_t>& out, std::size_t from = 0) {
  double signal = 0, error = 0;
  for (std::size_t i = from; i < clean.size() && i < out.size(); ++i) {
    signal += clean[i] * clean[i];
    error += (out[i] - clean[i]) * (out[i] - clean[i]);
  }
  return 10 * std::log10(signal / std::max(error, 1e-9));
}

class NoiseReducerTest : public ::testing::Test {
 protected:
  std::string Source(const std::vector<std::int16_t>& samples, int channels = 1, int bits = 16) {
    const std::string path = dir_.File("source.wav");
    testing::WriteCanonicalWave(path, channels, kRate, bits, samples);
    return path;
  }
  // Runs a job from the source into the output path: All runs create it, range runs expect it.
  NoiseReductionResult Run(NoiseReductionJob job, const std::string& source, const std::string& output) {
    WaveFile in(&ui_);
    WaveFile out(&ui_);
    EXPECT_TRUE(in.Open(source, kOpenRead));
    const bool all = job.range == NoiseRange::All;
    EXPECT_TRUE(out.Open(output, all ? kOpenCreateReadWrite : kOpenReadWrite));
    job.source = &in;
    job.output = &out;
    job.ui = &ui_;
    const NoiseReductionResult result = RunNoiseReduction(job);
    out.Close();
    return result;
  }
  static NoiseReductionJob Hiss(float gain, int frameSize = 2, int overlay = 4, int smoothing = 2,
                                int carving = 0) {
    NoiseReductionJob job;
    job.tool = NoiseTool::DeHiss;
    job.value = gain;
    job.frameSize = frameSize;
    job.overlay = overlay;
    job.smoothingRange = smoothing;
    job.frequencyCarving = carving;
    return job;
  }

  testing::ScratchDir dir_;
  testing::ScriptedUserInterface ui_;
};

TEST_F(NoiseReducerTest, PassesASignalWithoutNoiseThroughForEveryFrameAndOverlap) {
  // At gain 0 the assumed hiss is far below the signal, so every gain is 1 to within a hair: whatever
  // the framing, the windows of consecutive frames must add up so that the input comes back exactly.
  const std::vector<std::int16_t> input = Music(5 * kRate, 1, 1);
  const std::string source = Source(input);
  for (int frame = 0; frame < 5; ++frame) {
    for (int overlay = 0; overlay < 5; ++overlay) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame << " overlay " << overlay);
      const std::string output = dir_.File("out.wav");
      const NoiseReductionResult result = Run(Hiss(0.0f, frame, overlay), source, output);
      ASSERT_EQ(result.status, RunStatus::Done);
      EXPECT_EQ(result.samplesWritten, 5 * kRate);
      const std::vector<std::int16_t> out = ReadAll(output);
      ASSERT_EQ(out.size(), input.size());
      EXPECT_EQ(Compare(input, out).worst, 0);
    }
  }
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(NoiseReducerTest, NothingToRemoveGivesTheInputBackAtTheDefaultSettings) {
  // Notes with onsets, decays and pauses, where the noise assumed is 70 dB below them (a NoisePrint of
  // such noise, or DeHiss at gain 0): with each tool's default settings the result must be the input
  // again to well above 60 dB, for DeNoise also at its strongest weight.
  const std::vector<double> clean = Plucks(5 * kRate, kRate);
  std::vector<std::int16_t> input(clean.size());
  std::transform(clean.begin(), clean.end(), input.begin(),
                 [](double v) { return static_cast<std::int16_t>(std::lround(v)); });
  const std::string source = Source(input);
  const double level = Rms(clean, kRate);
  const std::string faint = dir_.File("faint.wav");
  testing::WriteCanonicalWave(faint, 1, kRate, 16,
                              WithNoise(std::vector<double>(kRate, 0.0), level / 3162, 5));
  CurrentNoisePrint current;
  {
    WaveFile file(&ui_);
    ASSERT_TRUE(file.Open(faint, kOpenRead));
    NoProgress progress;
    ASSERT_EQ(TakeNoisePrint(&file, 0, kRate - 1, current, dir_.path(), progress, ui_), RunStatus::Done);
  }
  const std::vector<double> exact(input.begin(), input.end());
  struct Case {
    NoiseTool tool;
    float value;  // NaN: the default
  };
  for (const Case& c : {Case{NoiseTool::DeHiss, 0.0f}, Case{NoiseTool::DeNoise, std::nanf("")},
                        Case{NoiseTool::DeNoise, 1.0f}}) {
    SCOPED_TRACE(::testing::Message() << (c.tool == NoiseTool::DeHiss ? "DeHiss " : "DeNoise ") << c.value);
    NoiseReductionJob job = NoiseReductionJob::From(c.tool, NoiseReductionSettings::Defaults(c.tool));
    if (!std::isnan(c.value)) job.value = c.value;
    job.noisePrint = &current.Record();
    const std::string output = dir_.File("out.wav");
    ASSERT_EQ(Run(job, source, output).status, RunStatus::Done);
    EXPECT_GT(SnrDb(exact, ReadAll(output)), 60.0);
  }
}

TEST_F(NoiseReducerTest, DeNoiseAtItsDefaultsImprovesNotesInHissAtEveryLevel) {
  // White hiss 30, 20 and 10 dB below the notes, the NoisePrint from the noise-only lead-in: the
  // result must come closer to the clean notes than the input, and clearly so where there is much
  // noise to take.
  const std::vector<double> clean = Plucks(5 * kRate, kRate);
  const double level = Rms(clean, kRate);
  for (const auto& [below, gain] : {std::pair{30.0, 3.0}, std::pair{20.0, 4.5}, std::pair{10.0, 6.5}}) {
    SCOPED_TRACE(::testing::Message() << "hiss " << below << " dB below");
    const std::vector<std::int16_t> noisy = WithNoise(clean, level / std::pow(10.0, below / 20), 17);
    const std::string source = Source(noisy);
    CurrentNoisePrint current;
    {
      WaveFile file(&ui_);
      ASSERT_TRUE(file.Open(source, kOpenRead));
      NoProgress progress;
      ASSERT_EQ(TakeNoisePrint(&file, 0, kRate - 1, current, dir_.path(), progress, ui_), RunStatus::Done);
    }
    NoiseReductionJob job =
        NoiseReductionJob::From(NoiseTool::DeNoise, NoiseReductionSettings::Defaults(NoiseTool::DeNoise));
    job.noisePrint = &current.Record();
    const std::string output = dir_.File("out.wav");
    ASSERT_EQ(Run(job, source, output).status, RunStatus::Done);
    const double before = SnrDb(clean, noisy, kRate), after = SnrDb(clean, ReadAll(output), kRate);
    EXPECT_GT(after, before + gain) << before << " dB -> " << after << " dB";
  }
}

TEST_F(NoiseReducerTest, WritesExactlyTheRangeAndLeavesEveryOtherSampleUntouched) {
  // The engine reads only the source, so the destination may hold anything: a marker no result can
  // take shows which samples were written.
  const std::int64_t length = 6 * kRate;
  const std::vector<std::int16_t> input = Music(length, 2, 2);
  const std::string source = Source(input, 2);
  struct Case {
    int frame, overlay, smoothing;
    std::int64_t start, end;
  };
  const std::vector<Case> cases = {
      {2, 4, 2, 2 * kRate, 4 * kRate},           // early start, a remainder
      {2, 4, 2, 2 * kRate + 17, 4 * kRate - 5},  //
      {0, 1, 0, 1000, 1001},                     // a single sample: one frame with full context
      {1, 3, 1, 20000, 20100},                   // shorter than a frame
      {4, 0, 0, 3 * kRate, 3 * kRate + 2048},    // the largest frame
      {3, 2, 3, 0, 3 * kRate},                   // from the file's start: no history, no early start
      {2, 4, 2, 100, 3 * kRate},                 // within the first hop
      {2, 4, 0, length - 2 * kRate, length},     // to the file's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " .. " << c.end << " frame " << c.frame);
    const std::string output = dir_.File("copy.wav");
    testing::WriteCanonicalWave(output, 2, kRate, 16, std::vector<std::int16_t>(input.size(), -32768));
    NoiseReductionJob job = Hiss(4.0f, c.frame, c.overlay, c.smoothing, 3);
    job.range = NoiseRange::Block;
    job.start = c.start;
    job.end = c.end;
    const NoiseReductionResult result = Run(job, source, output);
    ASSERT_EQ(result.status, RunStatus::Done) << (ui_.errors.empty() ? "" : ui_.errors.back());
    EXPECT_EQ(result.samplesWritten, c.end - c.start);
    const std::vector<std::int16_t> out = ReadAll(output);
    ASSERT_EQ(out.size(), input.size());
    std::int64_t firstWritten = -1, lastWritten = -1, written = 0;
    for (std::int64_t i = 0; i < length; ++i) {
      const bool marked = out[static_cast<std::size_t>(2 * i)] == -32768 &&
                          out[static_cast<std::size_t>(2 * i + 1)] == -32768;
      if (marked) continue;
      if (firstWritten < 0) firstWritten = i;
      lastWritten = i;
      ++written;
    }
    EXPECT_EQ(firstWritten, c.start);
    EXPECT_EQ(lastWritten, c.end - 1);
    EXPECT_EQ(written, c.end - c.start);
  }
}

TEST_F(NoiseReducerTest, ARangeRunInTheMiddleJoinsTheSamplesAroundIt) {
  // The frames around the range are overlap-added as in a whole run, so at gain 0 the range joins
  // the samples around it without a step: the copy is the input again, to the last bit.
  const std::vector<std::int16_t> input = Music(4 * kRate, 1, 3);
  const std::string source = Source(input);
  const std::string output = dir_.File("copy.wav");
  testing::WriteBytes(output, testing::ReadBytes(source));
  NoiseReductionJob job = Hiss(0.0f, 2, 4, 2, 0);
  job.range = NoiseRange::Window;
  job.start = kRate + 3;
  job.end = 3 * kRate;
  ASSERT_EQ(Run(job, source, output).status, RunStatus::Done);
  EXPECT_EQ(Compare(input, ReadAll(output)).worst, 0);
}

TEST_F(NoiseReducerTest, RemovesHissAndKeepsTheTones) {
  // Tones at about 0 dB signal to noise over the processed band: a normal DeHiss must improve the
  // ratio of the result to the clean tones.
  const std::int64_t length = 4 * kRate;
  const std::vector<std::int16_t> clean = Music(length, 1, 4, 0);
  const std::vector<std::int16_t> noisy = Music(length, 1, 4, 3000);
  const std::string source = Source(noisy);
  const std::string output = dir_.File("out.wav");
  // Hiss of standard deviation 3000 / sqrt(3): gain log10(variance) + 0.4.
  const float gain = static_cast<float>(std::log10(3000.0 * 3000.0 / 3.0) + 0.4);
  ASSERT_EQ(Run(Hiss(gain, 2, 4, 2, 0), source, output).status, RunStatus::Done);
  const std::vector<std::int16_t> out = ReadAll(output);
  double signal = 0, before = 0, after = 0;
  for (std::size_t i = kRate; i < clean.size(); ++i) {
    signal += static_cast<double>(clean[i]) * clean[i];
    before += std::pow(noisy[i] - clean[i], 2);
    after += std::pow(out[i] - clean[i], 2);
  }
  const double snrBefore = 10 * std::log10(signal / before), snrAfter = 10 * std::log10(signal / after);
  EXPECT_GT(snrAfter, snrBefore + 6) << snrBefore << " dB -> " << snrAfter << " dB";
}

TEST_F(NoiseReducerTest, DeNoiseSubtractsTheNoisePrintByWeight) {
  // Noise only, white hiss and a rumble whose power lies mostly below the band split: a NoisePrint
  // taken from it, then weight 20 removes the noise in every band while weight 0.01 leaves the signal
  // almost as it was.
  const std::int64_t length = 4 * kRate;
  std::vector<std::int16_t> rumble = testing::Noise(length, 12, 2000);
  double low = 0;
  for (auto& v : rumble) {
    low = 0.995 * low + 0.005 * v;
    v = static_cast<std::int16_t>(std::lround(40 * low));
  }
  const std::pair<const char*, std::vector<std::int16_t>> kinds[] = {
      {"hiss", testing::Noise(length, 9, 2000)}, {"rumble", rumble}};
  auto energy = [](const std::vector<std::int16_t>& x) {
    double sum = 0;
    for (std::size_t i = kRate; i < x.size(); ++i)
      sum += static_cast<double>(x[i]) * x[i];
    return sum;
  };
  for (const auto& [kind, noise] : kinds) {
    SCOPED_TRACE(kind);
    const std::string source = Source(noise);
    CurrentNoisePrint current;
    {
      WaveFile file(&ui_);
      ASSERT_TRUE(file.Open(source, kOpenRead));
      NoProgress progress;
      ASSERT_EQ(TakeNoisePrint(&file, 0, length - 1, current, dir_.path(), progress, ui_), RunStatus::Done);
    }
    for (float weight : {20.0f, 0.01f}) {
      SCOPED_TRACE(weight);
      NoiseReductionJob job;
      job.tool = NoiseTool::DeNoise;
      job.value = weight;
      job.frequencyCarving = 0;
      job.noisePrint = &current.Record();
      const std::string output = dir_.File("out.wav");
      ASSERT_EQ(Run(job, source, output).status, RunStatus::Done);
      const std::vector<std::int16_t> out = ReadAll(output);
      if (weight > 1) {
        // Below the split too: the rumble went through untouched when only the high band was worked.
        EXPECT_LT(energy(out) / energy(noise), 0.01);
      } else {
        double error = 0;
        for (std::size_t i = kRate; i < out.size(); ++i)
          error += std::pow(out[i] - noise[i], 2);
        // The lowest bin assumes the rumble under it generously, so a little of it goes even at this
        // weight (1.5 % of its power).
        EXPECT_GT(10 * std::log10(energy(noise) / error), 17.0) << "almost unchanged";
      }
    }
  }
}

TEST_F(NoiseReducerTest, AStereoFileUsesAMonoNoisePrintForBothChannels) {
  const std::int64_t length = 3 * kRate;
  const std::string mono = dir_.File("mono.wav");
  testing::WriteCanonicalWave(mono, 1, kRate, 16, testing::Noise(length, 10, 1500));
  CurrentNoisePrint current;
  {
    WaveFile file(&ui_);
    ASSERT_TRUE(file.Open(mono, kOpenRead));
    NoProgress progress;
    ASSERT_EQ(TakeNoisePrint(&file, 0, length - 1, current, dir_.path(), progress, ui_), RunStatus::Done);
  }
  const std::string source = Source(testing::Noise(2 * length, 11, 1500), 2);
  NoiseReductionJob job;
  job.tool = NoiseTool::DeNoise;
  job.value = 20.0f;
  job.noisePrint = &current.Record();
  const std::string output = dir_.File("out.wav");
  ASSERT_EQ(Run(job, source, output).status, RunStatus::Done);
  const std::vector<std::int16_t> out = ReadAll(output);
  const std::vector<std::int16_t> in = ReadAll(source);
  for (int channel : {0, 1}) {
    double before = 0, after = 0;
    for (std::size_t i = kRate * 2 + static_cast<std::size_t>(channel); i < in.size(); i += 2) {
      before += static_cast<double>(in[i]) * in[i];
      after += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_LT(after, 0.01 * before) << "channel " << channel << " loses its noise";
  }
}

TEST_F(NoiseReducerTest, RefusesAMissingNoisePrintOrModel) {
  const std::string source = Source(Music(2 * kRate, 1, 12));
  NoiseReductionJob job;
  job.tool = NoiseTool::DeNoise;
  EXPECT_EQ(Run(job, source, dir_.File("a.wav")).status, RunStatus::Failed);
  NoisePrintRecord record;  // no valid model at all
  job.noisePrint = &record;
  EXPECT_EQ(Run(job, source, dir_.File("b.wav")).status, RunStatus::Failed);
  EXPECT_EQ(ui_.errors, (std::vector<std::string>{
                            "Noiseprint for DeNoise operation has not been selected.",
                            "The block you selected is not appropriate (frequency analysis of its\ncontents "
                            "reveals no noise reduction would be achieved). Select a new block and run "
                            "NoisePrint again."}));
}

TEST_F(NoiseReducerTest, WorksEightBitFilesInUnitsOfTheByte) {
  // Bytes around 128 with their tones: unchanged at gain 0, silence stays 128, and the offset is
  // restored on writing.
  std::vector<std::int16_t> samples = Music(3 * kRate, 1, 13);
  for (auto& s : samples)
    s = static_cast<std::int16_t>(s / 256 * 256);
  const std::string source = Source(samples, 1, 8);
  const std::string output = dir_.File("out.wav");
  ASSERT_EQ(Run(Hiss(0.0f, 2, 4, 2, 0), source, output).status, RunStatus::Done);
  const std::vector<std::uint8_t> in = testing::ReadBytes(source), out = testing::ReadBytes(output);
  ASSERT_EQ(in.size(), out.size());
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + 44, out.begin())) << "the same 8-bit format";
  int worst = 0;
  for (std::size_t i = 44 + 4; i < in.size(); ++i)
    worst = std::max(worst, std::abs(in[i] - out[i]));
  EXPECT_LE(worst, 1);

  const std::string silence = Source(std::vector<std::int16_t>(2 * kRate, 0), 1, 8);
  ASSERT_EQ(Run(Hiss(5.0f), silence, output).status, RunStatus::Done);
  const std::vector<std::uint8_t> quiet = testing::ReadBytes(output);
  EXPECT_TRUE(std::all_of(quiet.begin() + 44, quiet.end(), [](std::uint8_t b) { return b == 128; }));

  // The same gain removes less from an 8-bit file: 0.7 g in the exponent and a 256th of the level.
  std::vector<std::int16_t> hiss = testing::Noise(3 * kRate, 14, 10);
  for (auto& s : hiss)
    s = static_cast<std::int16_t>(s * 256);
  const std::string noisy = Source(hiss, 1, 8);
  ASSERT_EQ(Run(Hiss(1.0f, 2, 4, 2, 0), noisy, output).status, RunStatus::Done);
  const std::vector<std::uint8_t> kept = testing::ReadBytes(output), original = testing::ReadBytes(noisy);
  double before = 0, after = 0;
  for (std::size_t i = 44 + kRate; i < kept.size(); ++i) {
    before += std::pow(original[i] - 128.0, 2);
    after += std::pow(kept[i] - 128.0, 2);
  }
  EXPECT_GT(after, 0.5 * before) << "an 8-bit hiss of 10 is well above the level of gain 1";
}

TEST_F(NoiseReducerTest, SoundAfterALongDigitalSilencePassesThrough) {
  // Fifteen seconds of zeros drive the level-tracking sums to nothing (0.999^120000 is below the
  // smallest float); the sound after them must come through as it is, not as 0 / 0.
  std::vector<std::int16_t> input(15 * kRate, 0);
  const std::vector<std::int16_t> music = Music(3 * kRate, 1, 21);
  input.insert(input.end(), music.begin(), music.end());
  const std::string source = Source(input);
  const std::string output = dir_.File("out.wav");
  ASSERT_EQ(Run(Hiss(0.0f, 2, 4, 2, 0), source, output).status, RunStatus::Done);
  const std::vector<std::int16_t> out = ReadAll(output);
  ASSERT_EQ(out.size(), input.size());
  const auto sound = static_cast<std::ptrdiff_t>(15 * kRate);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + sound - 1024, [](std::int16_t v) { return v == 0; }));
  const Difference d =
      Compare({input.begin() + sound + kRate, input.end()}, {out.begin() + sound + kRate, out.end()});
  EXPECT_LT(d.rms, 2.0);
  EXPECT_LT(d.worst, 100);
}

TEST_F(NoiseReducerTest, ClipsToTheFormat) {
  // A full-scale square wave rings when its high band changes; the result stays inside the format.
  std::vector<std::int16_t> square(2 * kRate);
  for (std::size_t i = 0; i < square.size(); ++i)
    square[i] = (i / 20) % 2 ? 32767 : -32768;
  const std::string source = Source(square);
  const std::string output = dir_.File("out.wav");
  ASSERT_EQ(Run(Hiss(7.0f, 2, 4, 2, 5), source, output).status, RunStatus::Done);
  const std::vector<std::int16_t> out = ReadAll(output);
  EXPECT_NE(std::count(out.begin(), out.end(), 32767) + std::count(out.begin(), out.end(), -32768), 0)
      << "the ringing reaches the limits and is clipped there";
}

TEST_F(NoiseReducerTest, ABreakKeepsWhatWasWrittenInAValidFile) {
  const std::int64_t length = 5 * kRate;
  const std::string source = Source(Music(length, 2, 15), 2);
  const std::string output = dir_.File("out.wav");
  NoiseReductionJob job = Hiss(5.0f);
  int frames = 0;
  ProgressFunction progress([&](double) { return ++frames == 40 ? Flow::Stop : Flow::Continue; });
  job.progress = &progress;
  const NoiseReductionResult result = Run(job, source, output);
  EXPECT_EQ(result.status, RunStatus::BrokenOff);
  EXPECT_TRUE(result.interrupted);
  EXPECT_GT(result.samplesWritten, 0);
  EXPECT_LT(result.samplesWritten, length);
  WaveFile check;
  ASSERT_TRUE(check.Open(output, kOpenRead)) << "the header describes what was written";
  EXPECT_EQ(check.GetLength(), result.samplesWritten);
  EXPECT_EQ(testing::FileSize(output), 44 + 4 * result.samplesWritten);
}

TEST_F(NoiseReducerTest, AFullDiskStopsTheRunWithItsMessage) {
  const std::int64_t length = 5 * kRate;
  const std::string source = Source(Music(length, 1, 16));
  const std::string output = dir_.File("out.wav");
  WaveFile in(&ui_), out;  // the output layer quiet: the engine's own message is the one to see
  ASSERT_TRUE(in.Open(source, kOpenRead));
  ASSERT_TRUE(out.Open(output, kOpenCreateReadWrite));
  NoiseReductionJob job = Hiss(5.0f);
  job.source = &in;
  job.output = &out;
  job.ui = &ui_;
  NoiseReductionResult result;
  {
    const testing::FileSizeLimit limit(44 + 2 * 20000 + 100);  // room for 20050 samples
    result = RunNoiseReduction(job);
  }
  out.Close();
  EXPECT_EQ(result.status, RunStatus::DiskFull);
  EXPECT_EQ(ui_.errors, std::vector<std::string>{"Disk full."});
  EXPECT_GT(result.samplesWritten, 19000);
  EXPECT_LE(result.samplesWritten, 20050);
  WaveFile check;
  ASSERT_TRUE(check.Open(output, kOpenRead));
  EXPECT_EQ(check.GetLength(), result.samplesWritten);
}

TEST_F(NoiseReducerTest, ShortRangesNeedContextOnBothSides) {
  // Normal frame and smoothing: hop 256, v = 15, w = 7. A block of fewer than 15 hops needs seven
  // hops of material before and after it.
  const std::int64_t length = 4 * kRate;
  const std::string source = Source(Music(length, 1, 17));
  struct Case {
    std::int64_t start, end;
    std::vector<std::string> errors;
  };
  const std::string left = "There is too little material on the left hand side of the block.";
  const std::string right = "There is too little material on the right hand side of the block.";
  const std::vector<Case> cases = {
      {100, 1100, {left}},                        // at the very start of the file
      {16000, 17000, {}},                         // the same block in the middle
      {length - 1000, length - 100, {right}},     // at the very end
      {0, 200, {left}},                           //
      {1000, 1000 + 256 + 15 * 256, {}},          // 15 main frames: no context needed
      {1000, 1000 + 256 + 15 * 256 - 1, {left}},  // one sample less: 14
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " .. " << c.end);
    ui_.errors.clear();
    const std::string output = dir_.File("copy.wav");
    testing::WriteBytes(output, testing::ReadBytes(source));
    NoiseReductionJob job = Hiss(5.0f);
    job.range = NoiseRange::Block;
    job.start = c.start;
    job.end = c.end;
    const NoiseReductionResult result = Run(job, source, output);
    EXPECT_EQ(result.status, c.errors.empty() ? RunStatus::Done : RunStatus::Failed);
    EXPECT_EQ(ui_.errors, c.errors);
    if (!c.errors.empty()) {
      EXPECT_EQ(testing::ReadBytes(output), testing::ReadBytes(source)) << "nothing written";
    }
  }
  // An empty range, or one past the end, is the caller's mistake and is refused.
  ui_.errors.clear();
  NoiseReductionJob outside = Hiss(5.0f);
  outside.range = NoiseRange::Block;
  outside.start = length - 10;
  outside.end = length + 10;
  EXPECT_EQ(Run(outside, source, dir_.File("copy.wav")).status, RunStatus::Failed);
  EXPECT_EQ(ui_.errors, std::vector<std::string>{"The range to process does not lie inside the soundfile " +
                                                 source + "."});

  // A whole file of fewer than v frames has no context at all: both sides are short.
  ui_.errors.clear();
  const std::string tiny = Source(Music(2000, 1, 18));
  EXPECT_EQ(Run(Hiss(5.0f), tiny, dir_.File("tiny.wav")).status, RunStatus::Failed);
  EXPECT_EQ(ui_.errors, (std::vector<std::string>{left, right}));
}

TEST_F(NoiseReducerTest, PlansFramesFromTheDocumentedQuantities) {
  const std::string source = Source(Music(4 * kRate, 1, 19));
  WaveFile in, out;
  ASSERT_TRUE(in.Open(source, kOpenRead));
  const std::string copy = dir_.File("copy.wav");
  testing::WriteBytes(copy, testing::ReadBytes(source));
  ASSERT_TRUE(out.Open(copy, kOpenReadWrite));
  NoiseReductionJob job = Hiss(5.0f);  // m 512, c 256, E 256, v 15, w 7; 32000 samples
  job.source = &in;
  job.output = &out;
  job.range = NoiseRange::Block;
  job.start = 10000;
  job.end = 20001;  // last sample 20000
  NoiseReducer reducer(job);
  ASSERT_EQ(reducer.Construct(), RunStatus::Done);
  const NoiseReductionPlan& plan = reducer.Plan();
  EXPECT_TRUE(plan.earlyStart);
  EXPECT_EQ(plan.g, 9744);         // G = start - E
  EXPECT_EQ(plan.history, 7);      // P = min(G / E, w)
  EXPECT_EQ(plan.main, 39);        // U = (20000 - 256 - 9744 + 1) / 256
  EXPECT_EQ(plan.covered, 19984);  // S = G + c + U E
  EXPECT_EQ(plan.remainder, 16);   // R = end - S: one more frame
  EXPECT_EQ(plan.future, 7);       // X = min((32000 - S) / E, w)
  EXPECT_EQ(plan.frames, 53);      // T = P + U + X
  EXPECT_EQ(plan.firstRead, 9744 - 7 * 256);
  EXPECT_EQ(plan.firstOutput, 8);
  EXPECT_EQ(plan.lastOutput, 47);

  // Near the start the early start is undone when it would cost history frames.
  job.start = 3 * 256 + 10;
  NoiseReducer nearStart(job);
  ASSERT_EQ(nearStart.Construct(), RunStatus::Done);
  EXPECT_FALSE(nearStart.Plan().earlyStart);
  EXPECT_EQ(nearStart.Plan().g, job.start);
  EXPECT_EQ(nearStart.Plan().history, 3);
}

TEST_F(NoiseReducerTest, ATestRunGivesTheLocalRangeOfAWindowRun) {
  const std::int64_t length = 6 * kRate;
  const std::vector<std::int16_t> input = Music(length, 2, 20, 2000);
  const std::string source = Source(input, 2);
  TemporaryFolder folder(dir_.path());
  WaveFile in(&ui_);
  ASSERT_TRUE(in.Open(source, kOpenRead));
  NoiseReductionJob job = Hiss(6.0f);
  job.source = &in;
  job.ui = &ui_;
  const NoiseReductionTestResult test = RunNoiseReductionTest(job, 3 * kRate, kDefaultLocalSeconds, folder);
  ASSERT_EQ(test.result.status, RunStatus::Done);
  EXPECT_EQ(test.start, 3 * kRate - 5 * kRate / 2);
  EXPECT_EQ(test.end, 3 * kRate + 5 * kRate / 2 + 1);
  EXPECT_EQ(test.length, test.end - test.start);
  const std::vector<std::int16_t> local = ReadAll(test.path);

  const std::string copy = dir_.File("copy.wav");
  testing::WriteBytes(copy, testing::ReadBytes(source));
  NoiseReductionJob window = Hiss(6.0f);
  window.range = NoiseRange::Window;
  window.start = test.start;
  window.end = test.end;
  ASSERT_EQ(Run(window, source, copy).status, RunStatus::Done);
  const std::vector<std::int16_t> whole = ReadAll(copy);
  ASSERT_EQ(local.size(), static_cast<std::size_t>(2 * test.length));
  EXPECT_TRUE(std::equal(local.begin(), local.end(), whole.begin() + 2 * test.start));

  // The local range is clipped to the file; a local time that is not positive is refused.
  const NoiseReductionTestResult atEnd = RunNoiseReductionTest(job, length - 10, 4.0, folder);
  EXPECT_EQ(atEnd.end, length);
  const NoiseReductionTestResult refused = RunNoiseReductionTest(job, 100, 0.0, folder);
  EXPECT_TRUE(refused.path.empty());
  EXPECT_EQ(ui_.errors.back(), "Invalid value for the local processing time.");
}

}  // namespace
}  // namespace velt
