// Golden byte layouts of NoiseModel and NoisePrintRecord, written by hand from the documented offsets.
#include "spectral/noise_print_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "core/byte_io.h"

namespace velt {
namespace {

// Writes the low `width` bytes of `value` little-endian, least significant first; for example,
// 70000 with width 4 gives the bytes 70 11 01 00 in hex.
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Stores the float's IEEE bit pattern through Put, so 2.0f becomes the bytes 00 00 00 40.
void PutFloat(std::vector<std::uint8_t>& bytes, std::size_t offset, float value) {
  Put(bytes, offset, std::bit_cast<std::uint32_t>(value), 4);
}
// Copies only the characters and no terminator: the zero-filled buffer supplies it, so a text
// shorter than its field is followed by zeros.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, const char* text) {
  std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

// The reserved fields get nonzero values so that the round trip shows they are encoded and decoded
// rather than dropped or zeroed.
NoisePrintRecord SampleRecord() {
  NoisePrintRecord record;
  record.name = "Hum";
  record.sourcePath = "/archive/take.wav";
  record.blockFirst = 1000;
  record.blockLast = 70000;
  record.reserved298 = {0xAA, 0xBB};
  record.mono = 1;
  record.models[0][0].valid = 1;
  record.models[0][0].power = 2.0f;
  record.models[0][0].polynomial[0] = 0.5f;
  record.models[0][0].polynomial[19] = -0.25f;
  record.models[1][4].valid = 1;
  record.models[1][4].power = 4.0f;
  record.samplesPerSec = 44100;
  record.bitsPerSample = 16;
  record.channels = 1;
  record.hasSample = 1;
  record.sampleNumber = 7;
  record.reserved1256[0] = 0x5A;
  record.reserved1256[239] = 0x5B;
  record.reserved1496 = -2;
  return record;
}

std::vector<std::uint8_t> SampleBytes() {
  // The buffer starts all zero, so every field the record leaves at zero needs no Put. The name
  // field takes 32 bytes from offset 2, and the path takes 256 bytes from offset 34.
  std::vector<std::uint8_t> bytes(1498, 0);
  Put(bytes, 0, 33, 2);
  PutText(bytes, 2, "Hum");
  PutText(bytes, 34, "/archive/take.wav");
  Put(bytes, 290, 1000, 4);
  Put(bytes, 294, 70000, 4);
  bytes[298] = 0xAA;
  bytes[299] = 0xBB;
  Put(bytes, 300, 1, 2);
  // models[0][0] at 302: valid, power, a1 .. a22
  Put(bytes, 302, 1, 2);
  PutFloat(bytes, 304, 2.0f);
  PutFloat(bytes, 308, 0.5f);
  // polynomial[19] lies 19 floats after polynomial[0], at 308 + 76 = 384.
  PutFloat(bytes, 308 + 19 * 4, -0.25f);
  // models[1][4]: the tenth model, 772 + 4 * 94
  Put(bytes, 1148, 1, 2);
  PutFloat(bytes, 1150, 4.0f);
  Put(bytes, 1242, 44100, 4);
  Put(bytes, 1246, 16, 2);
  Put(bytes, 1248, 1, 2);
  Put(bytes, 1250, 1, 2);
  Put(bytes, 1252, 7, 4);
  bytes[1256] = 0x5A;
  bytes[1495] = 0x5B;
  // -2 as a 16-bit two's complement value is 0xFFFE, stored as FE FF.
  Put(bytes, 1496, 0xFFFE, 2);
  return bytes;
}

TEST(NoiseModel, HasTheDocumentedNinetyFourBytes) {
  NoiseModel model;
  model.valid = 1;
  model.power = 2.0f;
  model.polynomial[0] = 0.5f;
  model.polynomial[1] = -0.25f;
  // Prefilled with 0xEE, so any byte Encode skipped would differ from the expected zeros; this
  // proves all 94 bytes are written, including the unused coefficients.
  std::vector<std::uint8_t> bytes(94, 0xEE);
  ByteWriter out(bytes);
  model.Encode(out);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.offset(), 94u);
  std::vector<std::uint8_t> expected(94, 0);
  Put(expected, 0, 1, 2);
  PutFloat(expected, 2, 2.0f);
  PutFloat(expected, 6, 0.5f);
  PutFloat(expected, 10, -0.25f);
  EXPECT_EQ(bytes, expected);
  ByteReader in(bytes);
  EXPECT_EQ(NoiseModel::Decode(in), model);
}

TEST(NoisePrintRecord, EncodesToTheDocumentedLayoutAndBack) {
  const NoisePrintRecord record = SampleRecord();
  const auto encoded = record.Encode();
  const std::vector<std::uint8_t> expected = SampleBytes();
  ASSERT_EQ(encoded.size(), expected.size());
  // Compared byte by byte so that a failure names the first wrong offset.
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(encoded[i], expected[i]) << "offset " << i;

  ByteReader in(expected);
  NoisePrintRecord decoded;
  ASSERT_EQ(NoisePrintRecord::Decode(in, decoded), NoisePrintRecord::Decoded::Ok);
  EXPECT_EQ(decoded, record) << "reserved bytes travel with the record";
}

TEST(NoisePrintRecord, RefusesTruncatedBytesAndTextsWithoutTerminator) {
  std::vector<std::uint8_t> bytes = SampleBytes();
  NoisePrintRecord out;
  {
    // One byte short of the 1498-byte record.
    const std::vector<std::uint8_t> shorter(bytes.begin(), bytes.end() - 1);
    ByteReader in(shorter);
    EXPECT_EQ(NoisePrintRecord::Decode(in, out), NoisePrintRecord::Decoded::Truncated);
  }
  {
    std::vector<std::uint8_t> name = bytes;
    // Fills all 32 bytes of the name field, so no zero terminator remains inside it.
    std::memset(name.data() + 2, 'n', 32);
    ByteReader in(name);
    EXPECT_EQ(NoisePrintRecord::Decode(in, out), NoisePrintRecord::Decoded::Unterminated);
  }
  {
    std::vector<std::uint8_t> path = bytes;
    std::memset(path.data() + 34, 'p', 256);
    ByteReader in(path);
    EXPECT_EQ(NoisePrintRecord::Decode(in, out), NoisePrintRecord::Decoded::Unterminated);
  }
}

TEST(NoisePrintRecord, CutsTextsThatDoNotFitTheirFields) {
  NoisePrintRecord record = SampleRecord();
  // The 40 characters are cut to 31, which keeps one byte of the 32-byte field for the terminator;
  // likewise, the 300-character path keeps 255 of its 256 bytes.
  record.name = std::string(40, 'x');
  record.sourcePath = std::string(300, 'y');
  const auto bytes = record.Encode();
  ByteReader in(bytes);
  NoisePrintRecord decoded;
  ASSERT_EQ(NoisePrintRecord::Decode(in, decoded), NoisePrintRecord::Decoded::Ok);
  EXPECT_EQ(decoded.name, std::string(31, 'x'));
  EXPECT_EQ(decoded.sourcePath, std::string(255, 'y'));
}

TEST(NoisePrintRecord, FrameSizeTables) {
  const int deNoise[] = {128, 256, 512, 1024, 2048};
  // The analysis lengths equal the DeNoise lengths except in the first entry, where 256 stands
  // instead of 128.
  const int analysis[] = {256, 256, 512, 1024, 2048};
  for (int g = 0; g < kFrameSizeCount; ++g) {
    EXPECT_EQ(DeNoiseFrameLength(g), deNoise[g]);
    EXPECT_EQ(AnalysisFrameLength(g), analysis[g]);
  }
}

}  // namespace
}  // namespace velt
