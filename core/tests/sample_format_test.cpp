#include "core/sample_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/wave_file.h"
#include "core/wave_header.h"
#include "testsupport/files.h"

namespace velt {
namespace {

struct Word {
  SampleFormat format;
  std::vector<std::uint8_t> bytes;  // one sample as stored
  float value;                      // in 16-bit units
};

// Golden byte layouts at the edges of every word: the decoded value, and the same bytes back.
TEST(SampleFormat, DecodesAndEncodesEveryWordAtItsLimits) {
  const std::vector<Word> words = {
      {SampleFormat::Pcm8, {0x00}, -32768.0F},
      {SampleFormat::Pcm8, {0xFF}, 32512.0F},
      {SampleFormat::Pcm8, {0x80}, 0.0F},
      {SampleFormat::Pcm16, {0x00, 0x80}, -32768.0F},
      {SampleFormat::Pcm16, {0xFF, 0x7F}, 32767.0F},
      {SampleFormat::Pcm16, {0xFF, 0xFF}, -1.0F},
      {SampleFormat::Pcm24, {0x00, 0x00, 0x80}, -32768.0F},
      {SampleFormat::Pcm24, {0xFF, 0xFF, 0x7F}, 32767.0F + 255.0F / 256.0F},
      {SampleFormat::Pcm24, {0xFF, 0xFF, 0xFF}, -1.0F / 256.0F},
      {SampleFormat::Pcm24, {0x01, 0x00, 0x00}, 1.0F / 256.0F},
      {SampleFormat::Pcm32, {0x00, 0x00, 0x00, 0x80}, -32768.0F},
      {SampleFormat::Pcm32, {0x00, 0x00, 0x01, 0x00}, 1.0F},
      {SampleFormat::Pcm32, {0x00, 0x80, 0xFF, 0xFF}, -0.5F},
      {SampleFormat::Float32, {0x00, 0x00, 0x80, 0x3F}, 32768.0F},   // 1.0
      {SampleFormat::Float32, {0x00, 0x00, 0x00, 0xC0}, -65536.0F},  // -2.0: overs are kept
      {SampleFormat::Float32, {0x00, 0x00, 0x00, 0x38}, 1.0F},       // 2^-15: one 16-bit step
  };
  for (const Word& w : words) {
    SCOPED_TRACE(SampleFormatName(w.format));
    ASSERT_EQ(w.bytes.size(), static_cast<std::size_t>(BytesPerSample(w.format)));
    float v = 0;
    DecodeSamples(w.format, w.bytes.data(), 1, &v);
    EXPECT_EQ(v, w.value);
    std::vector<std::uint8_t> back(w.bytes.size());
    EncodeSamples(w.format, &w.value, 1, back.data());
    EXPECT_EQ(back, w.bytes);
  }
}

TEST(SampleFormat, QuantisesEachWordItsOwnWay) {
  struct Case {
    SampleFormat format;
    float in;
    float out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      // 8 and 16 bits: truncated toward zero and clamped, as the 16-bit tools always wrote them.
      {SampleFormat::Pcm16, 1.9F, 1.0F},
      {SampleFormat::Pcm16, -1.9F, -1.0F},
      {SampleFormat::Pcm16, 40000.0F, 32767.0F},
      {SampleFormat::Pcm16, -40000.0F, -32768.0F},
      {SampleFormat::Pcm16, nan, 0.0F},
      {SampleFormat::Pcm8, 511.0F, 256.0F},
      {SampleFormat::Pcm8, -511.0F, -256.0F},
      // 24 and 32 bits: rounded to the nearest step, clamped to the word.
      {SampleFormat::Pcm24, 1.0F + 0.6F / 256.0F, 1.0F + 1.0F / 256.0F},
      {SampleFormat::Pcm24, -1.0F - 0.6F / 256.0F, -1.0F - 1.0F / 256.0F},
      {SampleFormat::Pcm24, 40000.0F, 32767.0F + 255.0F / 256.0F},
      {SampleFormat::Pcm24, -inf, -32768.0F},
      {SampleFormat::Pcm24, nan, 0.0F},
      {SampleFormat::Pcm32, 1e9F, 32768.0F},  // the top word, as float reads it back
      {SampleFormat::Pcm32, 0.25F + 0.4F / 65536.0F, 0.25F},
      // Float: written as it is, overs included; not-a-number is silence, infinity full scale.
      {SampleFormat::Float32, 98304.0F, 98304.0F},
      {SampleFormat::Float32, nan, 0.0F},
      {SampleFormat::Float32, -inf, -32768.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << SampleFormatName(c.format) << " " << c.in);
    std::array<std::uint8_t, 4> bytes{};
    EncodeSamples(c.format, &c.in, 1, bytes.data());
    float back = 0;
    DecodeSamples(c.format, bytes.data(), 1, &back);
    EXPECT_EQ(back, c.out);
  }
}

// A wide file written through the float path reads back the same samples, and its header says so.
TEST(SampleFormat, WideFilesRoundTripThroughTheSoundfile) {
  testing::ScratchDir dir;
  struct Case {
    WaveHeader header;
    SampleFormat format;
  };
  const std::vector<Case> cases = {
      {WaveHeader::Pcm(2, 96000, 24), SampleFormat::Pcm24},
      {WaveHeader::Pcm(1, 192000, 32), SampleFormat::Pcm32},
      {WaveHeader::Float(2, 48000), SampleFormat::Float32},
      {WaveHeader::Pcm(2, 44100, 16), SampleFormat::Pcm16},
      {WaveHeader::Pcm(1, 8000, 8), SampleFormat::Pcm8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SampleFormatName(c.format));
    const std::string path = dir.File("wide.wav");
    std::vector<float> samples;
    for (int i = 0; i < 1000 * c.header.channels; ++i) {
      samples.push_back(std::round(20000.0F * std::sin(0.01F * static_cast<float>(i)) * 256.0F) / 256.0F);
    }
    {
      WaveFile out;
      ASSERT_TRUE(out.Open(path, kOpenCreateReadWrite));
      ASSERT_TRUE(out.SetHeader(c.header));
      ASSERT_EQ(out.WriteSamples(samples.data(), 1000), 1000);
      ASSERT_TRUE(out.FlushHeader());
    }
    WaveFile in;
    ASSERT_TRUE(in.Open(path, kOpenRead));
    EXPECT_TRUE(in.Header().IsSupported());
    EXPECT_EQ(in.Format(), c.format);
    EXPECT_EQ(in.Header().IsWide(), IsWide(c.format));
    EXPECT_EQ(in.GetLength(), 1000);
    std::vector<float> back(samples.size());
    ASSERT_EQ(in.ReadSamples(back.data(), 1000), 1000);
    std::vector<float> expected(samples.size());
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    EncodeSamples(c.format, samples.data(), samples.size(), bytes.data());
    DecodeSamples(c.format, bytes.data(), samples.size(), expected.data());
    EXPECT_EQ(back, expected);
    if (c.format == SampleFormat::Pcm24 || c.format == SampleFormat::Float32) {
      EXPECT_EQ(back, samples);
    }
  }
}

// A range run pastes a result back into a copy of its source: float words must never land in a
// 32-bit PCM file of the same width, or the reverse.
TEST(SampleFormat, FloatAndPcmOfOneWidthAreNotTheSameFormat) {
  EXPECT_FALSE(WaveHeader::Pcm(2, 48000, 32).SameFormat(WaveHeader::Float(2, 48000)));
  EXPECT_TRUE(WaveHeader::Float(2, 48000).SameFormat(WaveHeader::Float(2, 48000)));
  WaveHeader alsoRead = WaveHeader::Pcm(2, 48000, 16);
  alsoRead.formatTag = WaveHeader::kFormatAlsoRead;
  EXPECT_TRUE(alsoRead.SameFormat(WaveHeader::Pcm(2, 48000, 16)));
}

}  // namespace
}  // namespace velt
