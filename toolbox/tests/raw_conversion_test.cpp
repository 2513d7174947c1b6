// RAW to WAV and WAV to RAW, normal and fast, with their checks.
#include "toolbox/raw_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/progress.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// Byte i is (i × 7 + 3) cut to 8 bits, e.g. 3, 10, 17 and so on, so a shifted or dropped byte
// shows up in a comparison.
std::vector<std::uint8_t> Ramp(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Positional helper: rate first, then stereo, then 16-bit.
RawFormat Format(int rate, bool stereo, bool sixteen) {
  return RawFormat{rate, stereo, sixteen};
}

TEST(RawConversion, OddAndUnevenLengthsAllowOnlyTheFormatsThatFit) {
  testing::ScriptedUserInterface ui;
  const std::string odd =
      "The input file \"/x/take.raw\" consists of an odd number of bytes - only the \"8 bits mono\" "
      "conversion is allowed";
  const std::string not4 =
      "The input file \"/x/take.raw\" consists of a number of bytes which is not a multiple of 4 "
      "- the \"16 bits stereo\" is not allowed";
  // 1001 bytes is odd, so only 8-bit mono fits; each of the three refusals reports the same
  // odd-length message.
  EXPECT_TRUE(CheckRawInput("/x/take.raw", 1001, Format(22050, false, false), ui));
  EXPECT_FALSE(CheckRawInput("/x/take.raw", 1001, Format(22050, false, true), ui));
  EXPECT_FALSE(CheckRawInput("/x/take.raw", 1001, Format(22050, true, false), ui));
  EXPECT_FALSE(CheckRawInput("/x/take.raw", 1001, Format(22050, true, true), ui));
  EXPECT_EQ(ui.errors, std::vector<std::string>(3, odd));
  ui.errors.clear();
  // 1002 is even but not a multiple of 4: 2-byte frames (16-bit mono, 8-bit stereo) fit, but
  // 4-byte 16-bit stereo frames do not.
  EXPECT_TRUE(CheckRawInput("/x/take.raw", 1002, Format(22050, false, true), ui));
  EXPECT_TRUE(CheckRawInput("/x/take.raw", 1002, Format(22050, true, false), ui));
  EXPECT_FALSE(CheckRawInput("/x/take.raw", 1002, Format(22050, true, true), ui));
  // 1004 divides by 4, so even 16-bit stereo passes.
  EXPECT_TRUE(CheckRawInput("/x/take.raw", 1004, Format(22050, true, true), ui));
  EXPECT_EQ(ui.errors, std::vector<std::string>{not4});
  ui.errors.clear();
  // An input with an upper-case WAV extension is refused, as is a rate of 0; the errors must
  // arrive in call order.
  EXPECT_FALSE(CheckRawInput("/x/take.WAV", 1004, Format(22050, true, true), ui));
  EXPECT_FALSE(CheckRawInput("/x/take.raw", 1004, Format(0, true, true), ui));
  EXPECT_FALSE(CheckRawOutput("/x/out.wav", ui));
  EXPECT_TRUE(CheckRawOutput("/x/out.raw", ui));
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"The input file must not have the WAV extension.",
                                                 "Value for sampling frequency is not valid.",
                                                 "The output file must not have the WAV extension."}));
  // The new extension follows the case of the old one.
  EXPECT_EQ(RawToWavName("/x/take.raw"), "/x/take.wav");
  EXPECT_EQ(RawToWavName("/x/TAKE.RAW"), "/x/TAKE.WAV");
  EXPECT_EQ(WavToRawName("/x/TAKE_01.WAV"), "/x/TAKE_01.RAW");
}

TEST(RawConversion, NormalConversionsAddAndRemoveTheHeaderAroundTheSameBytes) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  NoProgress none;
  const auto raw = Ramp(40000);  // more than one block of 8192 frames of 8-bit stereo
  testing::WriteBytes(dir.File("take.raw"), raw);
  ASSERT_EQ(RawToWav(dir.File("take.raw"), dir.File("take.wav"), Format(11025, true, false), false, none, ui),
            RunStatus::Done);
  // A canonical header with no samples is the bare 44-byte header, so only its two size fields
  // need patching.
  std::vector<std::uint8_t> expected = testing::CanonicalWave(2, 11025, 8, {});
  // The RIFF size is 36 + 40000 = 40036, which fits in two bytes, so the zero upper bytes of the
  // empty header stay right; the same holds for the data size at offset 40.
  expected[4] = static_cast<std::uint8_t>((36 + 40000) & 0xFF);
  expected[5] = static_cast<std::uint8_t>((36 + 40000) >> 8);
  expected[40] = static_cast<std::uint8_t>(40000 & 0xFF);
  expected[41] = static_cast<std::uint8_t>(40000 >> 8);
  expected.insert(expected.end(), raw.begin(), raw.end());
  EXPECT_EQ(testing::ReadBytes(dir.File("take.wav")), expected);
  // A normal conversion leaves the input in place.
  EXPECT_TRUE(testing::FileExists(dir.File("take.raw")));
  // When sox is installed, it must read the result without error; otherwise this check is skipped.
  if (testing::HaveProgram("sox")) {
    EXPECT_EQ(testing::Run("sox " + dir.File("take.wav") + " -n stat 2>/dev/null"), 0);
  }

  // Converting back to RAW gives exactly the original bytes.
  ASSERT_EQ(WavToRaw(dir.File("take.wav"), dir.File("back.raw"), false, none, ui), RunStatus::Done);
  EXPECT_EQ(testing::ReadBytes(dir.File("back.raw")), raw);
  EXPECT_TRUE(ui.errors.empty());
}

TEST(RawConversion, FastConversionsWorkOnTheFileItself) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  NoProgress none;
  // 1044 bytes: the first 44 are overwritten by the header, and the other 1000 stay as samples.
  const auto raw = Ramp(1044);
  testing::WriteBytes(dir.File("take.raw"), raw);
  ASSERT_EQ(RawToWav(dir.File("take.raw"), dir.File("take.wav"), Format(44100, true, true), true, none, ui),
            RunStatus::Done);
  // The fast mode turns the raw file itself into the soundfile, so the input name is gone and the
  // size is unchanged.
  EXPECT_FALSE(testing::FileExists(dir.File("take.raw")));
  const auto wav = testing::ReadBytes(dir.File("take.wav"));
  ASSERT_EQ(wav.size(), 1044u);
  WaveFile file;
  ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenRead));
  // 1000 data bytes of 16-bit stereo, at 4 bytes a frame, make 250 frames.
  EXPECT_EQ(file.Header().dataSize, 1000);
  EXPECT_EQ(file.GetLength(), 250);
  file.Close();
  EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 44, wav.end()),
            std::vector<std::uint8_t>(raw.begin() + 44, raw.end()));

  // Fast WAV to RAW also works on the file itself: the soundfile name disappears, and its 44
  // header bytes read back as zeros ahead of the same 1000 samples.
  ASSERT_EQ(WavToRaw(dir.File("take.wav"), dir.File("again.raw"), true, none, ui), RunStatus::Done);
  EXPECT_FALSE(testing::FileExists(dir.File("take.wav")));
  std::vector<std::uint8_t> expected(44, 0);
  expected.insert(expected.end(), raw.begin() + 44, raw.end());
  EXPECT_EQ(testing::ReadBytes(dir.File("again.raw")), expected);

  // A soundfile with a chunk after its data is converted the normal way and kept.
  auto tagged = testing::CanonicalWave(1, 8000, 16, {1, 2, 3});
  // The trailing chunk adds 12 bytes to the RIFF size: an 8-byte chunk header and 4 data bytes.
  tagged[4] = static_cast<std::uint8_t>(tagged[4] + 12);
  // The string's length is given explicitly so the embedded zero bytes are kept.
  for (char c : std::string("id3 \x04\0\0\0abcd", 12))
    tagged.push_back(static_cast<std::uint8_t>(c));
  testing::WriteBytes(dir.File("tagged.wav"), tagged);
  // A chunk after the data means more than a plain 44-byte header, so even in fast mode the
  // samples are copied; the soundfile stays, and the raw file holds only the three 16-bit samples,
  // low byte first.
  ASSERT_EQ(WavToRaw(dir.File("tagged.wav"), dir.File("tagged.raw"), true, none, ui), RunStatus::Done);
  EXPECT_TRUE(testing::FileExists(dir.File("tagged.wav")));
  EXPECT_EQ(testing::ReadBytes(dir.File("tagged.raw")), (std::vector<std::uint8_t>{1, 0, 2, 0, 3, 0}));
  // Neither conversion reported an error through the interface.
  EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
}  // namespace velt
