// The DeClick engine over soundfiles: whole-file and range runs, mono and stereo, the detection file,
// Break, a full disk and sources that are too short.
#include "restore/declick_engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/progress.h"
#include "core/wave_file.h"
#include "restore/declick_texts.h"
#include "restore/tests/channel_runner.h"
#include "restore/tests/click_fixture.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::FileSizeLimit;
using testing::ScratchDir;

// Reads every frame of a wave file as interleaved 16-bit samples, frames times channels long.
// Failures are EXPECTs, so the test goes on with whatever was read; format receives the header
// when given.
std::vector<std::int16_t> ReadFrames(const std::string& path, WaveHeader* format = nullptr) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  const std::int64_t frames = file.GetLength();
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * file.Header().channels));
  EXPECT_EQ(file.Read(samples.data(), frames), frames);
  if (format) *format = file.Header();
  return samples;
}

// One byte per frame, as many as the detection file reports.
std::vector<std::uint8_t> ReadDetection(const std::string& path) {
  DetectionFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()));
  EXPECT_EQ(file.Read(bytes.data(), file.GetLength()), file.GetLength());
  return bytes;
}

// Takes one channel out of two-channel interleaved samples: 0 for left, 1 for right.
std::vector<std::int16_t> Channel(const std::vector<std::int16_t>& interleaved, int channel) {
  std::vector<std::int16_t> out(interleaved.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = interleaved[2 * i + static_cast<std::size_t>(channel)];
  return out;
}

// right must hold at least as many samples as left.
std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right) {
  std::vector<std::int16_t> out(left.size() * 2);
  for (std::size_t i = 0; i < left.size(); ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

RestorationParameters Defaults() {
  return RestorationParameters{};
}

// Keeps the engine alive after Run, so its counters, histogram and figures can still be read.
struct EngineRun {
  int code;
  std::unique_ptr<DeClickEngine> engine;
  RunResult result;
};

EngineRun RunEngine(UserInterface& ui, int channels, const RestorationParameters& p,
                    const RestorationFiles& files, Progress* progress = nullptr) {
  // The engine is built for the given UI and channel count, and progress is handed to Run itself.
  EngineRun run{0, std::make_unique<DeClickEngine>(ui, channels), {}};
  run.code = run.engine->Run(p, run.result, files, progress);
  return run;
}

// Default fixture options, except that clicks are at most 30 samples wide.
testing::ClickFixture Fixture(double seconds, std::uint32_t seed) {
  testing::ClickFixtureOptions o;
  o.seconds = seconds;
  o.seed = seed;
  o.maxWidth = 30;
  return testing::MakeClickFixture(o);
}

TEST(DeClickEngine, WholeFileRunWritesWhatTheChannelEngineComputesAndTheAlarmsBesideIt) {
  ScratchDir dir;
  const auto f = Fixture(3.0, 1);
  testing::WriteCanonicalWave(dir.File("take.wav"), 1, 44100, 16, f.degraded);
  testing::ScriptedUserInterface ui;
  // Source, destination, detection file and an empty additional output.
  const RestorationFiles files{dir.File("take.wav"), dir.File("ZUDOR.WAV"), dir.File("ZUDOR.DET"), {}};
  // A sensitive threshold, so that every click of the synthetic fixture is found.
  RestorationParameters p = Defaults();
  p.threshold = 3.5f;
  const EngineRun run = RunEngine(ui, 1, p, files);
  ASSERT_EQ(run.code, kEngineDone) << (ui.errors.empty() ? "" : ui.errors[0]);
  EXPECT_TRUE(ui.errors.empty());

  WaveHeader format;
  const auto out = ReadFrames(dir.File("ZUDOR.WAV"), &format);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.samplesPerSec, 44100);
  ASSERT_EQ(out.size(), f.degraded.size());
  auto settings = testing::DefaultSettings();
  settings.threshold = 3.5f;
  // The channel engine run in memory with the same threshold gives the reference output and
  // alarms.
  const auto reference = testing::RunChannel(f.degraded, settings);
  EXPECT_EQ(out, reference.output) << "the file engine feeds the channel engine as the reference does";

  const auto det = ReadDetection(dir.File("ZUDOR.DET"));
  ASSERT_EQ(det.size(), f.degraded.size()) << "the detection file covers the whole source";
  std::int64_t runs = 0;
  for (std::size_t t = 0; t < det.size(); ++t) {
    // A mono file may carry only kAlarmLeft, and it must be set exactly where the reference
    // alarms.
    ASSERT_EQ(det[t] & ~bits::kAlarmLeft, 0) << "only the mono alarm bit at " << t;
    ASSERT_EQ(det[t] != 0, reference.alarms[t] != 0) << t;
    // An alarm run is counted at its first sample.
    if (det[t] && (t == 0 || !det[t - 1])) ++runs;
  }
  EXPECT_EQ(runs, run.engine->Interventions());
  EXPECT_EQ(run.result.interventions, runs);
  std::int64_t histogram = 0;
  for (const auto count : run.engine->Histogram())
    histogram += count;
  EXPECT_EQ(histogram, runs);
  // Every click must be found at least at its first or its last sample.
  for (const auto& click : f.clicks)
    EXPECT_TRUE(det[click.start] || det[click.start + click.width - 1]) << click.start;

  const RunFigures& figures = run.engine->Figures();
  EXPECT_FALSE(figures.interrupted);
  EXPECT_EQ(figures.samples, static_cast<std::int64_t>(f.degraded.size()));
  EXPECT_EQ(run.result.interrupted, 0);
  EXPECT_TRUE(run.engine->ReportWanted());
}

TEST(DeClickEngine, StereoRightChannelAlarmsSetTheRightBitOnly) {
  ScratchDir dir;
  const auto f = Fixture(2.0, 2);
  const auto g = Fixture(2.0, 3);
  // The left channel has no clicks at all; the right one has them.
  testing::WriteCanonicalWave(dir.File("take.wav"), 2, 44100, 16, Interleave(g.clean, f.degraded));
  testing::ScriptedUserInterface ui;
  const RestorationFiles files{dir.File("take.wav"), dir.File("out.wav"), dir.File("out.det"), {}};
  const EngineRun run = RunEngine(ui, 2, Defaults(), files);
  ASSERT_EQ(run.code, kEngineDone);
  const auto out = ReadFrames(dir.File("out.wav"));
  // Each channel must come out as the channel engine makes it from that channel alone, so the
  // channels do not affect each other.
  EXPECT_EQ(Channel(out, 0), testing::RunChannel(g.clean, testing::DefaultSettings()).output);
  const auto right = testing::RunChannel(f.degraded, testing::DefaultSettings());
  EXPECT_EQ(Channel(out, 1), right.output);
  const auto det = ReadDetection(dir.File("out.det"));
  for (const auto& click : f.clicks) {
    for (std::int64_t t = click.start; t < click.start + click.width; ++t) {
      if (right.alarms[t]) {
        EXPECT_TRUE(det[t] & bits::kAlarmRight) << t;
      }
    }
    EXPECT_TRUE(det[click.start] & bits::kAlarmRight) << click.start;
  }
  // At every frame, the right alarm bit is set exactly where the right channel alarms.
  for (std::size_t t = 0; t < det.size(); ++t)
    ASSERT_EQ((det[t] & bits::kAlarmRight) != 0, right.alarms[t] != 0);
}

TEST(DeClickEngine, RangeRunWritesOnlyInsideTheRangeAndKeepsTheOtherBits) {
  ScratchDir dir;
  const auto f = Fixture(3.0, 4);
  const auto n = static_cast<std::int64_t>(f.degraded.size());
  testing::WriteCanonicalWave(dir.File("take.wav"), 1, 44100, 16, f.degraded);
  // A destination that differs from the source everywhere, and a detection file full of marks.
  std::vector<std::int16_t> before(f.degraded);
  for (auto& s : before)
    s = static_cast<std::int16_t>(s ^ 1);
  testing::WriteCanonicalWave(dir.File("dest.wav"), 1, 44100, 16, before);
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(n));
  for (std::int64_t t = 0; t < n; ++t)
    marks[t] =
        static_cast<std::uint8_t>((t % 3 == 0 ? bits::kManualLeft : 0) | (t % 5 == 0 ? bits::kAlarmLeft : 0));
  {
    // Scoped, so the file is closed before the engine opens it.
    DetectionFile det;
    ASSERT_TRUE(det.Open(dir.File("dest.det"), kOpenCreateReadWrite));
    ASSERT_EQ(det.Write(marks.data(), n), n);
  }
  RestorationParameters p = Defaults();
  // The range [40000, 90000) ends before 90000, which the checks below treat as outside.
  p.rangeGiven = 1;
  p.rangeStart = 40000;
  p.rangeEnd = 90000;
  testing::ScriptedUserInterface ui;
  const EngineRun run =
      RunEngine(ui, 1, p, {dir.File("take.wav"), dir.File("dest.wav"), dir.File("dest.det"), {}});
  ASSERT_EQ(run.code, kEngineDone);
  EXPECT_FALSE(run.engine->ReportWanted()) << "only whole-file runs end with a report";
  const auto out = ReadFrames(dir.File("dest.wav"));
  const auto det = ReadDetection(dir.File("dest.det"));
  ASSERT_EQ(static_cast<std::int64_t>(out.size()), n);
  ASSERT_EQ(static_cast<std::int64_t>(det.size()), n);
  double before2 = 0, after2 = 0;
  for (std::int64_t t = 0; t < n; ++t) {
    if (t < 40000 || t >= 90000) {
      // Outside the range, both the destination samples and the detection bytes stay as they were.
      ASSERT_EQ(out[t], before[t]) << t;
      ASSERT_EQ(det[t], marks[t]) << t;
    } else {
      // Inside it, manual bits survive while alarm bits are written anew.
      ASSERT_EQ(det[t] & bits::kManualLeft, marks[t] & bits::kManualLeft) << "manual marks stay, " << t;
      before2 += std::pow(f.degraded[t] - f.clean[t], 2);
      after2 += std::pow(out[t] - f.clean[t], 2);
    }
  }
  // Above 6 dB means the error energy inside the range fell to under a quarter of the input's.
  EXPECT_GT(10 * std::log10(before2 / after2), 6.0) << "the clicks inside the range were repaired";
  for (const auto& click : f.clicks) {
    if (click.start >= 40000 && click.start < 90000) {
      EXPECT_TRUE(det[click.start] & bits::kAlarmLeft) << click.start;
    }
  }
  // The figures count only the 50000 samples of the range.
  EXPECT_EQ(run.engine->Figures().samples, 50000);
}

TEST(DeClickEngine, SourcesTooShortForTheInitialWindowAreRefused) {
  struct Case {
    std::int64_t length;
    bool runs;
  };
  // The limit lies at 2047 samples: a shorter source is refused, and 2047 or more runs.
  for (const Case c : {Case{2046, false}, Case{2047, true}, Case{2048, true}, Case{2100, true}}) {
    ScratchDir dir;
    const auto x = testing::Noise(c.length, 5, 3000);
    testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, x);
    testing::ScriptedUserInterface ui;
    const EngineRun run =
        RunEngine(ui, 1, Defaults(), {dir.File("in.wav"), dir.File("out.wav"), dir.File("out.det"), {}});
    if (c.runs) {
      EXPECT_EQ(run.code, kEngineDone) << c.length;
      EXPECT_EQ(ReadFrames(dir.File("out.wav")).size(), static_cast<std::size_t>(c.length));
      EXPECT_EQ(ReadDetection(dir.File("out.det")).size(), static_cast<std::size_t>(c.length));
    } else {
      EXPECT_EQ(run.code, kEngineFailed) << c.length;
      // The refusal reports exactly one message.
      EXPECT_EQ(ui.errors, std::vector<std::string>{text::kTooShortToInitialise});
      EXPECT_FALSE(testing::FileExists(dir.File("out.wav"))) << "the run ends without results";
    }
  }
  // A range near the start of a short file works from sample 0.
  ScratchDir dir;
  const auto x = testing::Noise(5000, 6, 3000);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, x);
  testing::WriteCanonicalWave(dir.File("out.wav"), 1, 44100, 16, x);
  RestorationParameters p = Defaults();
  p.rangeGiven = 1;
  // A 10-sample range at the very end of a 5000-sample file, with no detection file yet.
  p.rangeStart = 4990;
  p.rangeEnd = 5000;
  testing::ScriptedUserInterface ui;
  EXPECT_EQ(RunEngine(ui, 1, p, {dir.File("in.wav"), dir.File("out.wav"), dir.File("out.det"), {}}).code,
            kEngineDone);
  EXPECT_EQ(ReadDetection(dir.File("out.det")).size(), 5000u)
      << "a missing detection file is made at the source's length";
}

TEST(DeClickEngine, EightBitSourcesAreRestoredInTheirOwnFormat) {
  ScratchDir dir;
  auto f = Fixture(2.0, 7);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 22050, 8, f.degraded);
  testing::ScriptedUserInterface ui;
  const EngineRun run =
      RunEngine(ui, 1, Defaults(), {dir.File("in.wav"), dir.File("out.wav"), dir.File("out.det"), {}});
  ASSERT_EQ(run.code, kEngineDone);
  WaveHeader format;
  const auto out = ReadFrames(dir.File("out.wav"), &format);
  EXPECT_EQ(format.bitsPerSample, 8);
  EXPECT_EQ(format.samplesPerSec, 22050);
  EXPECT_EQ(out.size(), f.degraded.size());
  // Equal file sizes mean the output keeps one byte per sample and the same header size.
  EXPECT_EQ(testing::FileSize(dir.File("out.wav")), testing::FileSize(dir.File("in.wav")));
}

TEST(DeClickEngine, BreakLeavesAValidClosedDestinationAndDetectionFile) {
  ScratchDir dir;
  const auto f = Fixture(3.0, 8);
  testing::WriteCanonicalWave(dir.File("in.wav"), 2, 44100, 16, Interleave(f.degraded, f.degraded));
  std::vector<double> seen;
  ProgressFunction progress([&](double fraction) {
    seen.push_back(fraction);
    // Stops the run at the first report past half way.
    return fraction > 0.5 ? Flow::Stop : Flow::Continue;
  });
  testing::ScriptedUserInterface ui;
  const EngineRun run = RunEngine(
      ui, 2, Defaults(), {dir.File("in.wav"), dir.File("out.wav"), dir.File("out.det"), {}}, &progress);
  EXPECT_EQ(run.code, kEngineBrokenOff);
  EXPECT_EQ(run.engine->Status(), RunStatus::BrokenOff);
  EXPECT_TRUE(run.engine->Figures().interrupted);
  EXPECT_EQ(run.result.interrupted, 1);
  EXPECT_TRUE(ui.errors.empty());
  WaveHeader format;
  const auto out = ReadFrames(dir.File("out.wav"), &format);
  const auto frames = static_cast<std::int64_t>(out.size() / 2);
  // The break must land between a third and two thirds of the file.
  EXPECT_GT(frames, static_cast<std::int64_t>(f.degraded.size()) / 3);
  EXPECT_LT(frames, static_cast<std::int64_t>(f.degraded.size()) * 2 / 3);
  // A 44-byte header, then two channels of 2 bytes per frame.
  EXPECT_EQ(testing::FileSize(dir.File("out.wav")), 44 + frames * 4)
      << "the header describes what was written";
  EXPECT_EQ(static_cast<std::int64_t>(ReadDetection(dir.File("out.det")).size()), frames);
  EXPECT_EQ(run.engine->Figures().samples, frames);
  // The reported fractions never go back.
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_GE(seen[i], seen[i - 1]);
}

TEST(DeClickEngine, ProgressEndsAtOneWithAReportAndAt099ForAChain) {
  ScratchDir dir;
  const auto x = testing::Noise(20000, 9, 2000);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, x);
  const RestorationFiles files{dir.File("in.wav"), dir.File("out.wav"), dir.File("out.det"), {}};
  std::vector<double> seen;
  ProgressFunction progress([&](double fraction) {
    seen.push_back(fraction);
    return Flow::Continue;
  });
  testing::ScriptedUserInterface ui;
  RunEngine(ui, 1, Defaults(), files, &progress);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  // (20000 - 767) / 25 = 769 samples would be a step; at most 256 it is.
  EXPECT_GE(seen.size(), static_cast<std::size_t>((20000 - 2047) / 256));

  seen.clear();
  DeClickEngine chained(ui, 1);
  // Set on the engine rather than passed to Run; such a run reports 0 first and 0.99 last, and
  // wants no report.
  chained.SetProgressCallback(&progress);
  RunResult result;
  EXPECT_EQ(chained.Run(Defaults(), result, files), kEngineDone);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 0.99);
  EXPECT_FALSE(chained.ReportWanted());
}

TEST(DeClickEngine, AFullDiskStopsTheRunWithTheFileLayersMessage) {
  ScratchDir dir;
  const auto x = testing::Noise(100000, 10, 2000);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, x);
  testing::ScriptedUserInterface ui;
  EngineRun run{0, nullptr, {}};
  {
    // The limit lasts only for this block, so the checks below read the files without it.
    const FileSizeLimit limit(100000);
    run = RunEngine(ui, 1, Defaults(), {dir.File("in.wav"), dir.File("out.wav"), dir.File("out.det"), {}});
  }
  EXPECT_EQ(run.code, kEngineFailed);
  EXPECT_EQ(run.engine->Status(), RunStatus::DiskFull);
  ASSERT_FALSE(ui.errors.empty());
  // The text comes from the file layer, spelling included.
  EXPECT_NE(ui.errors[0].find("Error occured while writing the file"), std::string::npos) << ui.errors[0];
  // What reached the disk is described by the header.
  WaveFile out;
  ASSERT_TRUE(out.Open(dir.File("out.wav"), kOpenRead));
  // The header's length matches the bytes on disk: 44 plus 2 per frame.
  EXPECT_EQ(44 + out.GetLength() * 2, testing::FileSize(dir.File("out.wav")));
  EXPECT_LT(out.GetLength(), 100000);
}

TEST(DeClickEngine, TheAdditionalOutputHoldsTheSignalBeforePostfiltering) {
  ScratchDir dir;
  const auto f = Fixture(2.0, 11);
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, f.degraded);
  RestorationParameters p = Defaults();
  p.extraOutput = 1;
  p.postfiltering = 2.0f;  // smooth enough for the postfilter to act
  testing::ScriptedUserInterface ui;
  // The fourth file is the additional output.
  const RestorationFiles files{dir.File("in.wav"), dir.File("ZUDOR.WAV"), dir.File("ZUDOR.DET"),
                               dir.File("ZUDOR.RAW")};
  ASSERT_EQ(RunEngine(ui, 1, p, files).code, kEngineDone);
  ASSERT_TRUE(testing::FileExists(dir.File("ZUDOR.RAW")));
  const auto raw = testing::ReadBytes(dir.File("ZUDOR.RAW"));
  ASSERT_EQ(raw.size(), f.degraded.size() * 2) << "headerless samples in the source's format";
  auto settings = testing::DefaultSettings();
  settings.postfiltering = 2.0f;
  const auto reference = testing::RunChannel(f.degraded, settings);
  for (std::size_t t = 0; t < f.degraded.size(); ++t) {
    // Little-endian 16-bit samples with no header.
    const auto v = static_cast<std::int16_t>(raw[2 * t] | (raw[2 * t + 1] << 8));
    ASSERT_EQ(v, reference.raw[t]) << t;
  }
  // Shows that the postfilter acted, so the raw file holds something the destination does not.
  EXPECT_NE(reference.raw, reference.output);

  // Without the postfilter there is nothing to tell apart: no file.
  p.postfilteringOff = 1;
  ::unlink(dir.File("ZUDOR.RAW").c_str());
  // The same UI and files; the earlier raw file was removed, so its absence shows this run made
  // none.
  ASSERT_EQ(RunEngine(ui, 1, p, files).code, kEngineDone);
  EXPECT_FALSE(testing::FileExists(dir.File("ZUDOR.RAW")));
}

}  // namespace
}  // namespace velt

namespace velt {
namespace {

// The work buffers cannot be had: the engine says so and writes nothing. Run in a child process with
// its address space capped (AddressSanitizer reserves too much address space for such a cap).
#if !defined(__SANITIZE_ADDRESS__)
TEST(DeClickEngineDeathTest, WithoutMemoryForItsBuffersTheRunDoesNotStart) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("in.wav"), 2, 44100, 16, testing::Noise(20000, 12, 2000));
  const RestorationFiles files{dir.File("in.wav"), dir.File("out.wav"), dir.File("out.det"), {}};
  // The block runs in a child process, so the address-space cap never reaches the test runner. The
  // engine and the error list's room are set up before the cap, so neither needs memory
  // afterwards. The cap is the present size in pages from the first field of /proc/self/statm, so
  // the buffers Run asks for cannot be had. _Exit skips destructors. Code 3 means statm could not
  // be read; 0 means Run returned kEngineOutOfMemory with exactly the one expected message.
  EXPECT_EXIT(
      {
        testing::ScriptedUserInterface ui;
        DeClickEngine engine(ui, 2);
        ui.errors.reserve(4);
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        // The process's present size, read from the kernel, and not a page more.
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!statm || std::fscanf(statm, "%lu", &pages) != 1) std::_Exit(3);
        std::fclose(statm);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        ::setrlimit(RLIMIT_AS, &limit);
        RunResult result;
        const int code = engine.Run(RestorationParameters{}, result, files);
        const bool said = ui.errors.size() == 1 && ui.errors[0] == text::kOutOfMemoryRestart;
        std::_Exit(code == kEngineOutOfMemory && said ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Checked in the parent once the child has ended.
  EXPECT_FALSE(testing::FileExists(dir.File("out.wav"))) << "nothing is written";
}
#endif

}  // namespace
}  // namespace velt
