// velt declick and velt dedurev end to end: the built program on real files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/wave_file.h"
#include "restore/declick_texts.h"
#include "run/run_texts.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::ScratchDir;

using Outcome = testing::ProgramOutcome;

// Runs the built program at VELT_EXECUTABLE with one argument string and returns its exit status
// and captured output.
Outcome Velt(const std::string& arguments) {
  return testing::RunProgram(VELT_EXECUTABLE, arguments);
}

// Returns all samples interleaved, so the size is frames × channels. Read takes a count of frames,
// not values.
std::vector<std::int16_t> Frames(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  std::vector<std::int16_t> out(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  file.Read(out.data(), file.GetLength());
  return out;
}

// Reads the whole detection file, one mark byte per sample.
std::vector<std::uint8_t> Marks(const std::string& path) {
  DetectionFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(file.GetLength()));
  file.Read(out.data(), file.GetLength());
  return out;
}

// Creates or overwrites a detection file with exactly these marks. An ASSERT failure here ends
// only this helper; the calling test carries on.
void WriteMarks(const std::string& path, const std::vector<std::uint8_t>& marks) {
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  ASSERT_EQ(file.Write(marks.data(), static_cast<std::int64_t>(marks.size())),
            static_cast<std::int64_t>(marks.size()));
}

// A periodic recording (period 100 samples) with hiss (peak to peak) and clicks every 10000 samples.
std::vector<std::int16_t> Take(std::int64_t frames, bool clicks = true, double hiss = 20) {
  // The fixed seed gives every call the same hiss. The random draw happens whether or not clicks
  // are added, so Take(n, false) is the same signal with the clicks left out, and tests use it as
  // the clean reference. Clicks add 9000 to samples 5000 to 5003, 15000 to 15003, and so on. The
  // peak, 5000+1200+9000 plus hiss, stays inside int16.
  testing::Random random(8);
  std::vector<std::int16_t> x(static_cast<std::size_t>(frames));
  for (std::int64_t t = 0; t < frames; ++t) {
    const double phase = 2 * std::numbers::pi * static_cast<double>(t % 100) / 100.0;
    double v = 5000 * std::sin(phase) + 1200 * std::sin(2 * phase + 0.5) + hiss * (random.Uniform() - 0.5);
    if (clicks && t % 10000 >= 5000 && t % 10000 < 5004) v += 9000;
    x[static_cast<std::size_t>(t)] = static_cast<std::int16_t>(std::lround(v));
  }
  return x;
}

// The help texts state the value ranges the dialog checks and give an example command for each
// program.
TEST(DeClickCommand, HelpTeachesTheLimitsWithExamples) {
  const Outcome help = Velt("declick --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help, "Detection threshold from 3 to 10 (default 6)")) << help.out;
  EXPECT_TRUE(Has(help, "Maximum length of detection alarms from 1 to 100 samples (default auto); or auto"));
  EXPECT_TRUE(Has(help, "velt declick take.wav"));
  const Outcome dedurev = Velt("dedurev --help");
  EXPECT_EQ(dedurev.status, 0);
  EXPECT_TRUE(Has(dedurev, "--large-blocks")) << dedurev.out;
  EXPECT_TRUE(Has(dedurev, "velt dedurev take.wav clean.wav"));
}

// With no destination, the result goes to ZUDOR.WAV and ZUDOR.DET beside the source.
TEST(DeClickCommand, RestoresIntoZudorBesideTheSourceAndReports) {
  ScratchDir dir;
  const auto x = Take(60000);
  testing::WriteCanonicalWave(dir.File("take.wav"), 1, 44100, 16, x);
  const Outcome run = Velt("declick " + dir.File("take.wav"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "Processing completed succesfully. Processing time for 60000 samples = 0 min."))
      << run.out;
  EXPECT_TRUE(Has(run, "\nProcessing time / play time ratio ="))
      << "the report's line breaks reach the terminal";
  EXPECT_TRUE(Has(run, "Number of interventions:"));
  EXPECT_TRUE(Has(run, "Do you want to register this file?")) << "offered, and the safe answer taken";
  const auto out = Frames(dir.File("ZUDOR.WAV"));
  const auto marks = Marks(dir.File("ZUDOR.DET"));
  ASSERT_EQ(out.size(), x.size());
  ASSERT_EQ(marks.size(), x.size());
  // Clicks in 60000 frames start at 5000, 15000 … 55000. Each must be marked alarm-left. The
  // repaired sample must lie within 400 of the sample one period (100) earlier, which has the same
  // waveform.
  for (std::int64_t click = 5000; click < 58000 - 2047; click += 10000) {
    if (click <= 2347) continue;
    EXPECT_TRUE(marks[click] & bits::kAlarmLeft) << click;
    EXPECT_LT(std::abs(out[click] - x[click - 100]), 400) << "repaired from the model, " << click;
  }
  EXPECT_EQ(Frames(dir.File("take.wav")), x) << "the source is never changed";

  // A named destination b.wav gets its detection file b.det beside it. The JSON report carries the
  // counts, the length histogram and the ratios.
  const Outcome json =
      Velt("declick --json --no-smoothing " + dir.File("take.wav") + " " + dir.File("b.wav"));
  ASSERT_EQ(json.status, 0) << json.out;
  for (const char* field : {"\"interventions\":", "\"histogram\":[{\"length\":", "\"ratio\":",
                            "\"preciseRatio\":", "\"detection\":\""}) {
    EXPECT_TRUE(Has(json, field)) << field << " in " << json.out;
  }
  EXPECT_TRUE(testing::FileExists(dir.File("b.det")));

  // --yes registers the source only when the result can join its soundtree, that is when no
  // destination is named.
  ASSERT_EQ(Velt("declick --yes " + dir.File("take.wav") + " " + dir.File("c.wav")).status, 0);
  // After the three runs, only the source, ZUDOR.*, b.* and c.* may exist. No registered members
  // such as TAKE__00 appear, although --yes was given.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "take.wav" || name.starts_with("ZUDOR.") || name.starts_with("b.") ||
                name.starts_with("c."))
        << name;
  }
}

// Each case holds two bad values and expects the message for the one the dialog checks first:
// smoothing before threshold, threshold before postfiltering, postfiltering before maximum alarm
// length. Threshold must lie in 3 to 10, so 2.9 and 10.5 fail. Maximum alarm length must lie in 1
// to 100, so 0 and 101 fail. A refused value ends with status 2 before any output file is made.
TEST(DeClickCommand, ValuesAreCheckedInTheDialogsOrderWithItsWords) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("take.wav"), 1, 44100, 16, Take(5000));
  struct Case {
    const char* options;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"--smoothing 6 --threshold 2", text::kBadSmoothing},
      {"--threshold 2.9 --postfilter 3", text::kBadThreshold},
      {"--threshold 10.5", text::kBadThreshold},
      {"--postfilter 2.1 --max-alarm 0", text::kBadPostfiltering},
      {"--max-alarm 101", text::kBadMaxAlarmLength},
  };
  for (const auto& c : cases) {
    const Outcome run = Velt(std::string("declick ") + c.options + " " + dir.File("take.wav"));
    EXPECT_EQ(run.status, 2) << c.options;
    EXPECT_TRUE(Has(run, c.message)) << c.options << ": " << run.out;
    EXPECT_FALSE(testing::FileExists(dir.File("ZUDOR.WAV")));
  }
  // Not a number at all: refused as the command line's mistake before any value is checked.
  const Outcome nan = Velt("declick --smoothing nan " + dir.File("take.wav"));
  EXPECT_EQ(nan.status, 2);
  EXPECT_TRUE(Has(nan, "--smoothing nan: give a number")) << nan.out;
  EXPECT_FALSE(testing::FileExists(dir.File("ZUDOR.WAV")));
}

// The length limit sits between 2047 frames (refused, status 1) and 2048 (processed). A range past
// the end is a run-time refusal, status 1. A reversed or unparsable range is a usage error, status
// 2. bad.wav is a 12-byte RIFF header with no chunks.
TEST(DeClickCommand, BadSourcesAndRangesAreRefusedWithTheSystemsMessages) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("short.wav"), 1, 44100, 16, Take(2047));
  const Outcome tooShort = Velt("declick " + dir.File("short.wav"));
  EXPECT_EQ(tooShort.status, 1);
  EXPECT_TRUE(Has(tooShort, text::kTooShort)) << tooShort.out;

  testing::WriteCanonicalWave(dir.File("just.wav"), 1, 44100, 16, Take(2048));
  EXPECT_EQ(Velt("declick " + dir.File("just.wav") + " " + dir.File("just-out.wav")).status, 0);
  EXPECT_EQ(Frames(dir.File("just-out.wav")).size(), 2048u);

  testing::WriteCanonicalWave(dir.File("take.wav"), 1, 44100, 16, Take(20000));
  const Outcome outside = Velt("declick --range 30000:31000 " + dir.File("take.wav"));
  EXPECT_EQ(outside.status, 1) << outside.out;
  EXPECT_TRUE(Has(outside, "lies outside the soundfile")) << outside.out;
  EXPECT_EQ(Velt("declick --range 5:3 " + dir.File("take.wav")).status, 2);
  EXPECT_EQ(Velt("declick --range banana " + dir.File("take.wav")).status, 2);

  testing::WriteBytes(dir.File("bad.wav"), {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'});
  const Outcome bad = Velt("declick " + dir.File("bad.wav"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad, "Couldn't read the header of the file")) << bad.out;
}

// The destination has 30000 frames and the source 40000. Without an answer on input, the question
// ends as Cancel with status 4.
TEST(DeClickCommand, RangeRunsAskAboutDestinationsOfAnotherLength) {
  ScratchDir dir;
  const auto x = Take(40000);
  testing::WriteCanonicalWave(dir.File("take.wav"), 1, 44100, 16, x);
  testing::WriteCanonicalWave(dir.File("out.wav"), 1, 44100, 16, Take(30000, false));
  const std::string args = "declick --range 10000:20000 " + dir.File("take.wav") + " " + dir.File("out.wav");
  const Outcome asked = Velt(args);
  EXPECT_EQ(asked.status, 4) << "nobody answered: Cancel, " << asked.out;
  EXPECT_TRUE(Has(asked, text::kDestinationLengthProcess)) << asked.out;

  // With --copy-missing, out.wav grows to 40000 frames. Frames 0 to 9999 keep its old content,
  // frames 30000 to 39999 are copied from the source, and 10000 to 19999 are processed. So the
  // click at 15000 is marked, and 25000, outside the range, is not.
  const Outcome copied = Velt(args + " --copy-missing");
  ASSERT_EQ(copied.status, 0) << copied.out;
  const auto out = Frames(dir.File("out.wav"));
  ASSERT_EQ(out.size(), x.size());
  const auto before = Take(30000, false);
  for (std::int64_t t = 0; t < 10000; ++t)
    ASSERT_EQ(out[t], before[t]) << t;
  for (std::int64_t t = 30000; t < 40000; ++t)
    ASSERT_EQ(out[t], x[t]) << "the missing part comes from the source";
  EXPECT_TRUE(Marks(dir.File("out.det"))[15000] & bits::kAlarmLeft);
  EXPECT_EQ(Marks(dir.File("out.det"))[25000], 0) << "outside the range nothing is marked";
}

// --register reports the source as member __00 and writes the result as member __01 with its .DET.
// info on that member names DeClick and the intervention count.
TEST(DeClickCommand, ARegisteredSourceGetsItsNextMemberAndTheRecord) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("TAKE.WAV"), 1, 44100, 16, Take(30000));
  const Outcome run = Velt("declick --register --json " + dir.File("TAKE.WAV"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "\"source\":\"" + dir.File("TAKE__00.WAV") + "\"")) << run.out;
  EXPECT_TRUE(Has(run, "\"destination\":\"" + dir.File("TAKE__01.WAV") + "\"")) << run.out;
  EXPECT_TRUE(Has(run, "\"registered\":true"));
  EXPECT_TRUE(testing::FileExists(dir.File("TAKE__01.DET")));
  const Outcome info = Velt("info " + dir.File("TAKE__01.WAV"));
  EXPECT_TRUE(Has(info, "Processing tool:        DeClick")) << info.out;
  EXPECT_TRUE(Has(info, "Total number of interventions:")) << info.out;

  // --yes answers the registration question too, keeping the proposed name.
  testing::WriteCanonicalWave(dir.File("SIDE.WAV"), 1, 44100, 16, Take(30000));
  const Outcome yes = Velt("declick --yes " + dir.File("SIDE.WAV"));
  ASSERT_EQ(yes.status, 0) << yes.out;
  EXPECT_TRUE(testing::FileExists(dir.File("SIDE__01.WAV"))) << yes.out;
}

TEST(DeClickCommand, CtrlCStopsTheRunAndKeepsWhatWasDone) {
  ScratchDir dir;
  // 90 s of stereo is 3969000 frames, long enough to interrupt mid-run.
  const std::int64_t frames = 44100 * 90;
  testing::WriteCanonicalWave(dir.File("long.wav"), 2, 44100, 16, testing::Sine(frames, 2, 441, 44100, 8000));
  // Ctrl-C once the run is writing (a fixed delay raced the start-up of a slow sanitizer build, where
  // the interrupt came before the run and ended the program by the signal).
  const std::string out = dir.File("out.wav");
  const std::string log = dir.File("log.txt");
  // The shell starts the run in the background. It polls out.wav until it exceeds 200000 bytes,
  // for at most 400 × 0.02 s, then sends SIGINT and waits. The wait's status becomes the test's
  // status.
  const int status = testing::Run(
      std::string(VELT_EXECUTABLE) + " declick " + dir.File("long.wav") + " " + out + " </dev/null >" + log +
      " 2>&1 & pid=$!; for i in $(seq 1 400); do [ $(stat -c %s " + out +
      " 2>/dev/null || echo 0) -gt 200000 ] && break; sleep 0.02; done; kill -INT $pid; wait $pid");
  const auto logged = testing::ReadBytes(log);
  Outcome run;
  run.status = status;
  run.out.assign(logged.begin(), logged.end());
  // Status 0 means the run finished before the signal, and the test is skipped. An interrupted run
  // must end with status 3.
  if (run.status == 0) GTEST_SKIP() << "the run ended before the interrupt came";
  ASSERT_EQ(run.status, 3) << run.out;
  EXPECT_TRUE(Has(run, "Processing interrupted by user.")) << run.out;
  WaveFile result;
  ASSERT_TRUE(result.Open(out, kOpenRead));
  EXPECT_GT(result.GetLength(), 0);
  EXPECT_LT(result.GetLength(), frames);
  // The file size must equal a 44-byte header plus 4 bytes per frame (2 channels × 16 bits), so
  // the header matches the frames written. The detection file must have the same length.
  EXPECT_EQ(testing::FileSize(out), 44 + result.GetLength() * 4);
  EXPECT_EQ(static_cast<std::int64_t>(Marks(dir.File("out.det")).size()), result.GetLength());
}

// sox makes 2 s of stereo at 48000 Hz, so 96000 frames and 192000 values. sox must read the
// result, and soxi must see the same rate.
TEST(DeClickCommand, SoxFilesGoInAndResultsComeOutReadableBySox) {
  if (!testing::HaveProgram("sox")) GTEST_SKIP() << "no sox";
  ScratchDir dir;
  ASSERT_EQ(testing::Run("sox -n -r 48000 -c 2 -b 16 " + dir.File("sox.wav") +
                         " synth 2 sine 300 sine 500 >/dev/null 2>&1"),
            0);
  const Outcome run = Velt("declick " + dir.File("sox.wav") + " " + dir.File("out.wav"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(testing::Run("sox " + dir.File("out.wav") + " -n stat 2>/dev/null"), 0);
  EXPECT_EQ(testing::Run("soxi " + dir.File("out.wav") + " | grep -q 'Sample Rate    : 48000'"), 0);
  EXPECT_EQ(Frames(dir.File("out.wav")).size(), 2u * 96000u);
}

// DeDurev after DeClick: the user edits the detection file and runs the repair again.
class DeDurevCommand : public ::testing::Test {
 protected:
  // Little hiss: the rebuild drives the model with the residuals of the period beside the gap, and on
  // nearly pure tones a model that resonates carries the hiss of the block's first samples along.
  static constexpr double kHiss = 4;
  // Samples 30000 to 30199 are replaced with seeded noise of up to ±8000. DeClick then writes
  // clean.wav and clean.det, and each test overwrites clean.det with its own marks.
  void SetUp() override {
    x_ = Take(60000, true, kHiss);
    // A stretch wiped out on the source, to be marked by hand.
    testing::Random random(3);
    for (std::int64_t t = 30000; t < 30200; ++t)
      x_[t] = static_cast<std::int16_t>(random.Between(-8000, 8000));
    testing::WriteCanonicalWave(dir_.File("take.wav"), 1, 44100, 16, x_);
    const Outcome declick = Velt("declick " + dir_.File("take.wav") + " " + dir_.File("clean.wav"));
    ASSERT_EQ(declick.status, 0) << declick.out;
  }
  ScratchDir dir_;
  std::vector<std::int16_t> x_;
};

// Only the manual stretch and one click are marked, and detection, smoothing and postfiltering are
// off, so there are exactly two interventions. Every unmarked sample must equal the source,
// including the clicks at 5000, 15000 and so on. The repair therefore starts again from take.wav,
// not from the earlier result.
TEST_F(DeDurevCommand, RepairsExactlyWhatTheEditedFileMarks) {
  std::vector<std::uint8_t> marks(x_.size(), 0);
  for (std::int64_t t = 30000; t < 30200; ++t)
    marks[t] = bits::kManualLeft;
  for (std::int64_t t = 45000; t < 45004; ++t)
    marks[t] = bits::kAlarmLeft;  // one click kept, the others dropped
  WriteMarks(dir_.File("clean.det"), marks);
  const Outcome run = Velt("dedurev --no-detection --no-smoothing --no-postfilter " + dir_.File("take.wav") +
                           " " + dir_.File("clean.wav"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "Number of interventions: 2.")) << run.out;
  const auto out = Frames(dir_.File("clean.wav"));
  for (std::int64_t t = 0; t < static_cast<std::int64_t>(x_.size()); ++t) {
    const bool marked = (t >= 30000 && t < 30200) || (t >= 45000 && t < 45004);
    if (!marked) {
      ASSERT_EQ(out[t], x_[t]) << t;
    }
  }
  // Both signals share the hiss, so the error is measured against the clean waveform alone. 25 dB
  // means the error energy is under 1/316 of the signal's.
  const auto clean = Take(60000, false, kHiss);
  double error = 0, signal = 0;
  for (std::int64_t t = 30000; t < 30200; ++t) {
    error += std::pow(out[t] - clean[t], 2);
    signal += std::pow(clean[t], 2);
  }
  EXPECT_GT(10 * std::log10(signal / error), 25.0) << "rebuilt from the neighbouring period";
  EXPECT_LT(std::abs(out[45001] - clean[45001]), 300);
}

// --keep-versions writes the original, the before version and one result from each side for the
// 2000-frame range 29000:31000. --accept before keeps clean.wav, and cmp-before.wav equals its
// 29000 to 30999 slice.
TEST_F(DeDurevCommand, RangeRunsKeepTheVersionsAndAcceptTheChosenOne) {
  std::vector<std::uint8_t> marks(x_.size(), 0);
  for (std::int64_t t = 30000; t < 30200; ++t)
    marks[t] = bits::kManualLeft;
  WriteMarks(dir_.File("clean.det"), marks);
  const auto before = Frames(dir_.File("clean.wav"));
  // The period copy makes one result from each side (the interpolation makes one from both).
  const Outcome run =
      Velt("dedurev --json --rebuild period --range 29000:31000 --keep-versions " + dir_.File("cmp") +
           " --accept before " + dir_.File("take.wav") + " " + dir_.File("clean.wav"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "\"largeBlocks\":\"both\"")) << "the preselection for well-spaced blocks: " << run.out;
  for (const char* name :
       {"cmp-original.wav", "cmp-before.wav", "cmp-after-left.wav", "cmp-after-right.wav"}) {
    EXPECT_TRUE(testing::FileExists(dir_.File(name))) << name;
    EXPECT_EQ(Frames(dir_.File(name)).size(), 2000u) << name;
  }
  EXPECT_EQ(Frames(dir_.File("clean.wav")), before) << "--accept before leaves the destination as it was";
  EXPECT_EQ(Frames(dir_.File("cmp-before.wav")),
            std::vector<std::int16_t>(before.begin() + 29000, before.begin() + 31000));

  // Choosing left writes that result into the range. Sample 30100, inside the wiped stretch, must
  // come near the clean waveform, and samples before 29000 must stay as they were.
  const Outcome accepted = Velt("dedurev --range 29000:31000 --large-blocks left " + dir_.File("take.wav") +
                                " " + dir_.File("clean.wav"));
  ASSERT_EQ(accepted.status, 0) << accepted.out;
  const auto out = Frames(dir_.File("clean.wav"));
  const auto clean = Take(60000, false, kHiss);
  EXPECT_LT(std::abs(out[30100] - clean[30100]), 300) << "the result went into the range";
  for (std::int64_t t = 0; t < 29000; ++t)
    ASSERT_EQ(out[t], before[t]) << t;
}

// A manual block of 1501 samples is refused with status 1. An alarm block of 80 samples only
// raises a question, which ends as Cancel (status 4) without an answer. --trim lets the run go
// ahead.
TEST_F(DeDurevCommand, RefusesLargeManualBlocksAndAsksBeforeTrimming) {
  std::vector<std::uint8_t> marks(x_.size(), 0);
  for (std::int64_t t = 20000; t < 21501; ++t)
    marks[t] = bits::kManualLeft;
  WriteMarks(dir_.File("clean.det"), marks);
  const std::string files = dir_.File("take.wav") + " " + dir_.File("clean.wav");
  const Outcome refused = Velt("dedurev " + files);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused, text::kManualBlocksTooLarge)) << refused.out;

  std::fill(marks.begin(), marks.end(), 0);
  for (std::int64_t t = 20000; t < 20080; ++t)
    marks[t] = bits::kAlarmLeft;
  WriteMarks(dir_.File("clean.det"), marks);
  const Outcome asked = Velt("dedurev " + files);
  EXPECT_EQ(asked.status, 4) << asked.out;
  EXPECT_TRUE(Has(asked, text::kAlarmBlocksTooLarge)) << asked.out;
  EXPECT_EQ(Velt("dedurev --trim " + files).status, 0);

  // Two manual blocks close together: only Left (and None) make sense.
  std::fill(marks.begin(), marks.end(), 0);
  for (std::int64_t t = 20000; t < 20600; ++t)
    marks[t] = bits::kManualLeft;
  for (std::int64_t t = 21000; t < 21020; ++t)
    marks[t] = bits::kManualLeft;
  WriteMarks(dir_.File("clean.det"), marks);
  const Outcome right = Velt("dedurev --range 19000:23000 --large-blocks right " + files);
  EXPECT_EQ(right.status, 2);
  EXPECT_TRUE(Has(right, "allows left, none")) << right.out;
  const Outcome json = Velt("dedurev --json --range 19000:23000 " + files);
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_TRUE(Has(json, "\"largeBlocks\":\"left\"")) << json.out;

  // A --det path that does not exist is refused at run time with status 1.
  const Outcome missing = Velt("dedurev --det " + dir_.File("none.det") + " " + files);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing, text::kFileDoesNotExist)) << missing.out;
}

}  // namespace
}  // namespace velt
