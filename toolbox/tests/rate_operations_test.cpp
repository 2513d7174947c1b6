// Resample, Adjust sample rate and Trim length on real files, and the record of tool code 15.
#include "toolbox/rate_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/progress.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"
#include "toolbox/tests/measure.h"

namespace velt {
namespace {

// Resamples a one-second 22050 Hz stereo 8-bit tone to 32000 Hz, then checks the new header, the
// length and that the tone keeps its level.
TEST(RateOperations, ResampleWritesTheNewRateIntoTheHeader) {
  testing::ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("in.wav"), 2, 22050, 8, testing::Sine(22050, 2, 300, 22050, 15000));
  testing::ScriptedUserInterface ui;
  WaveFile source(&ui), destination(&ui);
  ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
  ASSERT_TRUE(destination.Open(dir.File("out.wav"), kOpenCreateReadWrite));
  NoProgress none;
  EXPECT_EQ(Resample(source, destination, 32000, 4, none, ui), RunStatus::Done);
  // The output is read back only after Close, so the check sees the file as it is finished on
  // disk.
  destination.Close();
  WaveHeader format;
  const auto out = testing::ReadSamples(dir.File("out.wav"), &format);
  EXPECT_EQ(format.samplesPerSec, 32000);
  // 32000 frames a second × 2 channels × 1 byte per 8-bit sample = 64000.
  EXPECT_EQ(format.avgBytesPerSec, 64000);
  EXPECT_EQ(format.bitsPerSample, 8);
  EXPECT_EQ(format.channels, 2);
  // One second in gives 32000 frames out, each of 2 samples.
  EXPECT_EQ(out.size(), 2u * 32000);
  // The tone's level over a stretch away from both ends must stay within 0.2 dB of the 15000 it
  // was written with.
  EXPECT_NEAR(testing::Db(testing::Amplitude(out, 2, 0, 300, 32000, 8000, 24000) / 15000), 0.0, 0.2);
}

TEST(RateOperations, AdjustingTheRateHalvesThePlayingTimeWithoutTouchingASample) {
  testing::ScratchDir dir;
  // A header with a LIST chunk before the data: only the rate fields change.
  std::vector<std::uint8_t> bytes;
  testing::PutId(bytes, "RIFF");
  // The RIFF size counts everything after this field: 4 for WAVE, 24 for the fmt chunk (8 + 16),
  // 20 for LIST (8 + 12), 8 for the data chunk header and 8 bytes of samples, 64 in all.
  testing::PutU32(bytes, 4 + 24 + 20 + 8 + 8);
  testing::PutId(bytes, "WAVE");
  testing::PutId(bytes, "fmt ");
  testing::PutU32(bytes, 16);
  testing::PutU16(bytes, 1);
  testing::PutU16(bytes, 1);
  testing::PutU32(bytes, 44100);
  // Mono 16-bit at 44100 Hz: 44100 × 2 bytes = 88200 a second, with a block align of 2.
  testing::PutU32(bytes, 88200);
  testing::PutU16(bytes, 2);
  testing::PutU16(bytes, 16);
  testing::PutId(bytes, "LIST");
  testing::PutU32(bytes, 12);
  for (char c : std::string("INFOabcdefgh"))
    bytes.push_back(static_cast<std::uint8_t>(c));
  testing::PutId(bytes, "data");
  // Eight data bytes, that is four 16-bit mono frames, which must survive untouched.
  testing::PutU32(bytes, 8);
  for (int i = 1; i <= 8; ++i)
    bytes.push_back(static_cast<std::uint8_t>(i));
  const std::string path = dir.File("take.wav");
  testing::WriteBytes(path, bytes);

  testing::ScriptedUserInterface ui;
  ASSERT_TRUE(AdjustSampleRate(path, 22050, ui));
  std::vector<std::uint8_t> expected = bytes;
  const std::vector<std::uint8_t> rate = {0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0};  // 22050, 44100
  // The sample rate starts at byte 24 (12 bytes of RIFF header, 8 of fmt header, then 2 + 2 for
  // format and channels), with the byte rate right after it; every other byte, the LIST chunk and
  // the samples included, must stay as it was.
  std::copy(rate.begin(), rate.end(), expected.begin() + 24);
  EXPECT_EQ(testing::ReadBytes(path), expected);

  // 2 × 441000 samples of stereo at 44100 Hz make 441000 frames, ten seconds.
  testing::WriteCanonicalWave(dir.File("long.wav"), 2, 44100, 16, testing::Noise(2 * 441000, 1, 100));
  WaveFile before;
  ASSERT_TRUE(before.Open(dir.File("long.wav"), kOpenRead));
  EXPECT_EQ(before.Duration(), 10);
  before.Close();
  // Doubling the rate in the header halves the playing time to 5 s, and the byte rate follows at 4
  // bytes a frame (2 channels × 2 bytes).
  ASSERT_TRUE(AdjustSampleRate(dir.File("long.wav"), 88200, ui));
  WaveFile after;
  ASSERT_TRUE(after.Open(dir.File("long.wav"), kOpenRead));
  EXPECT_EQ(after.Duration(), 5);
  EXPECT_EQ(after.Header().avgBytesPerSec, 88200 * 4);
}

TEST(RateOperations, TrimLengthKeepsTheRateAndMakesTheAskedLength) {
  testing::ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("in.wav"), 1, 44100, 16, testing::Sine(44100, 1, 1000, 44100, 12000));
  // 50 % of 88200 data bytes is 44100, a whole number of 2-byte frames.
  const auto half = TrimLength::FromPercent(50, 88200, 2);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->dataBytes, 44100);
  testing::ScriptedUserInterface ui;
  WaveFile source(&ui), destination(&ui);
  ASSERT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
  ASSERT_TRUE(destination.Open(dir.File("out.wav"), kOpenCreateReadWrite));
  NoProgress none;
  int rate = 0;
  // The 44100 kept bytes are 22050 frames; the rate handed back is the source rate scaled by the
  // length ratio, 44100 × 44100 / 88200 = 22050, while the written header keeps 44100.
  EXPECT_EQ(TrimSoundfile(source, destination, half->dataBytes, 8, none, ui, &rate), RunStatus::Done);
  destination.Close();
  EXPECT_EQ(rate, 22050);
  WaveHeader format;
  const auto out = testing::ReadSamples(dir.File("out.wav"), &format);
  EXPECT_EQ(out.size(), 22050u);
  EXPECT_EQ(format.samplesPerSec, 44100);
  // Half as long at the same rate: the tone is an octave higher.
  EXPECT_NEAR(testing::Db(testing::Amplitude(out, 1, 0, 2000, 44100, 5000, 17000) / 12000), 0.0, 0.3);

  // The three linked measures.
  EXPECT_EQ(TrimLength::FromFileBytes(44 + 1001, 44, 2)->dataBytes, 1000);
  // A file size of 0 is refused.
  EXPECT_FALSE(TrimLength::FromFileBytes(0, 44, 2));
  // One billion bytes is above the largest file size allowed, 999999999.
  EXPECT_FALSE(TrimLength::FromFileBytes(1000000000, 44, 2));
  // 45 − 44 leaves one data byte, which rounds down to no 2-byte frame at all, just as 1001 rounds
  // down to 1000 above.
  EXPECT_FALSE(TrimLength::FromFileBytes(45, 44, 2));  // not one frame
  // 1.5 s × 22050 Hz = 33075 frames of 4 bytes each.
  EXPECT_EQ(TrimLength::FromSeconds(1.5, 22050, 4)->dataBytes, 33075 * 4);
  // 400.5 % is past the 400 % ceiling, and 0.005 % is below the 0.01 % floor.
  EXPECT_FALSE(TrimLength::FromPercent(400.5, 1000, 2));
  EXPECT_FALSE(TrimLength::FromPercent(0.005, 1000, 2));
  // The 400 % bound itself is accepted: 4 × 1000 bytes.
  EXPECT_EQ(TrimLength::FromPercent(400, 1000, 2)->dataBytes, 4000);
  // These pin the edges: the picture is hidden at 100 and 105 and shown at 94 and 106.
  EXPECT_FALSE(TrimPictureShown(100));
  EXPECT_TRUE(TrimPictureShown(94));
  EXPECT_TRUE(TrimPictureShown(106));
  EXPECT_FALSE(TrimPictureShown(105));
}

TEST(ResampleParameters, GoldenBytesTextAndName) {
  const ResampleParameters p{48000, 8, 44100, 0};
  std::array<std::uint8_t, ResampleParameters::kSize> bytes{};
  // Encode must produce exactly these 16 bytes, and Decode must give back an equal value.
  p.Encode(bytes);
  EXPECT_EQ(bytes,
            (std::array<std::uint8_t, 16>{0x80, 0xBB, 0, 0, 8, 0, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0}));
  ResampleParameters back;
  ASSERT_TRUE(ResampleParameters::Decode(bytes, back));
  EXPECT_EQ(back, p);
  // The text lists the third value as the source frequency and the first as the destination
  // frequency, with \r\n line ends.
  EXPECT_EQ(ResampleParameterText(p),
            "Source frequency: 44100\r\nDestination frequency: 48000\r\nQuality: Very good");
  EXPECT_EQ(ResampleParameterText(ResampleParameters{8000, 6, 11025, 1}),
            "Source frequency: 11025\r\nDestination frequency: 8000\r\nQuality: Good");
  // Pins the default parameters.
  EXPECT_EQ(ResampleParameters{}, (ResampleParameters{44100, 8, 22050, 0}));
  EXPECT_EQ(ResampleDescriptor(p).Name(), "Resample");
  // The same descriptor type, under tool code 15, names itself Trim length for these parameters.
  EXPECT_EQ(ResampleDescriptor(ResampleParameters{8000, 4, 44100, 1}).Name(), "Trim length");
  ResampleDescriptor descriptor(ResampleParameters{8000, 4, 44100, 1});
  ParameterRecord field{};
  // Writing and then reading the record keeps the parameters that choose the name.
  descriptor.WriteRecord(field);
  ResampleDescriptor read;
  ASSERT_TRUE(read.ReadRecord(field));
  EXPECT_EQ(read.Name(), "Trim length");
}

}  // namespace
}  // namespace velt
