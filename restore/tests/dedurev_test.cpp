// DeDurev: the detection-file scan, the "Large blocks" choices and runs from an edited detection file.
#include "restore/dedurev.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/progress.h"
#include "core/wave_file.h"
#include "restore/declick_texts.h"
#include "restore/restoration_tools.h"
#include "soundtree/tool_descriptor.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

// One marked stretch: samples start up to start + length - 1 get the given detection bits.
struct Stretch {
  std::int64_t start;
  std::int64_t length;
  std::uint8_t bits;
};

// Builds a detection-mark buffer of length bytes. Bits are ORed in, so overlapping stretches of
// different channels or kinds combine instead of overwriting each other. No bound is checked, so
// each stretch must lie inside length.
std::vector<std::uint8_t> Marks(std::int64_t length, const std::vector<Stretch>& stretches) {
  std::vector<std::uint8_t> m(static_cast<std::size_t>(length), 0);
  for (const auto& s : stretches) {
    for (std::int64_t t = s.start; t < s.start + s.length; ++t)
      m[static_cast<std::size_t>(t)] |= s.bits;
  }
  return m;
}

// Returns the scanner's flag set; maxAlarm is the longest alarm stretch that does not raise
// kScanLongAlarm.
unsigned Scan(const std::vector<std::uint8_t>& marks, int maxAlarm = 50) {
  DetectionScanner scanner(maxAlarm);
  // Fed in two pieces, so that a stretch crossing them is followed through.
  const auto half = static_cast<std::int64_t>(marks.size() / 2);
  scanner.Feed(marks.data(), half);
  scanner.Feed(marks.data() + half, static_cast<std::int64_t>(marks.size()) - half);
  return scanner.Flags();
}

TEST(DeDurevScan, FlagsFollowEachChannelsAlarmAndManualBits) {
  using bits::kAlarmLeft, bits::kAlarmRight, bits::kManualLeft, bits::kManualRight;
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    unsigned flags;
  };
  // The cases show the following. kScanNoManual is set whenever no manual bit is found.
  // kScanLongAlarm needs an alarm stretch over maxAlarm (51 raises it, 50 does not), and adjacent
  // alarms on different channels are measured apart, so two 50s do not make 100. kScanLargeManual
  // needs a manual stretch over 1500, and kScanCloseManual needs manual stretches near each other
  // on the same channel.
  const std::vector<Case> cases = {
      {"nothing marked", {}, kScanNoManual},
      {"alarm of the maximum length", {{1000, 50, kAlarmLeft}}, kScanNoManual},
      {"alarm one longer", {{1000, 51, kAlarmLeft}}, kScanLongAlarm | kScanNoManual},
      {"right alarm one longer", {{4990, 51, kAlarmRight}}, kScanLongAlarm | kScanNoManual},
      {"two alarms of 50 side by side on different channels",
       {{1000, 50, kAlarmLeft}, {1050, 50, kAlarmRight}},
       kScanNoManual},
      {"manual block of 1500", {{1000, 1500, kManualLeft}}, 0},
      {"manual block of 1501", {{1000, 1501, kManualLeft}}, kScanLargeManual},
      {"blocks 1000 apart, the first 600 long",
       {{1000, 600, kManualLeft}, {2000, 20, kManualLeft}},
       kScanCloseManual},
      {"blocks 2100 apart, the first 600 long", {{1000, 600, kManualLeft}, {3100, 20, kManualLeft}}, 0},
      {"close blocks on different channels", {{1000, 600, kManualLeft}, {2000, 20, kManualRight}}, 0},
      {"close right blocks", {{1000, 20, kManualRight}, {1600, 20, kManualRight}}, kScanCloseManual},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Scan(Marks(10000, c.stretches)), c.flags) << c.name;
}

TEST(DeDurevScan, LargeBlockChoicesFollowTheFlags) {
  struct Case {
    const char* name;
    unsigned flags;
    bool whole;
    bool both, left, right;
    std::int16_t preselected;
  };
  // The cases show "none" offered in every case and nothing but none with no manual block. Manual
  // blocks in a range allow all three sides and preselect both. Close manual blocks allow only
  // left. A whole-file run with manual blocks offers left and right but not both.
  const std::vector<Case> cases = {
      {"no manual block", kScanNoManual, false, false, false, false, kLargeBlocksNone},
      {"manual blocks in a range", 0, false, true, true, true, kLargeBlocksBoth},
      {"manual blocks too close", kScanCloseManual, false, false, true, false, kLargeBlocksLeft},
      {"manual blocks, whole file", 0, true, false, true, true, kLargeBlocksLeft},
  };
  for (const auto& c : cases) {
    const LargeBlockChoices choices = ChooseLargeBlocks(c.flags, c.whole);
    EXPECT_EQ(choices.both, c.both) << c.name;
    EXPECT_EQ(choices.left, c.left) << c.name;
    EXPECT_EQ(choices.right, c.right) << c.name;
    EXPECT_TRUE(choices.none) << c.name;
    EXPECT_EQ(choices.preselected, c.preselected) << c.name;
    // Whatever is preselected must itself be an allowed choice.
    EXPECT_TRUE(choices.Allows(c.preselected)) << c.name;
  }
}

TEST(DeDurevScan, TheFileIsScannedOverTheRangeWidenedAsTheEngineLooks) {
  ScratchDir dir;
  // The only marks are a 60-long left alarm at 30000 and a 600-long left manual block at 62000.
  const auto marks = Marks(100000, {{30000, 60, bits::kAlarmLeft}, {62000, 600, bits::kManualLeft}});
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(dir.File("x.det"), kOpenCreateReadWrite));
    ASSERT_EQ(file.Write(marks.data(), 100000), 100000);
  }
  ScriptedUserInterface ui;
  // Every scan passes a file length of 100000 and a maximum alarm of 50.
  auto scan = [&](RunRange range) { return *ScanDetectionFile(dir.File("x.det"), range, 100000, 50, ui); };
  // The alarm stretch is 60 long: 51 of it lie within 7000 samples of 37009, 50 of 37010.
  EXPECT_EQ(scan(RunRange{37009, 50000}), kScanLongAlarm | kScanNoManual) << "7000 before the range";
  EXPECT_EQ(scan(RunRange{37010, 50000}), kScanNoManual);
  // 59801 plus 2200 reaches 62001 and takes in the manual block's first sample at 62000, so
  // kScanNoManual drops out; 59800 stops one short.
  EXPECT_EQ(scan(RunRange{50000, 59801}), 0u) << "2200 after the range";
  EXPECT_EQ(scan(RunRange{50000, 59800}), kScanNoManual);
  // Over the whole file the long alarm and the manual block are both seen.
  EXPECT_EQ(scan(RunRange::All()), kScanLongAlarm);
  EXPECT_EQ(*ScanDetectionFile(dir.File("x.det"), RunRange::All(), 200000, 50, ui), kScanLongAlarm)
      << "a detection file shorter than the source reads as zeros past its end";
}

// A periodic source, a destination and a detection file made by hand.
class DeDurevRunTest : public ::testing::Test {
 protected:
  // clean_ is a 100-sample period of two sines plus a little noise. source_ is clean_ with the 200
  // samples from 30000 replaced by random values and 7000 added to the four from 50000. source_ is
  // written as both source and destination, and exactly those two stretches are marked, one as
  // manual and one as an alarm.
  void SetUp() override {
    RegisterRestorationTools(tools_);
    clean_.resize(kLength);
    testing::Random random(4);
    for (std::int64_t t = 0; t < kLength; ++t) {
      const double phase = 2 * std::numbers::pi * static_cast<double>(t % 100) / 100.0;
      clean_[t] = static_cast<std::int16_t>(std::lround(
          5000 * std::sin(phase) + 1500 * std::sin(2 * phase + 1) + 4 * (random.Uniform() - 0.5)));
    }
    source_ = clean_;
    for (std::int64_t t = 30000; t < 30200; ++t)
      source_[t] = static_cast<std::int16_t>(random.Between(-9000, 9000));
    for (std::int64_t t = 50000; t < 50004; ++t)
      source_[t] = static_cast<std::int16_t>(source_[t] + 7000);
    testing::WriteCanonicalWave(dir_.File("take.wav"), 1, 44100, 16, source_);
    testing::WriteCanonicalWave(dir_.File("ZUDOR.WAV"), 1, 44100, 16, source_);
    WriteMarks(Marks(kLength, {{30000, 200, bits::kManualLeft}, {50000, 4, bits::kAlarmLeft}}));
  }
  // Rewrites ZUDOR.DET; a test calls it again to replace the marks SetUp wrote.
  void WriteMarks(const std::vector<std::uint8_t>& marks) {
    DetectionFile file;
    ASSERT_TRUE(file.Open(dir_.File("ZUDOR.DET"), kOpenCreateReadWrite));
    ASSERT_EQ(file.Write(marks.data(), static_cast<std::int64_t>(marks.size())),
              static_cast<std::int64_t>(marks.size()));
  }
  // Detection, smoothing and postfiltering are off, so DeDurev repairs only the marked samples and
  // the tests can name each sample that may change.
  DeDurevRequest Request(RunRange range, std::int16_t largeBlocks) const {
    DeDurevRequest r;
    r.source = dir_.File("take.wav");
    r.destination = dir_.File("ZUDOR.WAV");
    r.detection = dir_.File("ZUDOR.DET");
    r.range = range;
    r.parameters.detectionOff = 1;
    r.parameters.smoothingOff = 1;
    r.parameters.postfilteringOff = 1;
    r.parameters.largeBlocks = largeBlocks;
    return r;
  }
  // Reads every frame of a mono 16-bit wave, taking the count from the file.
  static std::vector<std::int16_t> Frames(const std::string& path) {
    WaveFile file;
    EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
    std::vector<std::int16_t> out(static_cast<std::size_t>(file.GetLength()));
    file.Read(out.data(), file.GetLength());
    return out;
  }
  // SNR in dB of x against clean_ over [from, to). offset is subtracted from the index into x, so
  // a version file that starts at offset is compared at source positions: with offset 28000,
  // position 30000 reads x[2000]. The 1e-9 floor keeps an exact copy from dividing by zero.
  double SnrDb(const std::vector<std::int16_t>& x, std::int64_t from, std::int64_t to,
               std::int64_t offset = 0) const {
    double s = 0, e = 0;
    for (std::int64_t t = from; t < to; ++t) {
      s += std::pow(clean_[t], 2);
      e += std::pow(x[t - offset] - clean_[t], 2);
    }
    return 10 * std::log10(s / std::max(e, 1e-9));
  }

  static constexpr std::int64_t kLength = 80000;
  ScratchDir dir_;
  ScriptedUserInterface ui_;
  ToolCatalog tools_;
  std::vector<std::int16_t> clean_;
  std::vector<std::int16_t> source_;
};

TEST_F(DeDurevRunTest, AWholeFileRunRepairsExactlyWhatIsMarkedStraightIntoTheDestination) {
  DeDurevRun run(ui_, tools_);
  // No versionsPrefix is set, so no comparison files are written and the result goes straight into
  // the destination.
  const DeDurevOutcome outcome = run.Run(Request(RunRange::All(), kLargeBlocksLeft));
  ASSERT_EQ(outcome.status, RunStatus::Done) << (ui_.errors.empty() ? "" : ui_.errors[0]);
  EXPECT_TRUE(outcome.versions.empty());
  ASSERT_EQ(outcome.figures.size(), 1u);
  const auto out = Frames(dir_.File("ZUDOR.WAV"));
  ASSERT_EQ(out.size(), source_.size());
  for (std::int64_t t = 0; t < kLength; ++t) {
    const bool marked = (t >= 30000 && t < 30200) || (t >= 50000 && t < 50004);
    if (!marked) {
      ASSERT_EQ(out[t], source_[t]) << t;
    }
  }
  EXPECT_GT(SnrDb(out, 30000, 30200), 25.0) << "the wiped stretch came back from the period beside it";
  EXPECT_GT(SnrDb(out, 50000, 50004), 25.0) << "the marked click was interpolated";
  // The count is one intervention per marked stretch, whatever its length.
  EXPECT_EQ(outcome.figures[0].interventions, 2);
  EXPECT_EQ(Frames(dir_.File("take.wav")), source_) << "the source never changes";
}

TEST_F(DeDurevRunTest, ADetectionFileShorterThanTheSourceReadsAsZerosPastItsEnd) {
  auto marks = Marks(kLength, {{30000, 200, bits::kManualLeft}, {50000, 4, bits::kAlarmLeft}});
  // Cut at 40000, the file keeps the manual stretch but loses the alarm at 50000.
  marks.resize(40000);  // the click at 50000 lies past the detection file's end
  WriteMarks(marks);
  DeDurevRun run(ui_, tools_);
  const DeDurevOutcome outcome = run.Run(Request(RunRange::All(), kLargeBlocksLeft));
  ASSERT_EQ(outcome.status, RunStatus::Done) << (ui_.errors.empty() ? "" : ui_.errors[0]);
  const auto out = Frames(dir_.File("ZUDOR.WAV"));
  ASSERT_EQ(out.size(), source_.size());
  EXPECT_GT(SnrDb(out, 30000, 30200), 25.0);
  for (std::int64_t t = 40000; t < kLength; ++t)
    ASSERT_EQ(out[t], source_[t]) << "nothing marked there, " << t;
  // Only the manual stretch at 30000 remained marked, hence a single intervention.
  EXPECT_EQ(outcome.figures[0].interventions, 1);
}

TEST_F(DeDurevRunTest, ARangeRunWithBothOffersFourVersionsAndPutsTheAcceptedOneInTheRange) {
  // The range 28000 to 33000 holds the manual stretch at 30000 but not the click at 50000.
  DeDurevRequest request = Request(RunRange{28000, 33000}, kLargeBlocksBoth);
  request.rebuild = LargeBlockRebuild::PeriodCopy;  // from each side on its own
  request.versionsPrefix = dir_.File("cmp");
  DeDurevRun run(ui_, tools_);
  const DeDurevOutcome outcome = run.Run(request);
  ASSERT_EQ(outcome.status, RunStatus::Done) << (ui_.errors.empty() ? "" : ui_.errors[0]);
  ASSERT_EQ(outcome.figures.size(), 2u) << "one run from each side";
  const std::vector<std::string> expected = {dir_.File("cmp-original.wav"), dir_.File("cmp-before.wav"),
                                             dir_.File("cmp-after-left.wav"),
                                             dir_.File("cmp-after-right.wav")};
  // The four files hold the source's range, the destination's range before the run, and one result
  // from each side.
  EXPECT_EQ(outcome.versions, expected);
  const auto original = Frames(expected[0]);
  const auto before = Frames(expected[1]);
  const auto left = Frames(expected[2]);
  const auto right = Frames(expected[3]);
  // 5000 frames is the range length, 33000 minus 28000.
  ASSERT_EQ(original.size(), 5000u);
  EXPECT_EQ(original, std::vector<std::int16_t>(source_.begin() + 28000, source_.begin() + 33000));
  EXPECT_EQ(before, original) << "the destination held the source before";
  EXPECT_GT(SnrDb(left, 30000, 30200, 28000), 25.0);
  EXPECT_GT(SnrDb(right, 30000, 30200, 28000), 25.0);
  EXPECT_NE(left, right);
  const auto out = Frames(dir_.File("ZUDOR.WAV"));
  // With accept left at its default, the left result goes into the destination's range.
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 28000, out.begin() + 33000), left)
      << "Result is the left one";
  // Outside the range nothing changes, including the still-marked click at 50000.
  for (std::int64_t t = 0; t < kLength; ++t) {
    if (t < 28000 || t >= 33000) {
      ASSERT_EQ(out[t], source_[t]) << t;
    }
  }
}

TEST_F(DeDurevRunTest, TheInterpolationMakesOneResultWhateverTheSide) {
  DeDurevRequest request = Request(RunRange{28000, 33000}, kLargeBlocksBoth);
  request.versionsPrefix = dir_.File("cmp");
  DeDurevRun run(ui_, tools_);
  const DeDurevOutcome outcome = run.Run(request);
  ASSERT_EQ(outcome.status, RunStatus::Done) << (ui_.errors.empty() ? "" : ui_.errors[0]);
  // With the default rebuild, one run serves both sides, giving three versions whose third is
  // named after.
  ASSERT_EQ(outcome.figures.size(), 1u) << "both sides at once";
  ASSERT_EQ(outcome.versions.size(), 3u);
  EXPECT_EQ(outcome.versions[2], dir_.File("cmp-after.wav"));
  const auto after = Frames(outcome.versions[2]);
  EXPECT_GT(SnrDb(after, 30000, 30200, 28000), 25.0);
  const auto out = Frames(dir_.File("ZUDOR.WAV"));
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 28000, out.begin() + 33000), after);
  EXPECT_EQ(Frames(dir_.File("take.wav")), source_) << "the source never changes";
}

TEST_F(DeDurevRunTest, RejectingKeepsTheDestinationAndOriginalPutsTheSourceBack) {
  // A destination that differs from the source, as after an earlier DeClick run.
  std::vector<std::int16_t> earlier = source_;
  for (auto& s : earlier)
    s = static_cast<std::int16_t>(s / 2);
  // Before keeps the earlier destination everywhere, while Original writes the source's samples
  // into the range only; neither choice is registered.
  for (const DeDurevVersion accept : {DeDurevVersion::Before, DeDurevVersion::Original}) {
    testing::WriteCanonicalWave(dir_.File("ZUDOR.WAV"), 1, 44100, 16, earlier);
    DeDurevRequest request = Request(RunRange{29000, 31000}, kLargeBlocksLeft);
    request.accept = accept;
    DeDurevRun run(ui_, tools_);
    const DeDurevOutcome outcome = run.Run(request);
    ASSERT_EQ(outcome.status, RunStatus::Done);
    EXPECT_FALSE(outcome.registered);
    const auto out = Frames(dir_.File("ZUDOR.WAV"));
    for (std::int64_t t = 0; t < kLength; ++t) {
      const bool inRange = t >= 29000 && t < 31000;
      ASSERT_EQ(out[t], inRange && accept == DeDurevVersion::Original ? source_[t] : earlier[t]) << t;
    }
  }
}

TEST_F(DeDurevRunTest, ManualBlocksOver1500AreRefusedAndLongAlarmsAskFirst) {
  // 1501 is one over the manual-block limit, so the run fails with that error and the destination
  // stays as the source.
  WriteMarks(Marks(kLength, {{30000, 1501, bits::kManualLeft}}));
  DeDurevRun run(ui_, tools_);
  DeDurevOutcome outcome = run.Run(Request(RunRange::All(), kLargeBlocksLeft));
  EXPECT_EQ(outcome.status, RunStatus::Failed);
  EXPECT_EQ(ui_.errors, std::vector<std::string>{text::kManualBlocksTooLarge});
  EXPECT_EQ(Frames(dir_.File("ZUDOR.WAV")), source_);

  // 1500 is accepted, but the 80-long alarm is over the maximum of 50, which asks dedurev.trim
  // before anything runs.
  WriteMarks(Marks(kLength, {{30000, 1500, bits::kManualLeft}, {60000, 80, bits::kAlarmLeft}}));
  ScriptedUserInterface cancel;
  cancel.Answer("dedurev.trim", "Cancel");
  DeDurevRun cancelled(cancel, tools_);
  outcome = cancelled.Run(Request(RunRange::All(), kLargeBlocksLeft));
  EXPECT_TRUE(outcome.cancelled);
  ASSERT_EQ(cancel.asked.size(), 1u);
  EXPECT_EQ(cancel.asked[0].text, text::kAlarmBlocksTooLarge);
  EXPECT_TRUE(outcome.figures.empty()) << "nothing ran";

  ScriptedUserInterface ok;
  // Answering OK lets the same marks run to completion with no error shown.
  ok.Answer("dedurev.trim", "OK");
  DeDurevRun trimmed(ok, tools_);
  outcome = trimmed.Run(Request(RunRange::All(), kLargeBlocksLeft));
  EXPECT_EQ(outcome.status, RunStatus::Done);
  ASSERT_EQ(outcome.figures.size(), 1u);
  EXPECT_TRUE(ok.errors.empty());
}

TEST_F(DeDurevRunTest, MissingFilesAndABreakLeaveEverythingAsItWas) {
  DeDurevRequest request = Request(RunRange{20000, 60000}, kLargeBlocksLeft);
  // This detection file does not exist, so the run fails and the error text begins with its path.
  request.detection = dir_.File("nothing.det");
  DeDurevRun run(ui_, tools_);
  EXPECT_EQ(run.Run(request).status, RunStatus::Failed);
  EXPECT_EQ(ui_.errors, std::vector<std::string>{dir_.File("nothing.det") + ": " + text::kFileDoesNotExist});

  request = Request(RunRange{20000, 60000}, kLargeBlocksLeft);
  request.versionsPrefix = dir_.File("cmp");
  // The callback stops the run once more than 30 % is done, so it breaks off partway through
  // instead of before starting.
  ProgressFunction stop([](double fraction) { return fraction > 0.3 ? Flow::Stop : Flow::Continue; });
  const DeDurevOutcome outcome = run.Run(request, &stop);
  EXPECT_EQ(outcome.status, RunStatus::BrokenOff);
  EXPECT_TRUE(outcome.versions.empty());
  EXPECT_FALSE(testing::FileExists(dir_.File("cmp-original.wav")));
  EXPECT_EQ(Frames(dir_.File("ZUDOR.WAV")), source_) << "a range run that was broken off changes nothing";
}

// A small piece of music: notes of a few decaying harmonics, some overlapping, over a quiet
// noise floor; dropouts of 100, 300 and 1000 samples marked by hand where the notes are sounding.
TEST(DeDurevMusic, DropoutsComeBackCloserToTheOriginalThanSilence) {
  constexpr int kRate = 22050;
  constexpr std::int64_t kLength = 3 * kRate;
  // Notes are summed in doubles and rounded to int16 only at the end, so overlapping notes add
  // before rounding.
  std::vector<double> music(kLength, 0.0);
  struct Note {
    double at, seconds, f, level;
  };
  const Note notes[] = {{0.00, 1.2, 220.0, 5000}, {0.30, 0.9, 329.6, 3500}, {0.55, 1.4, 277.2, 3000},
                        {1.10, 1.0, 440.0, 4000}, {1.45, 1.3, 164.8, 5000}, {1.80, 0.8, 392.0, 3000},
                        {2.20, 0.8, 246.9, 4000}};
  for (const Note& n : notes) {
    const auto from = static_cast<std::int64_t>(n.at * kRate);
    const auto to = std::min(kLength, from + static_cast<std::int64_t>(n.seconds * kRate));
    for (std::int64_t t = from; t < to; ++t) {
      const double u = static_cast<double>(t - from) / kRate;
      // The onset rises linearly over 5 ms, about 110 samples at 22050 Hz, so no note starts with
      // a step.
      const double onset = std::min(1.0, u / 0.005);
      double v = 0;
      for (int h = 1; h <= 6; ++h) {
        // Higher partials die away sooner and sit slightly sharp, as on a string.
        const double fh = n.f * h * (1 + 0.0004 * h * h);
        // Partial h decays at 1.5 + 0.8h per second, falls as 1/h and starts at phase h. For h = 6
        // the frequency is raised by 0.0004 times 36, about 1.4 %.
        v += std::exp(-u * (1.5 + 0.8 * h)) / h * std::sin(2 * std::numbers::pi * fh * u + h);
      }
      music[static_cast<std::size_t>(t)] += n.level * onset * v;
    }
  }
  testing::Random random(9);
  std::vector<std::int16_t> clean(kLength);
  for (std::int64_t t = 0; t < kLength; ++t)
    clean[t] = static_cast<std::int16_t>(std::lround(music[t] + 20 * (random.Uniform() - 0.5)));
  struct Gap {
    std::int64_t start, length;
  };
  const Gap gaps[] = {{9000, 100}, {27000, 300}, {44000, 1000}};
  std::vector<std::int16_t> damaged = clean;
  std::vector<Stretch> marks;
  for (const Gap& g : gaps) {
    // A zeroed gap scores 0 dB against clean, because its error then equals the signal. The 3 dB
    // floor below therefore asks that the error energy be at most about half the signal's.
    std::fill(damaged.begin() + g.start, damaged.begin() + g.start + g.length, std::int16_t{0});
    marks.push_back({g.start, g.length, bits::kManualLeft});
  }
  auto gapSnr = [&](const std::vector<std::int16_t>& x, const Gap& g) {
    double signal = 0, error = 0;
    for (std::int64_t t = g.start; t < g.start + g.length; ++t) {
      signal += std::pow(clean[t], 2);
      error += std::pow(x[t] - clean[t], 2);
    }
    return 10 * std::log10(signal / std::max(error, 1e-9));
  };
  // snr[0] collects the autoregressive figures and snr[1] the period copy's, indexed by the bool
  // in the loop.
  std::vector<double> snr[2];
  for (const LargeBlockRebuild method : {LargeBlockRebuild::Autoregressive, LargeBlockRebuild::PeriodCopy}) {
    // Each method gets its own directory and freshly written files, so the second run never sees
    // the first one's repairs.
    ScratchDir dir;
    testing::WriteCanonicalWave(dir.File("take.wav"), 1, kRate, 16, damaged);
    testing::WriteCanonicalWave(dir.File("ZUDOR.WAV"), 1, kRate, 16, damaged);
    const auto bytes = Marks(kLength, marks);
    {
      DetectionFile file;
      ASSERT_TRUE(file.Open(dir.File("ZUDOR.DET"), kOpenCreateReadWrite));
      ASSERT_EQ(file.Write(bytes.data(), kLength), kLength);
    }
    ScriptedUserInterface ui;
    ToolCatalog tools;
    RegisterRestorationTools(tools);
    DeDurevRequest r;
    r.source = dir.File("take.wav");
    r.destination = dir.File("ZUDOR.WAV");
    r.detection = dir.File("ZUDOR.DET");
    r.range = RunRange::All();
    // Only the rebuild method differs between the two runs; the other parameters keep their
    // defaults.
    r.parameters.largeBlocks = kLargeBlocksLeft;
    r.rebuild = method;
    DeDurevRun run(ui, tools);
    ASSERT_EQ(run.Run(r).status, RunStatus::Done) << (ui.errors.empty() ? "" : ui.errors[0]);
    WaveFile file;
    ASSERT_TRUE(file.Open(dir.File("ZUDOR.WAV"), kOpenRead));
    std::vector<std::int16_t> out(kLength);
    ASSERT_EQ(file.Read(out.data(), kLength), kLength);
    for (const Gap& g : gaps)
      snr[method == LargeBlockRebuild::PeriodCopy].push_back(gapSnr(out, g));
  }
  for (std::size_t k = 0; k < std::size(gaps); ++k) {
    SCOPED_TRACE(gaps[k].length);
    // RecordProperty puts each gap's SNR into the test's XML output, so the figures are kept even
    // when every expectation passes.
    RecordProperty("snr_ar_" + std::to_string(gaps[k].length), std::to_string(snr[0][k]));
    RecordProperty("snr_period_" + std::to_string(gaps[k].length), std::to_string(snr[1][k]));
    EXPECT_GT(snr[0][k], 3.0) << "the interpolation from both sides";
    // The autoregressive rebuild must beat the period copy on each of the three gap lengths.
    EXPECT_GT(snr[0][k], snr[1][k]) << "the period copy did better";
  }
}

}  // namespace
}  // namespace velt
