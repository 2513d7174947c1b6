// DeNoiseRecord's 48 bytes and the parameter texts of DeNoise and DeHiss.
#include "spectral/denoise_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace velt {
namespace {

// The layout follows from the expected bytes: a float at 0, then two-byte fields at 4, 6, 8 and 10
// with their low byte first, a 32-byte name field from 12 to 43, and a float at 44. Every byte not
// set stays zero.
TEST(DeNoiseRecord, HasTheDocumentedFortyEightBytes) {
  DeNoiseRecord record;
  record.value = 1.5f;
  record.smoothingRange = 2;
  record.frequencyCarving = 3;
  record.frameSize = 4;
  record.overlay = 1;
  record.noisePrintName = "Tape hiss";
  record.ratio = 0.25f;
  std::vector<std::uint8_t> expected(48, 0);
  // The float's bit pattern is written least significant byte first, so the expected layout is
  // little-endian on any host.
  auto putFloat = [&](std::size_t at, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
      expected[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  };
  putFloat(0, 1.5f);
  expected[4] = 2;
  expected[6] = 3;
  expected[8] = 4;
  expected[10] = 1;
  std::memcpy(expected.data() + 12, "Tape hiss", 9);
  putFloat(44, 0.25f);
  const auto bytes = record.Encode();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(DeNoiseRecord::Decode(expected), record);
  // A span one byte short of 48 must decode to nothing, not to a partial record.
  EXPECT_FALSE(DeNoiseRecord::Decode(std::span(expected.data(), 47)).has_value());
}

TEST(DeNoiseRecord, KeepsAtMostThirtyOneBytesOfTheName) {
  DeNoiseRecord record;
  record.noisePrintName = std::string(40, 'n');
  auto bytes = record.Encode();
  // Byte 43 is the last byte of the name field and stays zero, so a 40-byte name is cut to 31
  // bytes plus its terminator.
  EXPECT_EQ(bytes[12 + 31], 0);
  EXPECT_EQ(DeNoiseRecord::Decode(bytes)->noisePrintName, std::string(31, 'n'));
  // A stored field without a terminator still gives a name of at most 31 bytes.
  std::memset(bytes.data() + 12, 'm', 32);
  // The memset fills all 32 bytes of the field with no zero, and Decode still stops after 31.
  EXPECT_EQ(DeNoiseRecord::Decode(bytes)->noisePrintName, std::string(31, 'm'));
}

// DeNoise leads with the NoisePrint name and "Weight", while DeHiss leads with "Gain" alone. Lines
// end with CR LF, and numbers print with two decimals, so 0.125 becomes 0.12. The expected texts
// map the indices as follows: smoothing 1 is Small and 2 is Normal; frame size 3 is Large and 4 is
// Very large; carving 0 is None and 5 is Very large; overlay 0 is Very small.
TEST(DeNoiseRecord, DescribesItselfAsEachToolWordsIt) {
  DeNoiseRecord record;
  record.value = 1.0f;
  record.smoothingRange = 2;
  record.frequencyCarving = 0;
  record.frameSize = 4;
  record.overlay = 0;
  record.noisePrintName = "Hum";
  record.ratio = 0.125f;
  EXPECT_EQ(DeNoiseParameterText(record),
            "NoisePrint: Hum, Weight: 1.00,\r\nSmoothing range: Normal, Frame size: Very large,\r\n"
            "Frequency carving: None, Overlay: Very small,\r\nProcessing time / play time ratio: 0.12.");
  record.value = 5.0f;
  record.frequencyCarving = 5;
  record.smoothingRange = 1;
  record.frameSize = 3;
  EXPECT_EQ(DeHissParameterText(record),
            "Gain: 5.00,\r\nSmoothing range: Small, Frame size: Large,\r\nFrequency carving: Very large, "
            "Overlay: Very small,\r\nProcessing time / play time ratio: 0.12.");
  // An index from a damaged record does not crash the description.
  record.overlay = 9;
  // An index past the end (9) and a negative one (-1) both print as "Unknown".
  record.frequencyCarving = -1;
  EXPECT_NE(DeHissParameterText(record).find("Frequency carving: Unknown, Overlay: Unknown"),
            std::string::npos);
}

}  // namespace
}  // namespace velt
