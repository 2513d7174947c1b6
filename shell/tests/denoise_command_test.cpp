// velt denoise and velt dehiss end to end: the built program, a scratch data folder and real soundfiles
// with a noise-only lead-in, as a transfer of a record or a tape has one.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/wave_file.h"
#include "run/run_texts.h"
#include "spectral/noise_tools.h"
#include "spectral/texts.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

constexpr int kRate = 22050;
// 22050 * 3 / 2 gives 33075 frames, one and a half seconds; with four seconds of tones after it,
// kLength comes to 33075 + 88200 = 121275 frames.
constexpr std::int64_t kLeadIn = kRate * 3 / 2;  // noise only
constexpr std::int64_t kLength = kLeadIn + 4 * kRate;

using Outcome = testing::ProgramOutcome;

// Three steady tones after the lead-in, RMS about 3000.
std::vector<double> Clean(std::int64_t frames = kLength) {
  // Frames before kLeadIn stay zero, so after Noisy adds its noise the lead-in holds noise alone,
  // which is what TakeNoisePrint measures.
  std::vector<double> s(static_cast<std::size_t>(frames), 0.0);
  for (std::int64_t t = kLeadIn; t < frames; ++t) {
    const double time = static_cast<double>(t) / kRate;
    // The three amplitudes sum to at most 5300, far inside the 16-bit range, so any clamping in
    // Noisy comes from the noise alone.
    s[static_cast<std::size_t>(t)] = 3000 * std::sin(2 * std::numbers::pi * 440 * time) +
                                     1500 * std::sin(2 * std::numbers::pi * 1320 * time + 0.3) +
                                     800 * std::sin(2 * std::numbers::pi * 2900 * time + 1.1);
  }
  return s;
}

// The clean signal with white noise of the given RMS (sum of four uniform values: near Gaussian).
std::vector<std::int16_t> Noisy(const std::vector<double>& clean, double noiseRms, std::uint64_t seed,
                                int channels = 1) {
  testing::Random random(seed);
  std::vector<std::int16_t> out(clean.size() * static_cast<std::size_t>(channels));
  for (std::size_t t = 0; t < clean.size(); ++t) {
    for (int c = 0; c < channels; ++c) {
      double n = 0;
      for (int k = 0; k < 4; ++k)
        n += random.Uniform() - 0.5;
      // Four values uniform over a span of one sum to a variance of 4/12 = 1/3; the factor sqrt(3)
      // brings that to 1, so noiseRms is the RMS of the added noise.
      const double v = clean[t] + noiseRms * n * std::sqrt(3.0);
      // Samples are interleaved frame by frame, and every channel of a frame gets its own noise
      // over the same clean value; the clamp keeps loud noise peaks from wrapping when cast to
      // int16.
      out[t * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
  }
  return out;
}

// Reads every frame, interleaved, so the vector holds length times channels samples. EXPECT is
// used rather than ASSERT because gtest's ASSERT macros only compile in functions returning void.
std::vector<std::int16_t> Frames(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  std::vector<std::int16_t> out(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  file.Read(out.data(), file.GetLength());
  return out;
}

// 10 log10(signal / error) over [from, to) of a mono soundfile's samples.
double Snr(const std::vector<double>& clean, const std::vector<std::int16_t>& y, std::int64_t from,
           std::int64_t to) {
  // y is indexed by frame, so only mono results compare correctly. For example, an error energy
  // one tenth of the signal energy gives 10 dB, and an exact match divides by zero error and
  // yields infinity.
  double signal = 0, error = 0;
  for (std::int64_t t = from; t < to; ++t) {
    const double c = clean[static_cast<std::size_t>(t)];
    signal += c * c;
    error += (y[static_cast<std::size_t>(t)] - c) * (y[static_cast<std::size_t>(t)] - c);
  }
  return 10 * std::log10(signal / error);
}

// Each test gets its own ScratchDir. SetUp creates the tmp folder first because Environment points
// TMPDIR there, and several tests check that it is empty after a run.
class DeNoiseCommand : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_.File("tmp")); }

  // Each call starts a new process of the built program. Only the data folder, and so the
  // NoisePrint library and the current selection, carries state from one call to the next.
  Outcome Velt(const std::string& arguments) const {
    return testing::RunProgram(VELT_EXECUTABLE, arguments, {.environment = Environment()});
  }
  // The data and temporary folders in the scratch folder.
  std::string Environment() const {
    return "VELT_DATA_DIR=" + dir_.File("data") + " TMPDIR=" + dir_.File("tmp");
  }

  // The noisy take (noise as loud as the tones: 0 dB SNR), and the current NoisePrint from its lead-in.
  std::string Take(const std::string& name = "take.wav", int rate = kRate, int bits = 16) {
    // Every take uses seed 5 and noise RMS 2500, so takes of any rate or resolution hold the same
    // sample values as clean_, and only their format differs.
    const std::string path = dir_.File(name);
    testing::WriteCanonicalWave(path, 1, rate, bits, Noisy(clean_, 2500, 5));
    return path;
  }
  void TakeNoisePrint(const std::string& path, const std::string& name = "") {
    // The block 0:kLeadIn covers only the noise-only lead-in, frames 0 to 33074. A name is
    // single-quoted so that it reaches the program as one argument.
    const Outcome taken = Velt("noiseprint take " + path + " --block 0:" + std::to_string(kLeadIn) +
                               (name.empty() ? "" : " --name '" + name + "'"));
    // A fatal failure here only leaves this helper; the calling test goes on unless it checks for
    // it.
    ASSERT_EQ(taken.status, 0) << taken.out;
  }

  testing::ScratchDir dir_;
  // Built once per fixture at kRate. Snr compares every result against it.
  std::vector<double> clean_ = Clean();
};

// The table shows that list names ignore case, spaces, dashes and underscores, and that the
// carving list starts with none, so each named entry sits one index later there (very-small is 0
// for frame-size but 1 for carving).
TEST(DeNoiseChoices, ListEntriesAndValuesAreReadAsTheDialogNamesThem) {
  struct Case {
    const char* text;
    bool carving;
    // value_or(-1) in the loop turns a rejected text into -1, so refusals compare equal to this
    // marker.
    int index;  // -1: not an entry
  };
  const std::vector<Case> cases = {
      {"very-small", false, 0}, {"Very small", false, 0}, {"VERYSMALL", false, 0}, {"normal", false, 2},
      {"very_large", false, 4}, {"none", false, -1},      {"none", true, 0},       {"very-small", true, 1},
      {"Very Large", true, 5},  {"huge", false, -1},      {"", false, -1},         {"2", false, -1},
  };
  const ParameterSpec& list = *NoiseParameterTable(NoiseTool::DeNoise).Find("frame-size");
  const ParameterSpec& carving = *NoiseParameterTable(NoiseTool::DeNoise).Find("carving");
  for (const Case& c : cases) {
    const auto choice = (c.carving ? carving : list).ValueOf(c.text);
    EXPECT_EQ(choice.value_or(-1), c.index) << c.text << (c.carving ? " (carving)" : "");
  }
  // The value as given, and the list entry the dialog shows for it.
  auto value = [](NoiseTool tool, const char* text) {
    // Parses text against the parameter that holds the tool's main value, whether that text is a
    // list name or a number.
    return NoiseParameterTable(tool).Find(NoiseValueKey(tool))->ValueOf(text);
  };
  auto entry = [](NoiseTool tool, std::optional<double> given) {
    // An absent value becomes -1 before the lookup, so a failed parse still produces an index to
    // compare.
    return ListIndexForValue(tool, static_cast<float>(given.value_or(-1)));
  };
  EXPECT_EQ(value(NoiseTool::DeNoise, "Very large"), 15.0);
  EXPECT_EQ(entry(NoiseTool::DeNoise, value(NoiseTool::DeNoise, "Very large")), 4);
  EXPECT_EQ(value(NoiseTool::DeHiss, "very small"), 2.0);
  EXPECT_EQ(entry(NoiseTool::DeHiss, value(NoiseTool::DeHiss, "very small")), 0);
  EXPECT_EQ(value(NoiseTool::DeNoise, "0.4"), 0.4);
  // A number given directly is kept as it is, and the dialog shows the entry it falls under: 0.4
  // lies between very-small 0.05 and the default 0.16 as printed by the help, giving entry 1.
  EXPECT_EQ(entry(NoiseTool::DeNoise, value(NoiseTool::DeNoise, "0.4")), 1)
      << "the entry whose threshold 0.4 does not exceed";
  EXPECT_EQ(value(NoiseTool::DeHiss, "7"), 7.0);
  EXPECT_EQ(entry(NoiseTool::DeHiss, value(NoiseTool::DeHiss, "7")), 4);
  // Partial numbers, nan and inf are refused as well as words, so only finite numbers or list
  // names are accepted.
  for (const char* bad : {"", "1.5x", "nan", "inf", "loud"}) {
    EXPECT_FALSE(value(NoiseTool::DeNoise, bad).has_value()) << bad;
  }
}

// The help text has to show each tool's value range, the list values and defaults, and a usage
// example; dehiss offers no --noiseprint because it measures its own noise.
TEST_F(DeNoiseCommand, HelpTeachesDefaultsLimitsAndExamples) {
  const Outcome deNoise = Velt("denoise --help");
  EXPECT_EQ(deNoise.status, 0);
  for (const char* text :
       {"a number from 0.01 to 20.0", "very-small 0.05", "very-large 15.0", "(default 0.16)",
        "very-small 128", "very-large 2048", "none, very-small", "(default normal)", "(default very-large)",
        "--noiseprint", "--test-at", "velt denoise take.wav clean.wav"}) {
    EXPECT_TRUE(Has(deNoise, text)) << text << " in " << deNoise.out;
  }
  const Outcome deHiss = Velt("dehiss --help");
  EXPECT_EQ(deHiss.status, 0);
  for (const char* text :
       {"a number from 0.0 to 10.0", "very-small 2.0", "or measured (the default)", "velt dehiss take.wav"}) {
    EXPECT_TRUE(Has(deHiss, text)) << text << " in " << deHiss.out;
  }
  EXPECT_FALSE(Has(deHiss, "--noiseprint"));
}

TEST_F(DeNoiseCommand, WholeFileRunsImproveTheSnrAndReport) {
  const std::string take = Take();
  TakeNoisePrint(take);
  const auto before = Frames(take);
  // The SNR window skips a quarter second (5512 frames) after the tones begin and before the file
  // ends, giving frames 38587 to 115762.
  const double snrIn = Snr(clean_, before, kLeadIn + kRate / 4, kLength - kRate / 4);

  const Outcome deNoise = Velt("denoise " + take + " " + dir_.File("clean.wav"));
  ASSERT_EQ(deNoise.status, 0) << deNoise.out;
  // The report names the whole length, 121275 samples; a run this short reports 0 minutes.
  EXPECT_TRUE(Has(deNoise, "Processing completed succesfully. Processing time for " +
                               std::to_string(kLength) + " samples = 0 min."))
      << deNoise.out;
  // The ratio line must start after a real line break, not run on from the previous text.
  EXPECT_TRUE(Has(deNoise, "\nProcessing time / play time ratio ="))
      << "the report's line breaks reach the terminal";
  const auto denoised = Frames(dir_.File("clean.wav"));
  ASSERT_EQ(denoised.size(), before.size());
  const double snrDeNoise = Snr(clean_, denoised, kLeadIn + kRate / 4, kLength - kRate / 4);
  // With the noise as loud as the tones, denoise has to gain more than 10 dB and dehiss, below,
  // more than 7 dB.
  EXPECT_GT(snrDeNoise, snrIn + 10) << "in " << snrIn << " dB";

  // In JSON output, a whole-file run reports range null, and without --register the result is not
  // registered.
  const Outcome deHiss = Velt("dehiss " + take + " " + dir_.File("hiss.wav") + " --gain 7.2 --json");
  ASSERT_EQ(deHiss.status, 0) << deHiss.out;
  for (const char* field : {"\"tool\":\"dehiss\"", "\"gain\":7.2", "\"range\":null", "\"interrupted\":false",
                            "\"ratio\":", "\"preciseRatio\":", "\"registered\":false", "\"samples\":"}) {
    EXPECT_TRUE(Has(deHiss, field)) << field << " in " << deHiss.out;
  }
  const double snrDeHiss =
      Snr(clean_, Frames(dir_.File("hiss.wav")), kLeadIn + kRate / 4, kLength - kRate / 4);
  EXPECT_GT(snrDeHiss, snrIn + 7) << "in " << snrIn << " dB";

  // Both runs write new destinations; the take is read again and must match its samples from
  // before.
  EXPECT_EQ(Frames(take), before) << "the source is never changed";
  // The check runs only where sox is installed; "-n stat" reads the whole result and discards the
  // output, so only its exit status counts.
  if (testing::HaveProgram("sox")) {
    EXPECT_EQ(testing::Run("sox " + dir_.File("clean.wav") + " -n stat 2>/dev/null"), 0)
        << "sox reads the result";
  }
}

TEST_F(DeNoiseCommand, ARangeRunChangesOnlyItsRange) {
  const std::string take = Take();
  TakeNoisePrint(take);
  const auto x = Frames(take);
  // start is 33075 + 22050 = 55125 and end is 33075 + 66150 = 99225; the range is half-open, so
  // the program reports samples 55125 to 99224.
  const std::int64_t start = kLeadIn + kRate, end = kLeadIn + 3 * kRate;
  // The gain that assumes the hiss the take has (RMS 2500: 10^(g - 0.4) = 2500^2).
  for (const char* tool : {"denoise", "dehiss --gain 7.2"}) {
    // The first six letters give distinct names, "denois.wav" and "dehiss.wav", and the gain
    // option does not end up in the file name.
    const std::string out = dir_.File(std::string(tool).substr(0, 6) + ".wav");
    const Outcome run = Velt(std::string(tool) + " " + take + " " + out + " --range " +
                             std::to_string(start) + ":" + std::to_string(end));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Has(run, "Processing completed")) << "a range run shows no report: " << run.out;
    EXPECT_TRUE(Has(run, "samples " + std::to_string(start) + " to " + std::to_string(end - 1))) << run.out;
    const auto y = Frames(out);
    ASSERT_EQ(y.size(), x.size());
    std::int64_t changed = 0;
    for (std::int64_t t = 0; t < kLength; ++t) {
      if (t < start || t >= end) {
        // Every sample outside the range must come through bit for bit.
        ASSERT_EQ(y[static_cast<std::size_t>(t)], x[static_cast<std::size_t>(t)])
            << tool << " outside, at " << t;
      } else {
        changed += y[static_cast<std::size_t>(t)] != x[static_cast<std::size_t>(t)];
      }
    }
    // More than nine tenths of the 44100 range samples, that is over 39690, must change, so a run
    // that left the range alone fails here.
    EXPECT_GT(changed, (end - start) * 9 / 10) << tool;
    EXPECT_GT(Snr(clean_, y, start, end), Snr(clean_, x, start, end) + 7) << tool;
  }
}

TEST_F(DeNoiseCommand, RefusalsComeFirstAndLeaveNothingBehind) {
  const std::string take = Take();
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  // Without a NoisePrint yet.
  const Outcome none = Velt("denoise " + take + " " + dir_.File("out.wav"));
  // Exit status 1 marks refusals found after the soundfile is read; status 2, in the cases below,
  // marks bad usage.
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none, text::kNoisePrintNotSelected)) << none.out;
  EXPECT_TRUE(Has(none, "NoisePrint: none")) << none.out;
  EXPECT_FALSE(Has(none, "Do you want to register this file?"))
      << "refused before the registration is offered";

  // A NoisePrint of another sampling frequency, and one of another resolution.
  TakeNoisePrint(Take("other-rate.wav", kRate * 2));
  const Outcome otherRate = Velt("denoise " + take + " " + dir_.File("out.wav"));
  EXPECT_EQ(otherRate.status, 1);
  EXPECT_TRUE(Has(otherRate, text::kIncompatibleNoisePrint)) << otherRate.out;
  // The NoisePrint and both formats are named.
  EXPECT_TRUE(
      Has(otherRate, fmt::format("The current NoisePrint \"Anonymous\" was taken from a soundfile of {} Hz, "
                                 "16 bits, mono; this soundfile is {} Hz, 16 bits, mono.",
                                 kRate * 2, kRate)))
      << otherRate.out;
  const std::string eightBit = Take("eight.wav", kRate, 8);
  // The current print is set back to 22050 Hz and 16 bits, so the 8-bit take differs from it only
  // in resolution.
  TakeNoisePrint(take);
  const Outcome otherBits = Velt("denoise " + eightBit + " " + dir_.File("out.wav"));
  EXPECT_EQ(otherBits.status, 1);
  EXPECT_TRUE(Has(otherBits, text::kIncompatibleNoisePrint)) << otherBits.out;
  EXPECT_EQ(Velt("dehiss " + eightBit + " " + dir_.File("out8.wav")).status, 0)
      << "DeHiss needs no NoisePrint";

  // Normal frame: E 256, v 15, w 7; a range needs 7 frames of context on each side unless it holds 15.
  const std::vector<Case> cases = {
      {"denoise " + take + " " + take, 2, text::kOutputSameAsInput},
      {"dehiss " + take + " " + dir_.File("out.mp3"), 2, text::kOutputNeedsWavExtension},
      {"denoise " + take + " " + dir_.File("out.wav") + " --weight 25", 2, text::kWeightOutOfRange},
      {"dehiss " + take + " " + dir_.File("out.wav") + " --gain -1", 2, text::kGainOutOfRange},
      {"dehiss " + take + " " + dir_.File("out.wav") + " --gain loud", 2,
       "--gain loud: give a number or one of very-small"},
      {"denoise " + take + " " + dir_.File("out.wav") + " --overlay huge", 2,
       "--overlay huge: give one of very-small"},
      {"denoise " + take + " --test-at 1.0 --test-seconds 0", 2, text::kInvalidLocalTime},
      {"denoise " + take + " " + dir_.File("out.wav") + " --range 500:2500", 1, text::kTooLittleLeft},
      {"dehiss " + take + " " + dir_.File("out.wav") + " --range " + std::to_string(kLength - 2500) + ":" +
           std::to_string(kLength - 500),
       1, text::kTooLittleRight},
      {"denoise " + take + " " + dir_.File("out.wav") + " --range 1:0", 2, "--range 1:0"},
      {"denoise " + take + " " + dir_.File("out.wav") + " --test-at 1.0", 2,
       "A test run writes no destination"},
  };
  // No case may reach the registration question, so each refusal comes before registration is
  // offered.
  for (const Case& c : cases) {
    const Outcome run = Velt(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.out;
    EXPECT_TRUE(Has(run, c.message)) << c.arguments << ": " << run.out;
    EXPECT_FALSE(Has(run, "Do you want to register this file?")) << c.arguments;
  }
  // None of the refused runs leaves a destination, a registered copy of the source or a temporary
  // file behind.
  EXPECT_FALSE(testing::FileExists(dir_.File("out.wav")));
  EXPECT_FALSE(testing::FileExists(dir_.File("out.mp3")));
  EXPECT_FALSE(testing::FileExists(dir_.File("TAKE__00.WAV"))) << "no refused run registered its source";
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("tmp")));
  // No arguments is a usage error, status 2; a source that does not exist is refused with status
  // 1.
  EXPECT_EQ(Velt("denoise").status, 2);
  EXPECT_EQ(Velt("denoise " + dir_.File("missing.wav")).status, 1);
}

TEST_F(DeNoiseCommand, ANamedNoisePrintBecomesAndStaysCurrent) {
  const std::string take = Take();
  TakeNoisePrint(take, "Lead-in");
  TakeNoisePrint(Take("other-rate.wav", kRate * 2));  // current now, and of no use for take.wav
  // The name is matched regardless of case, since 'LEAD-IN' finds "Lead-in", and the JSON reports
  // the stored spelling.
  const Outcome run = Velt("denoise " + take + " " + dir_.File("out.wav") + " --noiseprint 'LEAD-IN' --json");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "\"noisePrint\":\"Lead-in\"")) << run.out;
  EXPECT_TRUE(Has(Velt("noiseprint show"), "Lead-in")) << "the selection outlives the run";
  // An unknown name is refused before any destination is written.
  const Outcome missing = Velt("denoise " + take + " " + dir_.File("out2.wav") + " --noiseprint Rumble");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing, "There is no noiseprint named \"Rumble\" in the library.")) << missing.out;
  EXPECT_FALSE(testing::FileExists(dir_.File("out2.wav")));
}

TEST_F(DeNoiseCommand, ResultsOfARegisteredSourceCarryTheirParameters) {
  Take("TAKE.WAV");
  TakeNoisePrint(dir_.File("TAKE.WAV"), "Groove");
  // Without a destination, a registered run writes the next member of the source's family,
  // TAKE__01.WAV. Options left out show their defaults in info: a Normal smoothing range and a
  // Very large overlay.
  const Outcome run =
      Velt("denoise --register --weight large --frame-size very-large --carving none --json " +
           dir_.File("TAKE.WAV"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "\"destination\":\"" + dir_.File("TAKE__01.WAV") + "\"")) << run.out;
  EXPECT_TRUE(Has(run, "\"registered\":true"));
  const Outcome info = Velt("info " + dir_.File("TAKE__01.WAV"));
  EXPECT_TRUE(Has(info, "Processing tool:        DeNoise")) << info.out;
  EXPECT_TRUE(Has(info, "NoisePrint: Groove, Weight: 5.00,")) << info.out;
  EXPECT_TRUE(Has(info, "Smoothing range: Normal, Frame size: Very large,")) << info.out;
  EXPECT_TRUE(Has(info, "Frequency carving: None, Overlay: Very large,")) << info.out;

  // Dehiss of the member, with no destination, continues the numbering to TAKE__02.WAV, which info
  // lists as a derivative of TAKE__01.WAV.
  const Outcome hiss = Velt("dehiss --gain 4.5 " + dir_.File("TAKE__01.WAV"));
  ASSERT_EQ(hiss.status, 0) << hiss.out;
  const Outcome hissInfo = Velt("info " + dir_.File("TAKE__02.WAV"));
  EXPECT_TRUE(Has(hissInfo, "Processing tool:        DeHiss")) << hissInfo.out;
  EXPECT_TRUE(Has(hissInfo, "Gain: 4.50,")) << hissInfo.out;
  EXPECT_TRUE(Has(hissInfo, "TAKE__01.WAV (derivative)")) << hissInfo.out;

  // A range run into a member records the tool in its list of local processing.
  const Outcome range =
      Velt("dehiss " + dir_.File("TAKE__01.WAV") + " " + dir_.File("TAKE__02.WAV") + " --range 50000:60000");
  ASSERT_EQ(range.status, 0) << range.out;
  EXPECT_TRUE(Has(Velt("info " + dir_.File("TAKE__02.WAV")), "Local processing: DeHiss"));
}

TEST_F(DeNoiseCommand, ATestRunWritesTheLocalRangeAndIsNotRegistered) {
  const std::string take = Take("TAKE.WAV");
  TakeNoisePrint(take);
  const Outcome kept =
      Velt("denoise --register " + take + " --test-at 2.0 --test-seconds 1.5 --test-output " +
           dir_.File("try.wav") + " --json");
  ASSERT_EQ(kept.status, 0) << kept.out;
  // 2.0 s is frame 44100 and half of 1.5 s is 16537 frames (rounded down from 16537.5), so the
  // test span is 27563 to 60638, which holds 33075 frames.
  const std::int64_t at = 2 * kRate, half = kRate * 3 / 4;
  EXPECT_TRUE(
      Has(kept, "\"start\":" + std::to_string(at - half) + ",\"end\":" + std::to_string(at + half + 1)))
      << kept.out;
  EXPECT_FALSE(Has(kept, "Processing completed")) << "a test run shows no report";
  EXPECT_FALSE(Has(kept, "Do you want to register")) << "nor offers registration";
  // --register has no effect on a test run: no family member appears and no INF file is written
  // beside the test output.
  EXPECT_FALSE(testing::FileExists(dir_.File("TAKE__00.WAV")));
  const auto local = Frames(dir_.File("try.wav"));
  ASSERT_EQ(static_cast<std::int64_t>(local.size()), 2 * half + 1);
  EXPECT_FALSE(testing::FileExists(dir_.File("try.INF")) || testing::FileExists(dir_.File("TRY.INF")));

  // The same stretch as a range run: the test run gives exactly its samples.
  ASSERT_EQ(Velt("denoise " + take + " " + dir_.File("range.wav") + " --no-register --range " +
                 std::to_string(at - half) + ":" + std::to_string(at + half + 1))
                .status,
            0);
  const auto ranged = Frames(dir_.File("range.wav"));
  // The test output must equal the range run's samples at the same offset, so both paths process
  // that span the same way.
  EXPECT_TRUE(std::equal(local.begin(), local.end(), ranged.begin() + (at - half)));

  const Outcome endless =
      Velt("dehiss " + take + " --test-at 40000 --test-seconds inf --test-output " + dir_.File("all.wav"));
  ASSERT_EQ(endless.status, 0) << endless.out;
  EXPECT_EQ(static_cast<std::int64_t>(Frames(dir_.File("all.wav")).size()), kLength)
      << "an endless time is the whole file";

  // One minute and half a second is past the end of a 5.5-second take, which is a usage error.
  const Outcome pastEnd = Velt("dehiss " + take + " --test-at 1:00.5");
  ASSERT_EQ(pastEnd.status, 2) << "1:00.5 lies past the end: " << pastEnd.out;
  // Without --test-output the result goes into TMPDIR and is deleted after the run; --keep leaves
  // it there and prints its path.
  const Outcome removed = Velt("dehiss " + take + " --test-at 40000");
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_TRUE(Has(removed, "is removed again")) << removed.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("tmp"))) << "the temporary result is gone";
  const Outcome keep = Velt("dehiss " + take + " --test-at 40000 --keep");
  ASSERT_EQ(keep.status, 0) << keep.out;
  EXPECT_FALSE(std::filesystem::is_empty(dir_.File("tmp")));
  EXPECT_TRUE(Has(keep, "the result is in " + dir_.File("tmp") + "/")) << keep.out;
}

TEST_F(DeNoiseCommand, AFullDiskStopsTheRunAndWhatWasWrittenStaysDescribed) {
  const std::string take = Take();
  // Files may grow to 100 KiB: the result stops there (and SIGXFSZ must not end the program).
  const Outcome run =
      testing::RunProgram(VELT_EXECUTABLE, "dehiss " + take + " " + dir_.File("out.wav"),
                          {.environment = Environment(), .prefix = "ulimit -f 100; trap '' XFSZ; "});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run, "Disk full.")) << run.out;
  EXPECT_FALSE(Has(run, "Processing completed")) << run.out;
  WaveFile out;
  ASSERT_TRUE(out.Open(dir_.File("out.wav"), kOpenRead));
  EXPECT_GT(out.GetLength(), 0);
  EXPECT_LT(out.GetLength(), kLength);
  // A 44-byte header plus 2 bytes per 16-bit mono frame: the header's length matches the data that
  // was actually written.
  EXPECT_EQ(testing::FileSize(dir_.File("out.wav")), 44 + out.GetLength() * 2);
}

// Starts velt, waits until the destination holds `bytes`, then presses Ctrl-C (SIGINT to the child).
Outcome InterruptWhenWritten(const std::string& environment, const std::string& arguments,
                             const std::string& watched, std::int64_t bytes, const std::string& log) {
  // The child runs sh -c with exec, so the shell is replaced by env and then by velt; the pid that
  // receives SIGINT is velt itself. stdin from /dev/null keeps a prompt from waiting for input.
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string command =
        "exec env " + environment + " " + VELT_EXECUTABLE + " " + arguments + " </dev/null >" + log + " 2>&1";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool sent = false;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG collects a child that has already finished without blocking the polling loop.
    if (::waitpid(child, &status, WNOHANG) == child) break;
    std::error_code error;
    // The error_code form reports a destination that does not exist yet instead of throwing.
    const auto size = std::filesystem::file_size(watched, error);
    // The interrupt goes out once, as soon as the destination reaches the given size; polling then
    // continues until the child ends or the 30 seconds pass.
    if (!sent && !error && static_cast<std::int64_t>(size) >= bytes) {
      ::kill(child, SIGINT);
      sent = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!sent || !WIFEXITED(status)) ::waitpid(child, &status, 0);
  // A child ended by a signal rather than an exit yields status -1.
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  for (std::uint8_t b : testing::ReadBytes(log))
    outcome.out.push_back(static_cast<char>(b));
  return outcome;
}

TEST_F(DeNoiseCommand, CtrlCStopsTheRunKeepsAValidDestinationAndRegistersIt) {
  // Two minutes of stereo, so that the run lasts long enough to be interrupted.
  const std::int64_t frames = 120LL * 44100;
  testing::WriteCanonicalWave(dir_.File("LONG.WAV"), 2, 44100, 16, testing::Noise(frames * 2, 3, 3000));
  const Outcome run = InterruptWhenWritten(Environment(), "dehiss --register " + dir_.File("LONG.WAV"),
                                           dir_.File("LONG__01.WAV"), 1 << 20, dir_.File("log.txt"));
  // A run that finished before the interrupt proves nothing, so the test is skipped rather than
  // failed.
  if (run.status == 0) GTEST_SKIP() << "the run ended before the interrupt came";
  // Status 3 marks a run interrupted by the user.
  ASSERT_EQ(run.status, 3) << run.out;
  EXPECT_TRUE(Has(run, "Processing interrupted by user. Processing time for ")) << run.out;
  WaveFile out;
  ASSERT_TRUE(out.Open(dir_.File("LONG__01.WAV"), kOpenRead));
  EXPECT_GT(out.GetLength(), 0);
  EXPECT_LT(out.GetLength(), frames);
  // A 44-byte header plus 4 bytes per stereo 16-bit frame.
  EXPECT_EQ(testing::FileSize(dir_.File("LONG__01.WAV")), 44 + out.GetLength() * 4)
      << "the header tells the truth";
  // The report counts the frames actually written, not the source length.
  EXPECT_TRUE(Has(run, "Processing time for " + std::to_string(out.GetLength()) + " samples = 0 min."))
      << run.out;
  EXPECT_TRUE(Has(Velt("info " + dir_.File("LONG__01.WAV")), "Processing tool:        DeHiss"))
      << "a broken-off run is registered like a finished one";
}

}  // namespace
}  // namespace velt
