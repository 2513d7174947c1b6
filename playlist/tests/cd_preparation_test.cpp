/*
 * Tests PrepareCd's checks of a playlist against what an audio CD can hold: the order in which its
 * errors are reported, the pause each gap gives the next track, the 74-minute warning, and the
 * handing of entries that are not in CD format to a converter. Sound writes real soundfiles of a
 * given length and format into a scratch folder. SparseSound writes only a header and then extends
 * the file, so its data reads as zeros. The scripted user interface collects the errors and
 * warnings that each test compares.
 */
#include "playlist/cd_preparation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cdwriter/cue_compiler.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

class CdChecks : public ::testing::Test {
 protected:
  // Every sample is 9 and there are channels*frames of them, so 44100*4 frames at 44100 Hz is
  // exactly 4 seconds.
  std::string Sound(const std::string& name, std::int64_t frames, int channels = 2, int rate = 44100,
                    int bits = 16) {
    const std::string path = dir_.File(name);
    testing::WriteCanonicalWave(path, channels, rate, bits,
                                std::vector<std::int16_t>(static_cast<std::size_t>(channels * frames), 9));
    return path;
  }

  // A CD-format soundfile of this many data bytes whose samples are a hole in the file: long discs
  // cost no disk space.
  std::string SparseSound(const std::string& name, std::int64_t dataBytes) {
    const std::string path = dir_.File(name);
    // This is a header with no data whose two size fields are patched afterwards: at offset 4 the
    // RIFF size, which is 36 plus the data, and at offset 40 the data chunk's size.
    std::vector<std::uint8_t> header = testing::CanonicalWave(2, 44100, 16, {});
    // Writes v little-endian into the four bytes that start at the offset at.
    const auto put32 = [&](std::size_t at, std::int64_t v) {
      for (int i = 0; i < 4; ++i)
        header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(4, 36 + dataBytes);
    put32(40, dataBytes);
    testing::WriteBytes(path, header);
    // Extending the file past its end leaves a hole that reads as zeros, so 166350 frames of data
    // take no blocks on the disk.
    EXPECT_EQ(::truncate(path.c_str(), 44 + dataBytes), 0);
    return path;
  }

  testing::ScratchDir dir_;
  testing::ScriptedUserInterface ui_;
};

TEST_F(CdChecks, TheChecksRunInTheirOrderAndTheFirstFailureStops) {
  const std::string cd5 = Sound("cd5.wav", 44100 * 5);
  const std::string cd4 = Sound("cd4.wav", 44100 * 4);
  const std::string short3 = Sound("short.wav", 44100 * 4 - 1);
  const std::string mono = Sound("mono.wav", 44100 * 5, 1);
  const std::string slow = Sound("slow.wav", 22050 * 5, 2, 22050);
  const std::string bytes8 = Sound("bytes8.wav", 44100 * 5, 2, 44100, 8);
  struct Case {
    std::vector<std::string> files;
    std::string error;  // empty: the playlist passes
  };
  // Each case expects exactly one error, from the first check that fails. {short3, slow} fails on
  // slow's format (entry 2) and not on short3's length (entry 1), so every entry's format is
  // checked before any entry's length. 100 tracks fail while 99 pass.
  const std::vector<Case> cases = {
      {{}, "The playlist is empty."},
      {{cd5, mono},
       fmt::format("Soundfile 2 - T2 ({}) is not in CD format (44kHz stereo, 16 bits per sample).", mono)},
      {{short3, slow},
       fmt::format("Soundfile 2 - T2 ({}) is not in CD format (44kHz stereo, 16 bits per sample).", slow)},
      {{bytes8},
       fmt::format("Soundfile 1 - T1 ({}) is not in CD format (44kHz stereo, 16 bits per sample).", bytes8)},
      {{cd5, short3},
       fmt::format(
           "Playing time of soundfile 2 - T2 ({}) is shorter than 4 seconds. CD track must be at least 4 "
           "seconds long.",
           short3)},
      {{cd4, cd5}, ""},
      {std::vector<std::string>(100, cd4), "The maximum number of tracks on a CD can be 99."},
      {std::vector<std::string>(99, cd4), ""},
  };
  for (const Case& c : cases) {
    COrlixDoc doc(ui_);
    for (std::size_t i = 0; i < c.files.size(); ++i)
      ASSERT_GE(doc.AddFile(c.files[i], fmt::format("T{}", i + 1)), 0);
    // AddFile may have reported errors, so they are cleared here and only PrepareCd's errors are
    // compared.
    ui_.errors.clear();
    const std::optional<CdPlan> plan = PrepareCd(doc, ui_);
    EXPECT_EQ(plan.has_value(), c.error.empty()) << c.error;
    EXPECT_EQ(ui_.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    if (plan) {
      EXPECT_EQ(plan->tracks.size(), c.files.size());
    }
  }
  // No case reaches the 74-minute warning, not even 99 tracks of 4 seconds each, which is 396 s.
  EXPECT_TRUE(ui_.warnings.empty());
}

TEST_F(CdChecks, EachGapBecomesThePauseBeforeTheNextTrack) {
  COrlixDoc doc(ui_);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(doc.AddFile(Sound(fmt::format("{}.wav", i), 44100 * 4 + 13)), i);
  ASSERT_TRUE(doc.SetGap(0, 2.0));
  ASSERT_TRUE(doc.SetGap(1, 0.5));
  ASSERT_TRUE(doc.SetGap(2, 0.0));
  ASSERT_TRUE(doc.SetGap(3, 30.0));  // the last entry's gap has no track after it
  const std::optional<CdPlan> plan = PrepareCd(doc, ui_);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->tracks.size(), 4u);
  // Gaps convert at 75 frames per second. Track 1 has pregap 0. Entry 1's gap of 2 s gives track 2
  // 150 frames, entry 2's 0.5 s gives 37.5, rounded to 38, and entry 3's 0 s gives 0. Entry 4's 30
  // s is dropped because no track follows it.
  const int expected[] = {0, 150, 38, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plan->tracks[static_cast<std::size_t>(i)].pregap, expected[i]) << i;
    EXPECT_EQ(plan->tracks[static_cast<std::size_t>(i)].number, i + 1);
    EXPECT_EQ(plan->tracks[static_cast<std::size_t>(i)].path, doc.Path(i));
  }
  EXPECT_EQ(GapFrames(0.1), 8);  // 7.5 frames, to the nearest
  EXPECT_EQ(GapFrames(30.0), 2250);

  // The compiled disc agrees with the checks' count of frames.
  cd::CompiledDisc disc;
  cd::CueError error;
  ASSERT_TRUE(cd::CompileTracks(plan->tracks, disc, error)) << error.Text();
  // discFrames equals the compiled end address plus 150 frames, the pause before track 1.
  EXPECT_EQ(disc.endAddress + 150, plan->discFrames);
  // Track 1's index 1 lies 150 frames after its start, even though its pregap in the plan is 0.
  EXPECT_EQ(disc.TrackIndexOne(1) - disc.TrackStart(1), 150);
}

TEST_F(CdChecks, ADiscBeyond74MinutesIsWarnedAboutAndStillWritten) {
  // 150 frames of track 1's pause + 150 of the gap + the data: 333000 frames are 74 minutes exactly.
  const std::int64_t half = 166350LL * 2352;
  const std::string a = SparseSound("a.wav", half);
  const std::string b = SparseSound("b.wav", half);
  // Four more bytes are one more stereo 16-bit sample, which starts one more CD frame, so the
  // second disc has 333001 frames.
  const std::string c = SparseSound("c.wav", half + 4);
  {
    COrlixDoc doc(ui_);
    ASSERT_EQ(doc.AddFile(a), 0);
    ASSERT_EQ(doc.AddFile(b), 1);
    const std::optional<CdPlan> plan = PrepareCd(doc, ui_);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->discFrames, 333000);
    // Exactly 74 minutes is not over the limit; a single frame more is.
    EXPECT_FALSE(plan->overLength);
    EXPECT_TRUE(ui_.warnings.empty());
  }
  {
    COrlixDoc doc(ui_);
    ASSERT_EQ(doc.AddFile(a), 0);
    ASSERT_EQ(doc.AddFile(c), 1);  // one sample more: one frame more
    const std::optional<CdPlan> plan = PrepareCd(doc, ui_);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->discFrames, 333001);
    EXPECT_TRUE(plan->overLength);
    EXPECT_EQ(ui_.warnings, std::vector<std::string>{"Warning! Total disc time exceeds 74 minutes."});
    EXPECT_TRUE(ui_.errors.empty());
    cd::CompiledDisc disc;
    cd::CueError error;
    ASSERT_TRUE(cd::CompileTracks(plan->tracks, disc, error)) << error.Text();
    EXPECT_EQ(disc.endAddress + 150, 333001);
  }
}

// Stands in for the toolbox's CD-format conversion.
class CopyingConverter final : public CdFormatConverter {
 public:
  // Answers every entry it is asked about with the same prepared file, and records each call as
  // "title number/count".
  explicit CopyingConverter(std::string made) : made_(std::move(made)) {}
  std::optional<std::string> Convert(const CWaveFileInfo& entry, int number, int count,
                                     cd::StageProgress& stages) override {
    calls.push_back(fmt::format("{} {}/{}", entry.title, number, count));
    stages.Stage("Converting");
    return made_;
  }
  std::vector<std::string> calls;

 private:
  std::string made_;
};

// Collects the stage captions and always answers Continue, so no stage ever stops the work.
class Stages final : public cd::StageProgress {
 public:
  Flow Report(double) override { return Flow::Continue; }
  void Stage(std::string_view text) override { stages.emplace_back(text); }
  std::vector<std::string> stages;
};

TEST_F(CdChecks, AConverterTakesTheEntriesThatAreNotInCdFormat) {
  COrlixDoc doc(ui_);
  ASSERT_EQ(doc.AddFile(Sound("cd.wav", 44100 * 5), "CD"), 0);
  ASSERT_EQ(doc.AddFile(Sound("mono.wav", 44100 * 5, 1), "Mono"), 1);
  const std::string converted = Sound("converted.wav", 44100 * 5);
  CopyingConverter converter(converted);
  Stages stages;
  const std::optional<CdPlan> plan = PrepareCd(doc, ui_, &converter, &stages);
  ASSERT_TRUE(plan);
  // Only entry 2, the mono one, is handed over, and count is the playlist's length of 2, not the
  // number of entries converted.
  EXPECT_EQ(converter.calls, std::vector<std::string>{"Mono 2/2"});
  EXPECT_EQ(stages.stages, std::vector<std::string>{"Converting"});
  EXPECT_EQ(plan->tracks[0].path, doc.Path(0));
  EXPECT_EQ(plan->tracks[1].path, converted);
  // copies records each substitution: the track's number, the entry's own path and the converted
  // file that goes on the disc in its place.
  ASSERT_EQ(plan->copies.size(), 1u);
  EXPECT_EQ(plan->copies[0].number, 2);
  EXPECT_EQ(plan->copies[0].source, doc.Path(1));
  EXPECT_EQ(plan->copies[0].copy, converted);
}

// Each file is rounded up to whole frames: 2352 bytes is 1 frame, 2353 bytes is 2 frames and 1
// byte is 1 frame. With the leading 150-frame pause and the pauses 0, 150 and 38, the disc has
// 150+1+0+150+2+38+1 = 342 frames.
TEST(DiscFrames, CountsTheFirstPauseTheGapsAndEveryStartedFrame) {
  const std::int64_t bytes[] = {2352, 2353, 1};
  const int pauses[] = {0, 150, 38};
  EXPECT_EQ(DiscFrames(bytes, pauses), 150 + 1 + 150 + 2 + 38 + 1);
}

}  // namespace
}  // namespace velt
