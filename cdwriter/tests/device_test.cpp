// The device side: cdrdao as the recorder (the real one finds no drive on a build machine; a stand-in
// script plays a whole write), and libcdio-paranoia reading tracks back from a disc image.
#include <fmt/format.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "cdwriter/cdrdao_recorder.h"
#include "cdwriter/cdwriter_texts.h"
#include "cdwriter/cue_compiler.h"
#include "cdwriter/disc_image.h"
#include "cdwriter/msf.h"
#include "cdwriter/toc_writer.h"
#include "cdwriter/track_reader.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::cd {
namespace {

// Records every stage caption and fraction it receives. With stopAt above zero it answers Stop
// from the stopAt-th report on, so a test can break a run after a set number of reports.
class RecordingStages final : public StageProgress {
 public:
  Flow Report(double fraction) override {
    fractions.push_back(fraction);
    return stopAt > 0 && static_cast<int>(fractions.size()) >= stopAt ? Flow::Stop : Flow::Continue;
  }
  void Stage(std::string_view text) override { stages.emplace_back(text); }

  std::vector<std::string> stages;
  std::vector<double> fractions;
  int stopAt = 0;
};

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      // 176400 sample frames are exactly 300 CD frames of 588, so the extra 3 or 1003 sample
      // frames leave each file's last CD frame partly filled.
      audio_[i] = testing::Noise(2 * (176400 + 1000 * i + 3), static_cast<std::uint32_t>(20 + i));
      tracks_[i].path = dir_.File(fmt::format("t{}.wav", i + 1));
      tracks_[i].number = i + 1;
      testing::WriteCanonicalWave(tracks_[i].path, 2, 44100, 16, audio_[i]);
    }
    // Track 2's 150-frame pregap puts a two-second pause between the tracks; the read-back test
    // depends on it.
    tracks_[1].pregap = 150;
    CueError error;
    // Every test uses the compiled disc_ and its TOC at toc_, so a failure here stops the test
    // before it runs.
    ASSERT_TRUE(CompileTracks(tracks_, disc_, error)) << error.Text();
    toc_ = dir_.File("disc.toc");
    testing::ScriptedUserInterface ui;
    ASSERT_TRUE(WriteToc(disc_, toc_, ui));
  }

  // A stand-in for cdrdao: a shell script with this body, which also notes its arguments.
  std::string FakeRecorder(const std::string& body) {
    const std::string path = dir_.File("fake-cdrdao");
    // The script first writes its arguments to "args", so a test can check the exact command line,
    // and then runs the body.
    const std::string script = "#!/bin/sh\necho \"$@\" > '" + dir_.File("args") + "'\n" + body + "\n";
    testing::WriteBytes(path, std::vector<std::uint8_t>(script.begin(), script.end()));
    ::chmod(path.c_str(), 0755);
    return path;
  }

  testing::ScratchDir dir_;
  std::vector<std::int16_t> audio_[2];
  CueTrack tracks_[2];
  CompiledDisc disc_;
  std::string toc_;
};

TEST(RecorderReport, LinesOfCdrdaoBecomeStagesAndFractions) {
  struct Case {
    const char* line;
    std::string stage;
    double fraction;
    bool finished;
    bool noDevice;
  };
  // Lines that are not recognized give an empty stage and a fraction of -1. "Wrote 150 of 600 MB"
  // gives 150 / 600 = 0.25, and track "02" becomes "#2".
  const Case cases[] = {
      {"Writing lead-in and gap...", text::kWritingLeadIn, -1, false, false},
      {"Writing CD-TEXT lead-in...", text::kWritingLeadIn, -1, false, false},
      {"Writing track 02 (mode AUDIO/AUDIO )...", "Writing track #2", -1, false, false},
      {"Writing lead-out...", text::kWritingLeadOut, -1, false, false},
      {"Wrote 150 of 600 MB (Buffers 100%  96%).", "", 0.25, false, false},
      {"Writing finished successfully.", "", -1, true, false},
      {"Simulation finished successfully.", "", -1, true, false},
      {"ERROR: Cannot setup device (null).", "", -1, false, true},
      {"ERROR: Inquiry failed.", "", -1, false, true},
      {"Starting write at speed 8...", "", -1, false, false},
  };
  for (const Case& c : cases) {
    const RecorderLine read = ReadRecorderLine(c.line);
    EXPECT_EQ(read.stage, c.stage) << c.line;
    EXPECT_DOUBLE_EQ(read.fraction, c.fraction) << c.line;
    EXPECT_EQ(read.finished, c.finished) << c.line;
    EXPECT_EQ(read.noDevice, c.noDevice) << c.line;
  }
}

TEST_F(Device, WithoutARecorderCdrdaoFailsAndTheUserIsToldSo) {
  if (!testing::HaveProgram("cdrdao")) GTEST_SKIP() << "cdrdao is not installed";
  testing::ScriptedUserInterface ui;
  RecordingStages progress;
  // The default options run the installed cdrdao, which finds no drive here, so the run fails.
  EXPECT_EQ(WriteWithCdrdao(toc_, RecorderOptions{}, ui, progress), RunStatus::Failed);
  // The system's message first, then what cdrdao said, if anything, as its cause.
  ASSERT_GE(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], text::kNoRecorder);
  for (std::size_t i = 1; i < ui.errors.size(); ++i)
    EXPECT_EQ(ui.errors[i].rfind("cdrdao: ", 0), 0u) << ui.errors[i];
  EXPECT_TRUE(ui.information.empty());
  EXPECT_TRUE(progress.stages.empty());
}

TEST_F(Device, AWholeWriteShowsEveryStageAndEndsWithTheSuccessMessage) {
  RecorderOptions options;
  // The "Wrote" lines end in a carriage return instead of a newline, and the last line goes to
  // stderr, so both forms of output must be parsed. "%%" makes printf write one "%". "Wrote 2 of
  // 2" gives the final fraction 1.0.
  options.program = FakeRecorder(
      "echo 'Writing lead-in and gap...'\n"
      "echo 'Writing track 01 (mode AUDIO/AUDIO )...'\n"
      "printf 'Wrote 1 of 2 MB (Buffers 100%%  96%%).\\r'\n"
      "echo 'Writing track 02 (mode AUDIO/AUDIO )...'\n"
      "printf 'Wrote 2 of 2 MB (Buffers 100%%  96%%).\\r'\n"
      "echo 'Writing lead-out...'\n"
      "echo 'Writing finished successfully.' >&2\n");
  options.device = "/dev/sr0";
  options.speed = 4;
  testing::ScriptedUserInterface ui;
  RecordingStages progress;
  EXPECT_EQ(WriteWithCdrdao(toc_, options, ui, progress), RunStatus::Done);
  EXPECT_EQ(progress.stages, (std::vector<std::string>{"Writing lead-in track", "Writing track #1",
                                                       "Writing track #2", "Writing lead-out track"}));
  ASSERT_FALSE(progress.fractions.empty());
  EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.fractions.begin(), progress.fractions.end()));
  EXPECT_EQ(ui.information, (std::vector<std::string>{text::kWriteCompleted}));
  EXPECT_TRUE(ui.errors.empty());
  const std::vector<std::uint8_t> args = testing::ReadBytes(dir_.File("args"));
  // A real write passes "write", then -n, the device and the speed in that order, and the TOC path
  // last.
  EXPECT_EQ(std::string(args.begin(), args.end()), "write -n --device /dev/sr0 --speed 4 " + toc_ + "\n");
}

TEST_F(Device, AFailedWriteIsReportedWithCdrdaosReason) {
  RecorderOptions options;
  options.program = FakeRecorder(
      "echo 'Writing lead-in and gap...'\necho 'ERROR: Write error: medium not present'\nexit 1");
  // Simulation changes the verb to "simulate"; with no device or speed set, only -n and the TOC
  // follow.
  options.simulate = true;
  testing::ScriptedUserInterface ui;
  RecordingStages progress;
  EXPECT_EQ(WriteWithCdrdao(toc_, options, ui, progress), RunStatus::Failed);
  // The cause is a diagnostic like the failure, not a result.
  EXPECT_EQ(ui.errors,
            (std::vector<std::string>{text::kWriteFailed, "cdrdao: Write error: medium not present"}));
  EXPECT_TRUE(ui.information.empty());
  const std::vector<std::uint8_t> args = testing::ReadBytes(dir_.File("args"));
  EXPECT_EQ(std::string(args.begin(), args.end()), "simulate -n " + toc_ + "\n");

  // A program path that does not exist must fail with a single message starting "Cannot start
  // <path>: ".
  options.program = dir_.File("no-such-cdrdao");
  ui.errors.clear();
  EXPECT_EQ(WriteWithCdrdao(toc_, options, ui, progress), RunStatus::Failed);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0].rfind("Cannot start " + options.program + ": ", 0), 0u) << ui.errors[0];
}

TEST_F(Device, ABreakStopsCdrdaoWithTheSignalThatKeepsTheRecorderUsable) {
  RecorderOptions options;
  // The script traps SIGQUIT to leave a marker file and exit; otherwise it loops forever, so only
  // that signal can end it.
  options.program = FakeRecorder("trap 'echo quit > \"" + dir_.File("quit") +
                                 "\"; exit 1' QUIT\necho 'Writing lead-in and gap...'\n"
                                 "while :; do sleep 0.05; done");
  testing::ScriptedUserInterface ui;
  RecordingStages progress;
  // With stopAt 1, the first progress report already asks to stop.
  progress.stopAt = 1;
  EXPECT_EQ(WriteWithCdrdao(toc_, options, ui, progress), RunStatus::BrokenOff);
  // The marker exists only if the script received SIGQUIT.
  EXPECT_TRUE(testing::FileExists(dir_.File("quit")));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(Device, TracksOfAnImageAreReadBackIntoNumberedSoundfiles) {
  testing::ScriptedUserInterface ui;
  NoProgress none;
  const DiscImagePaths image = ImagePathsFor(dir_.File("disc"));
  ASSERT_EQ(WriteDiscImage(disc_, image, ui, none), RunStatus::Done);

  ReadOptions options;
  options.source = image.cue;
  // A base name of "rip.wav" gives rip01.wav, rip02.wav and so on: the extension is dropped and a
  // two-digit track number added.
  options.baseName = dir_.File("rip.wav");
  RecordingStages progress;
  std::vector<std::string> written;
  ASSERT_EQ(ReadTracks(options, ui, progress, &written), RunStatus::Done)
      << (ui.errors.empty() ? "" : ui.errors[0]);
  EXPECT_EQ(written, (std::vector<std::string>{dir_.File("rip01.wav"), dir_.File("rip02.wav")}));
  EXPECT_EQ(progress.stages, (std::vector<std::string>{"Reading track #1", "Reading track #2"}));

  // Track 1 holds file 1, its padding and track 2's pause; track 2 holds file 2 and its padding.
  const std::vector<std::uint8_t> bin = testing::ReadBytes(image.bin);
  // Track 1 runs from 0 to track 2's index 1 (TrackIndexOne takes zero-based positions), so it
  // takes in the pause; track 2 runs to the lead-out.
  const int bounds[3] = {0, disc_.TrackIndexOne(1), disc_.endAddress};
  for (int t = 0; t < 2; ++t) {
    const std::vector<std::uint8_t> rip = testing::ReadBytes(written[t]);
    ASSERT_GT(rip.size(), 44u);
    // The first 44 bytes of each rip are the WAVE header; only the samples after them are
    // compared.
    const std::vector<std::uint8_t> data(rip.begin() + 44, rip.end());
    const std::vector<std::uint8_t> expected(bin.begin() + std::ptrdiff_t{bounds[t]} * kBytesPerFrame,
                                             bin.begin() + std::ptrdiff_t{bounds[t + 1]} * kBytesPerFrame);
    EXPECT_TRUE(data == expected) << "track " << t + 1;
    // The original samples must open the rip; what follows is frame padding and, for track 1, the
    // pause.
    EXPECT_TRUE(
        std::equal(audio_[t].begin(), audio_[t].end(), reinterpret_cast<const std::int16_t*>(data.data())));
    WaveFile file;
    ASSERT_TRUE(file.Open(written[t], kOpenRead));
    EXPECT_TRUE(file.Header().SameFormat(WaveHeader::Pcm(2, 44100, 16)));
  }

  // A second run asks before replacing; No keeps the file as it is.
  testing::WriteBytes(written[0], {1, 2, 3});
  // The replace question is answered No, so reading track 1 again must leave the 3-byte file as it
  // is and ask exactly once.
  ui.Answer("read.replace", "&No");
  options.tracks = {1};
  EXPECT_EQ(ReadTracks(options, ui, progress), RunStatus::Done);
  EXPECT_EQ(testing::FileSize(written[0]), 3);
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_EQ(ui.asked[0].text, fmt::sprintf(text::kReplaceFile, written[0]));
}

TEST_F(Device, AMissingSourceOrTrackIsRefused) {
  testing::ScriptedUserInterface ui;
  NoProgress none;
  const DiscImagePaths image = ImagePathsFor(dir_.File("disc"));
  ASSERT_EQ(WriteDiscImage(disc_, image, ui, none), RunStatus::Done);
  RecordingStages progress;
  ReadOptions options;
  options.source = image.cue;
  options.baseName = dir_.File("rip");
  options.tracks = {3};
  // The disc has two tracks; asking for track 3 fails with that message and must write no file.
  EXPECT_EQ(ReadTracks(options, ui, progress), RunStatus::Failed);
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Track 3 is not an audio track of this disc."}));
  EXPECT_FALSE(testing::FileExists(dir_.File("rip03.wav")));

  // A source that does not exist fails with kNoReader naming the source path.
  options.source = dir_.File("gone.cue");
  ui.errors.clear();
  EXPECT_EQ(ReadTracks(options, ui, progress), RunStatus::Failed);
  EXPECT_EQ(ui.errors, (std::vector<std::string>{fmt::sprintf(text::kNoReader, options.source)}));
}

TEST(TrackFileName, TakesTheBaseAndATwoDigitNumber) {
  // The two-digit number and ".wav" replace the base's extension whatever its case, and spaces in
  // the path are kept.
  EXPECT_EQ(TrackFileName("take", 7), "take07.wav");
  EXPECT_EQ(TrackFileName("/music/Side A.WAV", 12), "/music/Side A12.wav");
}

}  // namespace
}  // namespace velt::cd
