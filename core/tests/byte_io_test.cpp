/*
 * Round-trips fixed-width little-endian fields through ByteWriter and ByteReader over a fixed
 * array. A reader that runs past the end returns zeros and clears ok(). Text fields are padded
 * with zeros to their width, and the writer needs room for a terminator.
 */
#include "core/byte_io.h"

#include <gtest/gtest.h>

#include <array>

namespace velt {
namespace {

TEST(ByteIo, WritesLittleEndianFieldsAndReadsThemBack) {
  std::array<std::uint8_t, 27> bytes{};
  ByteWriter w(bytes);
  w.u8(0xAB);
  w.i16(-2);
  w.u32(0x01020304);
  w.f32(1.0f);
  w.f64(-2.5);
  w.literal("ID");
  w.text("hi", 4);
  ASSERT_TRUE(w.ok());
  // The fields take 1+2+4+4+8+2+4 = 25 bytes, so the last two bytes stay zero. 1.0f is 3F800000
  // and -2.5 is C004000000000000, each stored low byte first, and "hi" is padded to four bytes.
  const std::array<std::uint8_t, 27> golden = {0xAB, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00,
                                               0x80, 0x3F, 0,    0,    0,    0,    0,    0,    0x04,
                                               0xC0, 'I',  'D',  'h',  'i',  0,    0,    0,    0};
  EXPECT_EQ(bytes, golden);

  ByteReader r(bytes);
  EXPECT_EQ(r.u8(), 0xAB);
  EXPECT_EQ(r.i16(), -2);
  EXPECT_EQ(r.u32(), 0x01020304u);
  EXPECT_EQ(r.f32(), 1.0f);
  EXPECT_EQ(r.f64(), -2.5);
  EXPECT_TRUE(r.Matches("ID"));
  EXPECT_EQ(r.text(4), "hi");
  EXPECT_TRUE(r.ok());
}

TEST(ByteIo, ReadingPastTheEndGivesZerosAndClearsOk) {
  const std::array<std::uint8_t, 3> bytes = {1, 2, 3};
  ByteReader r(bytes);
  EXPECT_EQ(r.u16(), 0x0201);
  // The u16 used two bytes, so one remains and the u32 gives 0.
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_FALSE(r.ok());
}

TEST(ByteIo, TextWithoutTerminatorIsReportedAndTooLongTextIsNotWritten) {
  const std::array<std::uint8_t, 4> full = {'a', 'b', 'c', 'd'};
  ByteReader r(full);
  bool terminated = true;
  // A field filled to its width still reads whole, with terminated set to false.
  EXPECT_EQ(r.text(4, &terminated), "abcd");
  EXPECT_FALSE(terminated);

  std::array<std::uint8_t, 4> out{9, 9, 9, 9};
  ByteWriter w(out);
  EXPECT_FALSE(w.text("abcd", 4));  // no room for the terminator: refused, not cut
  EXPECT_EQ(out[0], 9);
}

}  // namespace
}  // namespace velt
