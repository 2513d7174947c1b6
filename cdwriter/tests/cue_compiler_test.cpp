/*
 * Tests the cue compiler. SetUp writes scratch files, some valid and some broken on purpose.
 * Expand turns {name} placeholders into their paths, and Compile runs the expanded lines through
 * CompileCueSheet. The tests check the cue points, file table and extents of compiled discs, the
 * message and track number for each rule a sheet can break, the limit on cue points, and the sheet
 * lines a playlist track produces. Cases that need AIFF files run only when sox is installed to
 * make them from the WAVE files.
 */
#include "cdwriter/cue_compiler.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdwriter/cdwriter_texts.h"
#include "cdwriter/cue_sheet.h"
#include "cdwriter/msf.h"
#include "core/texts.h"
#include "testsupport/files.h"
#include "testsupport/signals.h"

namespace velt::cd {
namespace {

// 17 frames hold 17 * 2352 = 39984 bytes, so the last 16 bytes need an 18th frame, which the
// compiler pads; the tests below expect 18 frames.
constexpr int kCdFrames = 10000;  // samples of cd.wav: 40000 bytes, 17 frames and 16 bytes

// A canonical WAVE file whose fmt chunk has extra bytes after the 16 standard ones.
std::vector<std::uint8_t> WaveWithLongFmt(int fmtSize) {
  std::vector<std::uint8_t> out;
  // 600 stereo 16-bit sample frames at 4 bytes each give 2400 data bytes.
  const std::uint32_t data = 4 * 600;
  testing::PutId(out, "RIFF");
  // The RIFF size counts everything after its own field: "WAVE" (4), the fmt header (8) and body,
  // then the data header (8) and data. For fmtSize 80 this is 4 + 8 + 80 + 8 + 2400 = 2500.
  testing::PutU32(out, 4 + 8 + static_cast<std::uint32_t>(fmtSize) + 8 + data);
  testing::PutId(out, "WAVE");
  testing::PutId(out, "fmt ");
  testing::PutU32(out, static_cast<std::uint32_t>(fmtSize));
  // PCM tag 1, 2 channels, 44100 Hz, 176400 bytes per second (44100 * 4), 4-byte blocks and 16
  // bits: every field of CD audio is valid, so only the fmt size differs.
  testing::PutU16(out, 1);
  testing::PutU16(out, 2);
  testing::PutU32(out, 44100);
  testing::PutU32(out, 176400);
  testing::PutU16(out, 4);
  testing::PutU16(out, 16);
  // Zero bytes fill the fmt body past its 16 standard bytes; the tests expect fmt80.wav to compile
  // and fmt82.wav to be refused as invalid WAVE.
  out.resize(out.size() + static_cast<std::size_t>(fmtSize - 16), 0);
  testing::PutId(out, "data");
  testing::PutU32(out, data);
  out.resize(out.size() + data, 7);
  return out;
}

class CueCompiler : public ::testing::Test {
 protected:
  void SetUp() override {
    // Noise(2 * kCdFrames) gives kCdFrames stereo sample frames. The mono, 22050 Hz and 8-bit
    // files each break one requirement of CD audio and are expected to fail as invalid WAVE.
    testing::WriteCanonicalWave(dir_.File("cd.wav"), 2, 44100, 16, testing::Noise(2 * kCdFrames, 1));
    testing::WriteCanonicalWave(dir_.File("mono.wav"), 1, 44100, 16, testing::Noise(kCdFrames, 2));
    testing::WriteCanonicalWave(dir_.File("slow.wav"), 2, 22050, 16, testing::Noise(2 * kCdFrames, 3));
    testing::WriteCanonicalWave(dir_.File("bytes.wav"), 2, 44100, 8, testing::Noise(2 * kCdFrames, 4));
    std::vector<std::uint8_t> tag13 = testing::CanonicalWave(2, 44100, 16, testing::Noise(200, 5));
    // Byte 20 of a canonical WAVE header is the low byte of the format tag; replacing PCM's 1
    // leaves every other field valid.
    tag13[20] = 13;
    testing::WriteBytes(dir_.File("tag13.wav"), tag13);
    testing::WriteBytes(dir_.File("fmt80.wav"), WaveWithLongFmt(80));
    testing::WriteBytes(dir_.File("fmt82.wav"), WaveWithLongFmt(82));
    // long.bin is exactly 1100 frames of 2352 bytes. odd.bin's 3000 bytes are a multiple of
    // neither 2048 nor 2352. empty.bin has no data at all.
    testing::WriteBytes(dir_.File("long.bin"), std::vector<std::uint8_t>(1100 * 2352, 1));
    testing::WriteBytes(dir_.File("odd.bin"), std::vector<std::uint8_t>(3000, 2));
    testing::WriteBytes(dir_.File("empty.bin"), {});
    // Without sox the AIFF files are never made, and the table-driven tests skip every sheet that
    // names one.
    haveSox_ = testing::HaveProgram("sox");
    if (haveSox_) {
      // The single quotes keep the shell from splitting a scratch path that contains spaces.
      EXPECT_EQ(testing::Run("sox '" + dir_.File("mono.wav") + "' '" + dir_.File("mono.aiff") + "'"), 0);
      EXPECT_EQ(testing::Run("sox '" + dir_.File("cd.wav") + "' '" + dir_.File("cd.aiff") + "'"), 0);
    }
  }

  // Replaces {name} with the path of the scratch file of that name ({cd} is cd.wav).
  std::string Expand(std::string line) const {
    // Placeholders carry the full file name with its extension, such as {cd.wav}; a brace name not
    // in this list stays in the line unchanged.
    for (const char* name : {"cd.wav", "mono.wav", "slow.wav", "bytes.wav", "tag13.wav", "fmt80.wav",
                             "fmt82.wav", "long.bin", "odd.bin", "empty.bin", "mono.aiff", "cd.aiff"}) {
      const std::string key = "{" + std::string(name) + "}";
      // Each pass searches the whole line again, so every occurrence of the placeholder is
      // replaced.
      for (std::size_t at; (at = line.find(key)) != std::string::npos;)
        line.replace(at, key.size(), dir_.File(name));
    }
    return line;
  }

  // Returns CompileCueSheet's result unchanged; disc and error are filled by it.
  bool Compile(const std::vector<std::string>& lines, CompiledDisc& disc, CueError& error) const {
    std::vector<std::string> expanded;
    for (const std::string& line : lines)
      expanded.push_back(Expand(line));
    return CompileCueSheet(expanded, disc, error);
  }

  testing::ScratchDir dir_;
  bool haveSox_ = false;
};

TEST_F(CueCompiler, APlaylistTrackProducesItsLinesInOrder) {
  CueTrack track;
  track.path = "/music/one.wav";
  track.number = 2;
  // A 150-frame pregap appears in the short unpadded form as "PREGAP 0:2:0", while INDEX keeps the
  // two-digit form.
  track.pregap = 150;
  EXPECT_EQ(CueSheetLines(track), (std::vector<std::string>{"FILE \"/music/one.wav\" WAVE", "TRACK 2 AUDIO",
                                                            "PREGAP 0:2:0", "INDEX 01 00:00:00"}));
  track.number = 1;
  track.pregap = 0;
  track.isrc = "GBAYE6300001";
  // 4500 + 75 + 3 frames are 1 minute, 1 second and 3 frames, so the line reads "POSTGAP 1:1:3".
  // ISRC comes between TRACK and INDEX, and a pregap of 0 writes no PREGAP line.
  track.postgap = 4500 + 75 + 3;
  EXPECT_EQ(CueSheetLines(track),
            (std::vector<std::string>{"FILE \"/music/one.wav\" WAVE", "TRACK 1 AUDIO", "ISRC GBAYE6300001",
                                      "INDEX 01 00:00:00", "POSTGAP 1:1:3"}));
  // Audio with 2448-byte sectors is named "CDG"; the other modes join their word and sector size
  // with a slash.
  EXPECT_EQ(MainModeWord(CueTrackMode::Audio, 2448), "CDG");
  EXPECT_EQ(MainModeWord(CueTrackMode::Mode2, 2336), "MODE2/2336");
  EXPECT_EQ(MainModeWord(CueTrackMode::CdI, 2352), "CDI/2352");
  EXPECT_EQ(FileTypeWord(CueFileType::Motorola), "MOTOROLA");
}

TEST_F(CueCompiler, OneEntryStartsAfterTheTwoSecondPauseAndEndsWithTheLeadOut) {
  CueTrack track;
  track.path = dir_.File("cd.wav");
  CompiledDisc disc;
  CueError error;
  ASSERT_TRUE(CompileTracks(std::span(&track, 1), disc, error)) << error.Text();
  // (40000 + 2351) / 2352 rounds up: 42351 / 2352 is 18 in integer division.
  const int frames = (4 * kCdFrames + 2351) / 2352;  // 18: the last frame is padded
  ASSERT_EQ(disc.points.size(), 3u);
  // Points read as track, index and address. Index 0 of track 1 is the pause at -150, index 1
  // starts the program area at 0, and track 170 is the lead-out.
  EXPECT_EQ(disc.points[0], (CuePoint{1, 0, -150}));
  EXPECT_EQ(disc.points[1], (CuePoint{1, 1, 0}));
  EXPECT_EQ(disc.points[2], (CuePoint{170, 1, frames}));
  // AddressToMsf adds 150, so -150, 0 and 18 become 00:00:00, 00:02:00 and 00:02:18.
  EXPECT_EQ(AddressToMsf(disc.points[0].address), (Msf{0, 0, 0}));
  EXPECT_EQ(AddressToMsf(disc.points[1].address), (Msf{0, 2, 0}));
  EXPECT_EQ(AddressToMsf(disc.points[2].address), (Msf{0, 2, frames}));
  EXPECT_EQ(disc.trackCount, 1);
  EXPECT_EQ(disc.pointCount, 3);
  EXPECT_EQ(disc.endAddress, frames);
  EXPECT_EQ(disc.totalDataBytes, 4 * kCdFrames);
  ASSERT_EQ(disc.files.size(), 1u);
  // 44 bytes is the size of a canonical WAVE header, so the samples start right after it.
  EXPECT_EQ(disc.files[0].dataOffset, 44);
  EXPECT_EQ(disc.files[0].dataLength, 4 * kCdFrames);
  // The layout: the pause as silence, then the file's bytes with its last frame padded.
  ASSERT_EQ(disc.extents.size(), 2u);
  // File -1 marks an extent of silence that reads from no file.
  EXPECT_EQ(disc.extents[0].file, -1);
  EXPECT_EQ(disc.extents[0].frames, 150);
  EXPECT_EQ(disc.extents[1].address, 0);
  EXPECT_EQ(disc.extents[1].frames, frames);
  EXPECT_EQ(disc.extents[1].bytes, 4 * kCdFrames);
}

TEST_F(CueCompiler, TheGapOfAnEntryBecomesThePauseBeforeTheNextTrack) {
  std::vector<CueTrack> tracks(3);
  for (int i = 0; i < 3; ++i) {
    tracks[i].path = dir_.File("cd.wav");
    tracks[i].number = i + 1;
  }
  tracks[1].pregap = 150;  // a gap of 2.0 seconds after entry 1
  tracks[2].pregap = 0;    // no gap after entry 2
  CompiledDisc disc;
  CueError error;
  ASSERT_TRUE(CompileTracks(tracks, disc, error)) << error.Text();
  const int frames = 18;
  // Track 2's index 0 lies where track 1's 18 frames end; its 150-frame pregap puts index 1 at
  // 168. Track 3 has no index 0 point because its pregap is 0.
  const std::vector<CuePoint> expected = {
      {1, 0, -150},
      {1, 1, 0},
      {2, 0, frames},
      {2, 1, frames + 150},
      {3, 1, 2 * frames + 150},
      {170, 1, 3 * frames + 150},
  };
  EXPECT_EQ(disc.points, expected);
  // These accessors count tracks from zero: position 1 is track 2 (index 0 at 18, index 1 at 168),
  // and TrackEnd(2) is the lead-out address after track 3.
  EXPECT_EQ(disc.TrackStart(1), frames);
  EXPECT_EQ(disc.TrackIndexOne(1), frames + 150);
  EXPECT_EQ(disc.TrackEnd(2), 3 * frames + 150);
}

TEST_F(CueCompiler, EveryRuleStopsTheCompilationWithItsMessage) {
  struct Case {
    std::vector<std::string> lines;
    std::string message;
    int track;
  };
  const std::string cd = "FILE \"{cd.wav}\" WAVE";
  const std::string bin = "FILE \"{long.bin}\" BINARY";
  const std::string t1 = "TRACK 1 AUDIO";
  const std::string i1 = "INDEX 01 00:00:00";
  // Each case holds the sheet lines, the expected message and the track number the error is
  // charged to. That track number follows the last TRACK line seen or expected: "TRACK 3" after
  // track 1 is charged to 3, and an empty sheet still reports track 1. cd.wav has frames 0 to 17,
  // so INDEX 02 00:00:18 is beyond the end. Two maximal pregaps overrun the disc in track 2.
  const std::vector<Case> cases = {
      {{cd, t1, cd}, text::kNoStartingIndex, 2},
      {{bin, t1, "TRACK 2 AUDIO"}, text::kNoStartingIndex, 2},
      {{bin, t1}, text::kNoStartingIndex, 1},
      {{bin, t1, "INDEX 00 00:00:00"}, text::kNoStartingIndex, 1},
      {{cd, cd}, text::kNoTracksInFile, 1},
      {{cd, t1, i1, cd}, text::kNoTracksInFile, 2},
      {{"FILE \"{cd.wav} WAVE"}, text::kIllegalFileSyntax, 1},
      {{"FILE"}, text::kIllegalFileSyntax, 1},
      {{"FILE {cd.wav}"}, text::kIllegalFileSyntax, 1},
      {{"FILE {cd.wav} WAVE AIFF"}, text::kIllegalFileSyntax, 1},
      {{"FILE \"\" WAVE"}, text::kIllegalFileSyntax, 1},
      {{"FILE \"{cd.wav}\"WAVE"}, text::kIllegalFileSyntax, 1},
      {{"FILE {cd.wav} MP3"}, text::kIllegalFileType, 1},
      {{"FILE {cd.wav} wave"}, text::kIllegalFileType, 1},
      {{"FILE {mono.wav} WAVE"}, text::kInvalidWave, 1},
      {{"FILE {slow.wav} WAVE"}, text::kInvalidWave, 1},
      {{"FILE {bytes.wav} WAVE"}, text::kInvalidWave, 1},
      {{"FILE {tag13.wav} WAVE"}, text::kInvalidWave, 1},
      {{"FILE {fmt82.wav} WAVE"}, text::kInvalidWave, 1},
      {{"FILE {long.bin} WAVE"}, text::kInvalidWave, 1},
      {{"FILE {cd.wav} AIFF"}, text::kInvalidAiff, 1},
      {{"FILE {mono.aiff} AIFF"}, text::kInvalidAiff, 1},
      {{"FILE {cd.aiff} WAVE"}, text::kInvalidWave, 1},
      {{"FILE {empty.bin} BINARY"}, text::kFileHasNoData, 1},
      {{"FILE {odd.bin} BINARY", "TRACK 1 MODE1/2048", i1, bin}, text::kNotBlockMultiple, 2},
      {{"FILE {odd.bin} BINARY", "TRACK 1 MODE1/2048", i1}, text::kNotBlockMultiple, 1},
      {{t1}, text::kNoFile, 1},
      {{}, text::kNoFile, 1},
      {{cd, "TRACK AUDIO"}, text::kIllegalTrackSyntax, 1},
      {{cd, "TRACK 1"}, text::kIllegalTrackSyntax, 1},
      {{cd, "TRACK one AUDIO"}, text::kIllegalTrackSyntax, 1},
      {{cd, "TRACK 1 AUDIO CDG"}, text::kIllegalTrackSyntax, 1},
      {{cd, "TRACK 0 AUDIO"}, text::kIllegalTrackNumber, 1},
      {{cd, "TRACK 100 AUDIO"}, text::kIllegalTrackNumber, 1},
      {{bin, t1, i1, "TRACK 3 AUDIO"}, text::kTracksNotSequential, 3},
      {{bin, "TRACK 1 MODE3/2352"}, text::kIllegalTrackType, 1},
      {{bin, "TRACK 1 audio"}, text::kIllegalTrackType, 1},
      {{cd, "TRACK 1 MODE1/2352"}, text::kIllegalTrackTypeInWave, 1},
      {{cd, "TRACK 1 CDG"}, text::kIllegalTrackTypeInWave, 1},
      {{cd, t1, "ISRC GBAYE6300001", "ISRC GBAYE6300001"}, text::kMultipleIsrc, 1},
      {{cd, "ISRC GBAYE6300001"}, text::kIllegalIsrcPlacement, 1},
      {{cd, t1, i1, "ISRC GBAYE6300001"}, text::kIllegalIsrcPlacement, 1},
      {{cd, t1, "ISRC"}, text::kIllegalIsrcSyntax, 1},
      {{cd, t1, "ISRC GBAYE 6300001"}, text::kIllegalIsrcSyntax, 1},
      {{cd, t1, "ISRC GBAYE630000"}, text::kIsrcLength, 1},
      {{cd, t1, "ISRC GBAYE63000012"}, text::kIsrcLength, 1},
      {{cd, t1, "ISRC GBAYEA300001"}, text::kIsrcCharacters, 1},  // a capital in the sixth place
      {{cd, t1, "ISRC gbaye6300001"}, text::kIsrcCharacters, 1},
      {{cd, t1, "ISRC GB-YE6300001"}, text::kIsrcCharacters, 1},
      {{cd, t1, "PREGAP 0:1:0", "PREGAP 0:1:0"}, text::kMultiplePregap, 1},
      {{cd, "PREGAP 0:1:0"}, text::kIllegalPregapPlacement, 1},
      {{cd, t1, i1, "PREGAP 0:1:0"}, text::kIllegalPregapPlacement, 1},
      {{cd, t1, "PREGAP 1:00"}, text::kIllegalPregapSyntax, 1},
      {{cd, t1, "PREGAP"}, text::kIllegalPregapSyntax, 1},
      {{cd, t1, "PREGAP 80:00:00"}, text::kIllegalMsf, 1},
      {{cd, t1, "PREGAP 00:60:00"}, text::kIllegalMsf, 1},
      {{cd, t1, "PREGAP 00:00:75"}, text::kIllegalMsf, 1},
      {{cd, i1}, text::kNoTrack, 1},
      {{cd, t1, i1, "POSTGAP 0:1:0", "INDEX 02 00:00:05"}, text::kIllegalIndexPlacement, 1},
      {{cd, t1, "INDEX 01"}, text::kIllegalIndexSyntax, 1},
      {{cd, t1, "INDEX a 00:00:00"}, text::kIllegalIndexSyntax, 1},
      {{cd, t1, "INDEX 01 0:0"}, text::kIllegalIndexSyntax, 1},
      {{cd, t1, "INDEX 100 00:00:00"}, text::kIllegalIndexNumber, 1},
      {{cd, t1, "INDEX 01 00:00:75"}, text::kIllegalMsf, 1},
      {{cd, t1, "INDEX 02 00:00:00"}, text::kFirstIndex, 1},
      {{cd, t1, "INDEX 01 00:00:01"}, text::kFirstIndexOfFile, 1},
      {{cd, t1, i1, "INDEX 03 00:00:05"}, text::kIndexesNotSequential, 1},
      {{cd, t1, "INDEX 00 00:00:00", "INDEX 02 00:00:05"}, text::kIndexesNotSequential, 1},
      {{cd, t1, i1, "INDEX 02 00:00:00"}, text::kIndexTimesNotAscending, 1},
      {{bin, t1, i1, "TRACK 2 AUDIO", "INDEX 01 00:00:00"}, text::kIndexTimesNotAscending, 2},
      {{cd, t1, i1, "INDEX 02 00:00:18"}, text::kIndexBeyondEnd, 1},
      {{cd, t1, "POSTGAP 0:1:0"}, text::kIllegalPostgapPlacement, 1},
      {{cd, "POSTGAP 0:1:0"}, text::kIllegalPostgapPlacement, 1},
      {{cd, t1, i1, "POSTGAP 0:1:0", "POSTGAP 0:1:0"}, text::kMultiplePostgap, 1},
      {{cd, t1, i1, "POSTGAP 1"}, text::kIllegalPostgapSyntax, 1},
      {{cd, t1, i1, "POSTGAP 0:60:0"}, text::kIllegalMsf, 1},
      {{cd, t1, "CATALOG 0123456789012"}, text::kUnknownCueCommand, 1},
      {{cd, t1, "PREGAP 79:59:74", i1, cd, "TRACK 2 AUDIO", "PREGAP 79:59:74", i1}, text::kDiscTooLong, 2},
      {{"FILE {cd.wav}.gone WAVE"}, fmt::sprintf(text::kCouldntOpenFile, dir_.File("cd.wav") + ".gone"), 1},
  };
  for (const Case& c : cases) {
    CompiledDisc disc;
    CueError error;
    // Joining the lines with " | " lets each failure message show the whole sheet.
    const std::string sheet = fmt::format("{}", fmt::join(c.lines, " | "));
    // Sheets that name an AIFF file are skipped without sox, because those files were never made.
    if (!haveSox_ && sheet.find(".aiff") != std::string::npos) continue;
    EXPECT_FALSE(Compile(c.lines, disc, error)) << sheet;
    EXPECT_EQ(error.message, c.message) << sheet;
    EXPECT_EQ(error.track, c.track) << sheet;
    // A failing compile must leave both the points and the files tables empty, not half filled.
    EXPECT_TRUE(disc.points.empty() && disc.files.empty()) << sheet;  // both tables dropped
  }
}

TEST_F(CueCompiler, WhatTheRulesAllowCompiles) {
  const std::string cd = "FILE \"{cd.wav}\" WAVE";
  // Sheets at the edges of the rules. They use the largest pregap InCueLimits allows (79:59:74),
  // an all-digit ISRC, an index on cd.wav's last frame (17) and a 1-frame postgap. They also use
  // an 80-byte fmt chunk, REM lines, blank lines, carriage returns, leading whitespace, "TRACK
  // 01", raw BINARY data and big-endian MOTOROLA data read as audio.
  const std::vector<std::vector<std::string>> sheets = {
      {cd, "TRACK 1 AUDIO", "ISRC GBAYE6300001", "PREGAP 79:59:74", "INDEX 01 00:00:00"},
      {cd, "TRACK 1 AUDIO", "ISRC 123451234567", "INDEX 01 00:00:00", "INDEX 02 00:00:17", "POSTGAP 0:0:1"},
      {"FILE {fmt80.wav} WAVE", "TRACK 1 AUDIO", "INDEX 01 00:00:00"},
      {"REM made by hand\r", "", "  FILE \"{cd.wav}\" WAVE\r", "\tTRACK 01 AUDIO\r",
       "    INDEX 01 00:00:00\r"},
      {"FILE {long.bin} BINARY", "TRACK 1 MODE1/2352", "INDEX 01 00:00:00"},
      {"FILE {long.bin} MOTOROLA", "TRACK 1 AUDIO", "INDEX 01 00:00:00"},
      {"FILE {cd.aiff} AIFF", "TRACK 1 AUDIO", "INDEX 01 00:00:00"},
  };
  for (const auto& lines : sheets) {
    if (!haveSox_ && lines[0].find(".aiff") != std::string::npos) continue;
    CompiledDisc disc;
    CueError error;
    EXPECT_TRUE(Compile(lines, disc, error))
        << fmt::format("{}", fmt::join(lines, " | ")) << ": " << error.Text();
  }
}

TEST_F(CueCompiler, ACueSheetHoldsAtMostAThousandPointsWithTheLeadOut) {
  // Track 1 gives 100 points (index 0 for the pause and 1..99), each further track 99.
  auto sheet = [](int lastTrackIndexes) {
    std::vector<std::string> lines = {"FILE {long.bin} BINARY"};
    int frame = 0;
    for (int track = 1; track <= 11; ++track) {
      lines.push_back(fmt::format("TRACK {} AUDIO", track));
      const int indexes = track == 11 ? lastTrackIndexes : 99;
      for (int index = 1; index <= indexes; ++index) {
        // Each index lies one frame after the one before, so times ascend. The largest time used,
        // frame 999, stays inside long.bin's 1100 frames.
        lines.push_back(fmt::format("INDEX {:02} {}", index, FormatMsf(FramesToMsf(frame++))));
      }
    }
    return lines;
  };
  CompiledDisc disc;
  CueError error;
  EXPECT_TRUE(Compile(sheet(8), disc, error)) << error.Text();
  EXPECT_EQ(disc.pointCount, 1000);
  // The disc that compiled before is reused; only the result and the error are checked here.
  EXPECT_FALSE(Compile(sheet(9), disc, error));
  EXPECT_EQ(error.message, text::kCuePointsExceeded);
  EXPECT_FALSE(Compile(sheet(10), disc, error));
  EXPECT_EQ(error.message, text::kTooManyCuePoints);
  EXPECT_EQ(error.track, 11);
}

TEST_F(CueCompiler, IndexZeroFromTheFileAndAPostgapBetweenTracksOfOneFileLandWhereTheyBelong) {
  // File times count in the file, not on the disc. 00:01:00 is frame 75, so track 1 holds file
  // frames 0 to 74, and each later disc address is shifted by the 10-frame postgap: 75+10, 150+10,
  // 225+10 and 1100+10.
  const std::vector<std::string> lines = {
      "FILE {long.bin} BINARY", "TRACK 1 AUDIO",     "INDEX 01 00:00:00", "POSTGAP 0:0:10",
      "TRACK 2 AUDIO",          "INDEX 00 00:01:00", "INDEX 01 00:02:00", "INDEX 02 00:03:00",
  };
  CompiledDisc disc;
  CueError error;
  ASSERT_TRUE(Compile(lines, disc, error)) << error.Text();
  // Track 1 runs 75 frames of the file, then its 10-frame postgap; track 2's index 0 is recorded once.
  const std::vector<CuePoint> expected = {
      {1, 0, -150}, {1, 1, 0}, {2, 0, 85}, {2, 1, 160}, {2, 2, 235}, {170, 1, 1110},
  };
  EXPECT_EQ(disc.points, expected);
  // Extents are split at each index: the pause, track 1's 75 frames, the postgap, then file frames
  // 75 to 149, 150 to 224, and 225 to the end.
  ASSERT_EQ(disc.extents.size(), 6u);
  EXPECT_EQ(disc.extents[1].frames, 75);  // track 1's data
  EXPECT_EQ(disc.extents[2].file, -1);    // its postgap
  EXPECT_EQ(disc.extents[2].frames, 10);
  EXPECT_EQ(disc.extents[3].fileOffset, 75 * 2352);  // track 2 goes on where track 1 stopped
  EXPECT_EQ(disc.extents[5].fileOffset, 225 * 2352);
  EXPECT_EQ(disc.extents[5].frames, 1100 - 225);
}

}  // namespace
}  // namespace velt::cd
