// The TOC and the BIN/CUE image against the tools that read them: cdrdao must accept the TOC and lay
// out exactly the samples the cue points promise, and cd-paranoia must read every track of the image
// back byte for byte.
#include "cdwriter/disc_image.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdwriter/cue_compiler.h"
#include "cdwriter/msf.h"
#include "cdwriter/toc_writer.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::cd {
namespace {

// Sample frames of the three files: none a whole number of CD frames but the last.
constexpr int kLengths[3] = {176400 + 100, 198450 + 7, 220500};
// 150 frames is 00:02:00 and 113 frames is 1 second and 38 frames (00:01:38), the two PREGAP
// strings the TOC test looks for.
constexpr int kPregaps[3] = {0, 150, 113};

// Copies the samples in the machine's own byte order, the same layout the image bytes are compared
// against.
std::vector<std::uint8_t> AsBytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

class DiscImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both programs are run by these tests, so each test is skipped rather than failed when one is
    // missing.
    if (!testing::HaveProgram("cdrdao") || !testing::HaveProgram("cd-paranoia")) {
      GTEST_SKIP() << "cdrdao and cd-paranoia are needed (scripts/install-deps.sh installs them)";
    }
    for (int i = 0; i < 3; ++i) {
      // Noise(2 * n) gives n stereo sample frames; each file has a different seed, so tracks
      // cannot be confused.
      audio_[i] = testing::Noise(2 * kLengths[i], static_cast<std::uint32_t>(10 + i));
      paths_[i] = dir_.File(fmt::format("take {}.wav", i + 1));
      testing::WriteCanonicalWave(paths_[i], 2, 44100, 16, audio_[i]);
    }
  }

  std::vector<CueTrack> Tracks() const {
    std::vector<CueTrack> tracks(3);
    for (int i = 0; i < 3; ++i) {
      tracks[i].path = paths_[i];
      tracks[i].number = i + 1;
      tracks[i].pregap = kPregaps[i];
    }
    return tracks;
  }

  // Every sample of the program area: pauses as silence, each file padded to whole frames.
  std::vector<std::int16_t> ProgramArea() const {
    std::vector<std::int16_t> out;
    for (int i = 0; i < 3; ++i) {
      // Each file's pause comes first as silence, 2 * pregap * 588 int16 values; track 1's pregap
      // is 0 and adds nothing.
      out.resize(out.size() + 2 * static_cast<std::size_t>(kPregaps[i]) * kSamplesPerFrame, 0);
      out.insert(out.end(), audio_[i].begin(), audio_[i].end());
      const std::size_t frameSamples = 2 * kSamplesPerFrame;
      // Pads to whole frames of 1176 values. Track 1 has 353000 values, 200 more than 300 frames,
      // so it is padded to 301 frames.
      out.resize((out.size() + frameSamples - 1) / frameSamples * frameSamples, 0);
    }
    return out;
  }

  CompiledDisc Compile(const std::vector<CueTrack>& tracks) const {
    CompiledDisc disc;
    CueError error;
    // EXPECT rather than ASSERT lets a helper that returns a value report the failure and still
    // return the disc.
    EXPECT_TRUE(CompileTracks(tracks, disc, error)) << error.Text();
    return disc;
  }

  testing::ScratchDir dir_;
  std::vector<std::int16_t> audio_[3];
  std::string paths_[3];
};

TEST_F(DiscImage, CdrdaoAcceptsTheTocAndLaysOutExactlyTheSamplesWithThePausesBetween) {
  const CompiledDisc disc = Compile(Tracks());
  testing::ScriptedUserInterface ui;
  const std::string toc = dir_.File("disc.toc");
  ASSERT_TRUE(WriteToc(disc, toc, ui));
  EXPECT_TRUE(ui.errors.empty());
  // Exit status 0 from toc-info means cdrdao parsed the TOC.
  EXPECT_EQ(testing::Run("cdrdao toc-info '" + toc + "' >/dev/null 2>&1"), 0);

  const std::vector<std::int16_t> shown = testing::CdrdaoShowData(toc);
  const std::vector<std::int16_t> expected = ProgramArea();
  ASSERT_EQ(shown.size(), expected.size());
  EXPECT_TRUE(shown == expected);
  // Address 0 is the program area's first frame, so the area's frame count must equal the lead-out
  // address.
  EXPECT_EQ(static_cast<int>(expected.size() / 2 / kSamplesPerFrame), disc.endAddress);

  const std::vector<std::uint8_t> bytes = testing::ReadBytes(toc);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("PREGAP 00:02:00"), std::string::npos) << text;
  EXPECT_NE(text.find("PREGAP 00:01:38"), std::string::npos) << text;
}

TEST_F(DiscImage, CdParanoiaReadsEveryTrackOfTheImageBackByteForByte) {
  const CompiledDisc disc = Compile(Tracks());
  testing::ScriptedUserInterface ui;
  NoProgress progress;
  const DiscImagePaths paths = ImagePathsFor(dir_.File("disc"));
  // The base name "disc" gets ".bin" appended for the data file.
  EXPECT_EQ(paths.bin, dir_.File("disc.bin"));
  ASSERT_EQ(WriteDiscImage(disc, paths, ui, progress), RunStatus::Done);
  EXPECT_TRUE(ui.errors.empty());

  const std::vector<std::uint8_t> area = AsBytes(ProgramArea());
  // The bin file must hold exactly the program area, pauses and padding included.
  EXPECT_TRUE(testing::ReadBytes(paths.bin) == area);

  // Positions 1 and 2 are tracks 2 and 3, so end1 and end2 are their index-1 addresses, where the
  // previous track ends.
  const int end1 = disc.TrackIndexOne(1), end2 = disc.TrackIndexOne(2);
  EXPECT_EQ(testing::ReadBytes(paths.cue).size(), ImageCueText(disc, "disc.bin").size());
  // INDEX 00 lies pregap frames before each INDEX 01 (150 for track 2, 113 for track 3); track 1
  // has no INDEX 00 since its pregap is 0. Times are offsets into the bin, with no 150-frame
  // shift.
  EXPECT_EQ(ImageCueText(disc, "disc.bin"),
            fmt::format("REM Disc image written by orlix\n"
                        "FILE \"disc.bin\" BINARY\n"
                        "  TRACK 01 AUDIO\n"
                        "    INDEX 01 00:00:00\n"
                        "  TRACK 02 AUDIO\n"
                        "    INDEX 00 {}\n"
                        "    INDEX 01 {}\n"
                        "  TRACK 03 AUDIO\n"
                        "    INDEX 00 {}\n"
                        "    INDEX 01 {}\n",
                        FormatMsf(FramesToMsf(end1 - 150)), FormatMsf(FramesToMsf(end1)),
                        FormatMsf(FramesToMsf(end2 - 113)), FormatMsf(FramesToMsf(end2))));

  // A track read from a disc runs from its index 1 to the next track's index 1. The image's byte order
  // is given (-c): cd-paranoia's guess from the audio itself takes noise for big-endian data.
  const int starts[4] = {0, end1, end2, disc.endAddress};
  for (int track = 1; track <= 3; ++track) {
    const std::string out = dir_.File(fmt::format("rip{}.raw", track));
    ASSERT_EQ(
        testing::Run(fmt::format("cd-paranoia -c -d '{}' -r {} '{}' >/dev/null 2>&1", paths.cue, track, out)),
        0);
    // Byte offsets are frame addresses times 2352; ptrdiff_t keeps the product from overflowing
    // int on a larger disc.
    const auto from = static_cast<std::ptrdiff_t>(starts[track - 1]) * kBytesPerFrame;
    const auto to = static_cast<std::ptrdiff_t>(starts[track]) * kBytesPerFrame;
    const std::vector<std::uint8_t> expected(area.begin() + from, area.begin() + to);
    EXPECT_TRUE(testing::ReadBytes(out) == expected) << "track " << track;
  }
}

TEST_F(DiscImage, AiffBigEndianRawAndMisnamedWaveFilesGiveTheSameDisc) {
  // The same three recordings as AIFF, as big-endian raw and as a WAVE file without ".wav".
  const std::string aiff = dir_.File("take 1.aiff");
  const std::string motorola = dir_.File("take 2.wav");  // big-endian raw under a WAVE name
  const std::string wave = dir_.File("take 3.snd");
  ASSERT_EQ(testing::Run(fmt::format("sox '{}' '{}'", paths_[0], aiff)), 0);
  // -B makes sox write big-endian raw samples; the result carries no header though it keeps the
  // .wav name.
  ASSERT_EQ(testing::Run(fmt::format("sox '{}' -t raw -B '{}.tmp' && mv '{}.tmp' '{}'", paths_[1], motorola,
                                     motorola, motorola)),
            0);
  std::filesystem::copy_file(paths_[2], wave);
  const std::vector<std::string> lines = {
      fmt::format("FILE \"{}\" AIFF", aiff),
      "TRACK 1 AUDIO",
      "INDEX 01 00:00:00",
      fmt::format("FILE \"{}\" MOTOROLA", motorola),
      "TRACK 2 AUDIO",
      "PREGAP 0:2:0",
      "INDEX 01 00:00:00",
      fmt::format("FILE \"{}\" WAVE", wave),
      "TRACK 3 AUDIO",
      "PREGAP 0:1:38",
      "INDEX 01 00:00:00",
  };
  CompiledDisc disc;
  CueError error;
  ASSERT_TRUE(CompileCueSheet(lines, disc, error)) << error.Text();
  testing::ScriptedUserInterface ui;
  const std::string toc = dir_.File("mixed.toc");
  ASSERT_TRUE(WriteToc(disc, toc, ui));
  // The big-endian file and the misnamed WAVE file are each expected to get a file next to the
  // TOC, named after the TOC and the track number.
  EXPECT_TRUE(testing::FileExists(dir_.File("mixed_02.raw")));
  EXPECT_TRUE(testing::FileExists(dir_.File("mixed_03.wav")));
  EXPECT_EQ(testing::Run("cdrdao toc-info '" + toc + "' >/dev/null 2>&1"), 0);
  // AIFF, big-endian raw and the misnamed WAVE must all give the same samples as the three WAVE
  // originals.
  EXPECT_TRUE(testing::CdrdaoShowData(toc) == ProgramArea());

  NoProgress progress;
  // The base given here ends in ".cue"; the image must come out the same either way.
  const DiscImagePaths paths = ImagePathsFor(dir_.File("mixed.cue"));
  ASSERT_EQ(WriteDiscImage(disc, paths, ui, progress), RunStatus::Done);
  EXPECT_TRUE(testing::ReadBytes(paths.bin) == AsBytes(ProgramArea()));
}

TEST_F(DiscImage, ATocCannotCarryLittleEndianRawAudioOrDataTracks) {
  testing::WriteBytes(dir_.File("raw.bin"), std::vector<std::uint8_t>(400 * 2352, 3));
  struct Case {
    std::string type, mode;
  };
  // Little-endian raw audio and a MODE1 data track both compile, but WriteToc must refuse each
  // with one error and leave no TOC file.
  for (const Case& c : {Case{"BINARY", "AUDIO"}, Case{"MOTOROLA", "MODE1/2352"}}) {
    const std::vector<std::string> lines = {"FILE " + dir_.File("raw.bin") + " " + c.type,
                                            "TRACK 1 " + c.mode, "INDEX 01 00:00:00"};
    CompiledDisc disc;
    CueError error;
    ASSERT_TRUE(CompileCueSheet(lines, disc, error)) << error.Text();
    testing::ScriptedUserInterface ui;
    EXPECT_FALSE(WriteToc(disc, dir_.File("x.toc"), ui));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_FALSE(testing::FileExists(dir_.File("x.toc")));
  }
}

TEST_F(DiscImage, ABreakOrAFullDiskLeavesNoHalfImageBehind) {
  const CompiledDisc disc = Compile(Tracks());
  const DiscImagePaths paths = ImagePathsFor(dir_.File("disc"));
  {
    testing::ScriptedUserInterface ui;
    int reports = 0;
    // Stop comes at the second report, after the image has been partly written.
    ProgressFunction breakSoon([&](double) { return ++reports == 2 ? Flow::Stop : Flow::Continue; });
    EXPECT_EQ(WriteDiscImage(disc, paths, ui, breakSoon), RunStatus::BrokenOff);
    // A run that was broken off must remove both the bin and the cue file.
    EXPECT_FALSE(testing::FileExists(paths.bin));
    EXPECT_FALSE(testing::FileExists(paths.cue));
  }
  {
    testing::ScriptedUserInterface ui;
    NoProgress progress;
    RunStatus status;
    {
      // The bin needs more than 1000000 bytes, so writing hits the size limit; the limit ends with
      // this block, before the checks below.
      const testing::FileSizeLimit limit(1000000);
      status = WriteDiscImage(disc, paths, ui, progress);
    }
    EXPECT_EQ(status, RunStatus::DiskFull);
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("Error occured while writing the file"), std::string::npos);
    EXPECT_FALSE(testing::FileExists(paths.bin));
    EXPECT_FALSE(testing::FileExists(paths.cue));
  }
}

}  // namespace
}  // namespace velt::cd
