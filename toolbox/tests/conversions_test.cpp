// Mono, stereo and CD-format conversions sample by sample (16- and 8-bit), their records and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/progress.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"
#include "toolbox/format_conversions.h"
#include "toolbox/tests/measure.h"

namespace velt {
namespace {

// The three conversions that Convert can run.
enum class Tool { Stereo, Mono, Cd };

struct Options {
  PhaseInversion inversion = PhaseInversion::None;
  int balance = 50;
  bool invertLeft = false;
  bool invertRight = false;
  // end is exclusive: start 2 and end 4 give frames 2 and 3. The tests that leave both at −1 get
  // the whole input converted.
  std::int64_t start = -1, end = -1;
};

struct Converted {
  RunStatus status;
  WaveHeader format;
  std::vector<std::int16_t> samples;
  std::vector<std::uint8_t> bytes;  // the data as stored
};

// Writes the samples as a source of the given channels, rate and bits, runs the chosen tool with
// NoProgress, and reads back the output's header, samples and stored data bytes.
Converted Convert(Tool tool, const std::vector<std::int16_t>& in, int channels, int rate, int bits,
                  Options o = {}) {
  testing::RoundTripFiles f(in, channels, rate, bits);
  NoProgress none;
  Converted c;
  switch (tool) {
    case Tool::Stereo:
      c.status = MakeStereo(f.source, f.destination, o.inversion, o.start, o.end, none, f.ui);
      break;
    case Tool::Mono:
      c.status = MakeMono(f.source, f.destination, o.balance, o.invertLeft, o.invertRight, o.start, o.end,
                          none, f.ui);
      break;
    case Tool::Cd:
      // Every CD call passes 8 and TPDF dither; only the inversion and the range vary.
      c.status =
          MakeCdFormat(f.source, f.destination, 8, o.inversion, Dither::Tpdf, o.start, o.end, none, f.ui);
      break;
  }
  f.destination.Close();
  c.samples = testing::ReadSamples(f.Output(), &c.format);
  const auto file = testing::ReadBytes(f.Output());
  // Skips exactly 44 bytes, so bytes is only the data when the output carries the canonical
  // 44-byte header.
  c.bytes.assign(file.begin() + 44, file.end());
  // Any error message reaching the scripted interface fails the test that called Convert.
  EXPECT_TRUE(f.ui.errors.empty());
  return c;
}

TEST(Conversions, StereoDuplicatesTheChannelWithTheChosenSideInverted) {
  const std::vector<std::int16_t> in = {-32768, 1000, 32767, 0};
  struct Case {
    PhaseInversion inversion;
    std::vector<std::int16_t> out;
  };
  // −32768 cannot be negated within 16 bits, so inverting it gives 32767; 32767 inverts to −32767.
  const Case cases[] = {
      {PhaseInversion::None, {-32768, -32768, 1000, 1000, 32767, 32767, 0, 0}},
      {PhaseInversion::Left, {32767, -32768, -1000, 1000, -32767, 32767, 0, 0}},
      {PhaseInversion::Right, {-32768, 32767, 1000, -1000, 32767, -32767, 0, 0}},
  };
  for (const Case& c : cases) {
    Options o;
    o.inversion = c.inversion;
    const Converted out = Convert(Tool::Stereo, in, 1, 22050, 16, o);
    EXPECT_EQ(out.status, RunStatus::Done);
    EXPECT_EQ(out.samples, c.out);
    EXPECT_EQ(out.format.channels, 2);
    // 2 channels × 2 bytes = 4 bytes per frame, and 22050 × 4 = 88200 bytes per second.
    EXPECT_EQ(out.format.blockAlign, 4);
    EXPECT_EQ(out.format.avgBytesPerSec, 22050 * 4);
    EXPECT_EQ(out.format.samplesPerSec, 22050);
  }
  // A stereo source is copied as it is.
  EXPECT_EQ(Convert(Tool::Stereo, {1, 2, 3, 4}, 2, 8000, 16).samples,
            (std::vector<std::int16_t>{1, 2, 3, 4}));
}

TEST(Conversions, MonoMixesWithTheBalance) {
  const std::vector<std::int16_t> in = {1000, 3000, -32768, -32768, 32767, 32767, 7, -3};
  struct Case {
    int balance;
    bool invertLeft, invertRight;
    std::vector<std::int16_t> out;
  };
  // Balance b weighs the right channel b% and the left (100 − b)%. At 30: 0.7·1000 + 0.3·3000 =
  // 1600. Results truncate toward zero: with the right inverted, (−32768 + 32767)/2 = −0.5 gives
  // 0, and with both inverted, (−7 + 3)/2 = −2.
  const Case cases[] = {
      {50, false, false, {2000, -32768, 32767, 2}}, {50, false, true, {-1000, 0, 0, 5}},
      {0, false, false, {1000, -32768, 32767, 7}},  {100, false, false, {3000, -32768, 32767, -3}},
      {50, true, true, {-2000, 32767, -32767, -2}}, {30, false, false, {1600, -32768, 32767, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance);
    Options o;
    o.balance = c.balance;
    o.invertLeft = c.invertLeft;
    o.invertRight = c.invertRight;
    const Converted out = Convert(Tool::Mono, in, 2, 44100, 16, o);
    EXPECT_EQ(out.samples, c.out);
    EXPECT_EQ(out.format.channels, 1);
    EXPECT_EQ(out.format.blockAlign, 2);
    EXPECT_EQ(out.format.avgBytesPerSec, 88200);
  }
  EXPECT_EQ(Convert(Tool::Mono, {5, 6, 7}, 1, 8000, 16).samples, (std::vector<std::int16_t>{5, 6, 7}));
}

TEST(Conversions, EightBitSamplesConvertAsBytes) {
  // Bytes 0, 1, 128, 200, 255 as the layer presents them.
  const std::vector<std::int16_t> in = {-32768, -32512, 0, 18432, 32512};
  Options left;
  left.inversion = PhaseInversion::Left;
  const Converted stereo = Convert(Tool::Stereo, in, 1, 11025, 8, left);
  EXPECT_EQ(stereo.format.bitsPerSample, 8);
  // Each byte b becomes the pair (inverted, b), and the inversion mirrors around 128: byte 200
  // (+72) gives 128 − 72 = 56, and byte 0 (−128) gives 255.
  EXPECT_EQ(stereo.bytes, (std::vector<std::uint8_t>{255, 0, 255, 1, 128, 128, 56, 200, 1, 255}));
  // (200 − 128 + 255 − 128) / 2 = 99.5 -> 99; (1 − 128 + 2 − 128) / 2 = −126.5 -> −126.
  const std::vector<std::int16_t> pair = {18432, 32512, -32512, -32256};
  const Converted mono = Convert(Tool::Mono, pair, 2, 11025, 8);
  EXPECT_EQ(mono.bytes, (std::vector<std::uint8_t>{128 + 99, 128 - 126}));
}

TEST(Conversions, CdFormatCopiesMakesStereoOrResamples) {
  // 44100 Hz 16-bit stereo: copied. 44100 Hz 8-bit: no CD format; made 16-bit stereo, exactly.
  EXPECT_TRUE(IsCdFormat(WaveHeader::Pcm(2, 44100, 16)));
  EXPECT_FALSE(IsCdFormat(WaveHeader::Pcm(2, 44100, 8)));
  EXPECT_FALSE(IsCdFormat(WaveHeader::Pcm(2, 44100, 24)));
  EXPECT_FALSE(IsCdFormat(WaveHeader::Pcm(1, 44100, 16)));
  EXPECT_EQ(Convert(Tool::Cd, {1, 2, 3, 4}, 2, 44100, 16).samples, (std::vector<std::int16_t>{1, 2, 3, 4}));
  // The 8-bit values widen exactly. −32768 is stored little-endian as 00 80, and 256 (byte 129) as
  // 00 01, each written to both channels.
  const Converted mono44 = Convert(Tool::Cd, {-32768, 256}, 1, 44100, 8);
  EXPECT_EQ(mono44.format.bitsPerSample, 16);
  EXPECT_EQ(mono44.format.channels, 2);
  EXPECT_EQ(mono44.bytes, (std::vector<std::uint8_t>{0x00, 0x80, 0x00, 0x80, 0x00, 0x01, 0x00, 0x01}));

  // 22050 Hz mono 8-bit: 44100 Hz 16-bit stereo, the right side inverted.
  Options right;
  right.inversion = PhaseInversion::Right;
  const auto tone = testing::Sine(22050, 1, 440, 22050, 16000);
  const Converted up = Convert(Tool::Cd, tone, 1, 22050, 8, right);
  EXPECT_EQ(up.status, RunStatus::Done);
  // One second at 22050 Hz becomes 44100 frames of 4 bytes, and riffSize is 36 + dataSize.
  EXPECT_EQ(up.format, [] {
    WaveHeader h = WaveHeader::Pcm(2, 44100, 16);
    h.dataSize = 44100 * 4;
    h.riffSize = 36 + 44100 * 4;
    return h;
  }());
  ASSERT_EQ(up.samples.size(), 2u * 44100);
  for (std::size_t i = 0; i < up.samples.size(); i += 2) {
    // The right channel must be the exact negation of the left, with −32768 mapping to 32767 as in
    // the stereo test.
    ASSERT_EQ(up.samples[i + 1], up.samples[i] == -32768 ? 32767 : -up.samples[i]) << i;
  }
  // Resampling and the 8-bit source may change the 440 Hz tone's level by no more than 0.2 dB from
  // the amplitude of 16000.
  EXPECT_NEAR(testing::Db(testing::Amplitude(up.samples, 2, 0, 440, 44100, 11025, 33075) / 16000), 0.0, 0.2);

  // 48000 Hz stereo: resampled, n frames -> truncate(n × 44100 / 48000).
  const Converted down = Convert(Tool::Cd, testing::Noise(2 * 4801, 3, 3000), 2, 48000, 16);
  // 4801 × 44100 / 48000 ≈ 4410.9, truncated to 4410 frames, which is 8820 samples.
  EXPECT_EQ(down.samples.size(), 2u * (4801 * 44100 / 48000));
  EXPECT_EQ(down.format.samplesPerSec, 44100);
}

TEST(Conversions, ARangeConvertsOnlyItsFrames) {
  Options o;
  o.start = 2;
  o.end = 4;
  EXPECT_EQ(Convert(Tool::Stereo, {10, 20, 30, 40, 50}, 1, 8000, 16, o).samples,
            (std::vector<std::int16_t>{30, 30, 40, 40}));
  // The stereo input has 3 frames, so frame 2 alone, (50 + 60)/2 = 55, is converted.
  o.end = 99;  // limited to the file
  EXPECT_EQ(Convert(Tool::Mono, {10, 20, 30, 40, 50, 60}, 2, 8000, 16, o).samples,
            (std::vector<std::int16_t>{55}));
  // The status maps to the result code: Done 0, BrokenOff 1, DiskFull −1.
  EXPECT_EQ(ConversionResultCode(RunStatus::Done), 0);
  EXPECT_EQ(ConversionResultCode(RunStatus::BrokenOff), 1);
  EXPECT_EQ(ConversionResultCode(RunStatus::DiskFull), -1);
}

TEST(ConversionRecords, GoldenBytesAndTexts) {
  std::array<std::uint8_t, 12> bytes{};
  // The inversion is stored as a little-endian 32-bit integer: 2 stands for the right channel, 1
  // for the left and 0 for none.
  StereoRecord stereo{2};
  stereo.Encode(bytes);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(StereoParameterText(stereo), "Phase inversion: Right channel");
  EXPECT_EQ(StereoParameterText(StereoRecord{0}), "Phase inversion: None");
  EXPECT_EQ(StereoParameterText(StereoRecord{1}), "Phase inversion: Left channel");

  // Three fields of 4 little-endian bytes each fill the 12-byte record. Balance 30 reads as 30%
  // right, and Decode must give back an equal record.
  MonoRecord mono{30, 1, 0};
  mono.Encode(bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 12>{30, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(MonoParameterText(mono), "Balance: 70% left, 30% right.");
  MonoRecord monoBack;
  ASSERT_TRUE(MonoRecord::Decode(bytes, monoBack));
  EXPECT_EQ(monoBack, mono);

  CdFormatRecord cd{1, 4};
  cd.Encode(bytes);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<std::uint8_t>{1, 0, 0, 0, 4, 0, 0, 0}));
  CdFormatDescriptor descriptor(cd);
  EXPECT_EQ(descriptor.Name(), "CD Format");
  EXPECT_EQ(descriptor.ParameterText(), "");
  // The descriptor round-trips its record through a ParameterRecord, and its parameter text is
  // empty.
  ParameterRecord field{};
  descriptor.WriteRecord(field);
  CdFormatDescriptor read;
  ASSERT_TRUE(read.ReadRecord(field));
  EXPECT_EQ(read.Record(), cd);
  EXPECT_EQ(MonoDescriptor().Name(), "Mono");
  EXPECT_EQ(StereoDescriptor().Name(), "Stereo");
}

}  // namespace
}  // namespace velt
