/*
 * Checks the archive encoding byte for byte. ArchiveWriter appends counts, length-prefixed strings
 * and object tags to a byte vector. ArchiveReader reads them back, either from bytes or from a
 * BufferedFile at its current position. Each test compares the writer's output with golden bytes,
 * then reads it and checks ok() or the error the reader stopped on. The reader keeps the first
 * error it meets and returns zero or empty values after it, and the damaged-input test relies on
 * that.
 */
#include "core/archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/buffered_file.h"
#include "testsupport/files.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each class has a name and a schema number. The writer puts both into the stream the first time
// the class appears, and the reader refuses a schema that differs from the one given here.
constexpr ArchiveClass kTrack{"CTrack", 4};
constexpr ArchiveClass kMark{"CMark", 1};
// The reader returns the position of a tag's class in this array, so 0 means CTrack and 1 means
// CMark.
constexpr ArchiveClass kKnown[] = {kTrack, kMark};

// Counts below 0xFFFF take two little-endian bytes. 0xFFFF itself marks the long form, so from
// 0xFFFF on the writer puts FF FF and then four bytes: 70000 = 0x00011170 gives 70 11 01 00.
TEST(Archive, CountsTakeTheLongFormFrom0xFFFFOn) {
  struct Case {
    std::uint32_t count;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00, 0x00}},
      {0xFFFE, {0xFE, 0xFF}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes out;
    ArchiveWriter w(out);
    w.Count(c.count);
    EXPECT_EQ(out, c.bytes) << c.count;
    // Count(1) refuses a count whose items, at the given least size each, would not fit in what is
    // left, so one byte per item is appended before reading back.
    out.resize(out.size() + c.count);  // room for items of one byte each
    ArchiveReader r(out);
    EXPECT_EQ(r.Count(1), c.count);
    EXPECT_TRUE(r.ok());
  }
}

// Lengths below 255 take one byte. FF followed by a 16-bit length covers lengths up to 0xFFFD, and
// FF FF FF followed by 32 bits covers the rest. 0xFFFE cannot use the middle form, because FF FE
// FF is the wide-string marker in the damaged cases, and 0xFFFF is the escape to 32 bits.
TEST(Archive, StringLengthPrefixesFollowTheThreeForms) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  };
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    Bytes out;
    ArchiveWriter w(out);
    w.String(text);
    ASSERT_EQ(out.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.prefix.size())), c.prefix)
        << c.length;
    ArchiveReader r(out);
    EXPECT_EQ(r.String(), text);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(Archive, ObjectTagsIntroduceAClassOnceAndCountObjectsInTheMap) {
  Bytes out;
  ArchiveWriter w(out);
  w.ObjectTag(kTrack);  // class 1, object 2
  w.u8(0xA1);
  w.ObjectTag(kTrack);  // object 3
  w.u8(0xA2);
  w.NullObject();
  w.ObjectTag(kMark);  // class 4, object 5
  w.ObjectTag(kMark);
  w.ObjectTag(kTrack);
  // A new class is written as FF FF, then its schema and name length as 16-bit values, then the
  // name. A later tag for a known class is 0x8000 plus the class's map index. Every tag also takes
  // the next index as an object, but the null object 00 00 takes none. So CTrack is index 1 and
  // its objects 2 and 3, CMark is index 4, and the repeat tags are 01 80 and 04 80.
  const Bytes golden = {0xFF, 0xFF, 0x04, 0x00, 0x06, 0x00, 'C', 'T', 'r', 'a', 'c',
                        'k',  0xA1, 0x01, 0x80, 0xA2,                                 //
                        0x00, 0x00,                                                   //
                        0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00, 'C', 'M', 'a', 'r', 'k',  //
                        0x04, 0x80,                                                   //
                        0x01, 0x80};
  EXPECT_EQ(out, golden);

  ArchiveReader r(out);
  EXPECT_EQ(r.ObjectTag(kKnown), 0);
  EXPECT_EQ(r.u8(), 0xA1);
  EXPECT_EQ(r.ObjectTag(kKnown), 0);
  EXPECT_EQ(r.u8(), 0xA2);
  // The null object reads as -1 without setting an error.
  EXPECT_EQ(r.ObjectTag(kKnown), -1);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.ObjectTag(kKnown), 1);
  EXPECT_EQ(r.ObjectTag(kKnown), 1);
  EXPECT_EQ(r.ObjectTag(kKnown), 0);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

// The map indexes are counted so that the late class lands past the two-byte range. 0x4000 CTrack
// objects end at 0x4001, CMark comes in at 0x4002 with its object at 0x4003, 0x2000 more CTracks
// end at 0x6003, 0x2000 CMarks end at 0x8003, and CLate's class takes 0x8004.
TEST(Archive, ClassIndexesFrom0x7FFFTakeTheBigTag) {
  Bytes out;
  ArchiveWriter w(out);
  for (int i = 0; i < 0x4000; ++i)
    w.ObjectTag(kTrack);  // map indexes 1 .. 0x4001
  w.ObjectTag(kMark);     // class at 0x4002 < 0x7FFF
  for (int i = 0; i < 0x2000; ++i)
    w.ObjectTag(kTrack);
  const std::size_t before = out.size();
  // Enough objects to push a new class past 0x7FFF.
  for (int i = 0; i < 0x2000; ++i)
    w.ObjectTag(kMark);
  static constexpr ArchiveClass kLate{"CLate", 2};
  w.ObjectTag(kLate);
  const std::size_t lateAt = out.size();
  w.ObjectTag(kLate);
  ASSERT_GT(out.size(), before);
  // A tag for a class index of 0x7FFF or more is FF 7F followed by a four-byte little-endian tag
  // whose top bit is set, six bytes in all.
  ASSERT_EQ(out.size() - lateAt, 6u);
  EXPECT_EQ(out[lateAt], 0xFF);
  EXPECT_EQ(out[lateAt + 1], 0x7F);
  EXPECT_EQ(out[lateAt + 5] & 0x80, 0x80);

  const ArchiveClass known[] = {kTrack, kMark, kLate};
  ArchiveReader r(out);
  int tracks = 0, marks = 0, lates = 0;
  // Reads tags until the bytes run out and tallies them by class. New-class tags count as objects
  // too, so CMark has one more than the loop wrote.
  while (r.remaining() > 0 && r.ok()) {
    const int k = r.ObjectTag(known);
    tracks += k == 0;
    marks += k == 1;
    lates += k == 2;
  }
  EXPECT_TRUE(r.ok()) << r.ErrorText();
  EXPECT_EQ(tracks, 0x6000);
  EXPECT_EQ(marks, 0x2001);
  EXPECT_EQ(lates, 2);
}

TEST(Archive, DamagedInputIsRefusedWithItsReasonAndNothingHugeIsAllocated) {
  struct Case {
    const char* what;
    Bytes bytes;
    ArchiveError error;
  };
  // In the class cases the schema and the name length are 16-bit: 04 00 03 00 is schema 4 with a
  // three-byte name, and a name length of FF 7F claims 0x7FFF bytes. 02 00 is a plain tag below
  // 0x8000, a reference to an earlier object, which the reader refuses. After FF 7F, the bytes 00
  // 90 00 80 are the big tag for class 0x9000, which was never introduced.
  const Case cases[] = {
      {"huge 32-bit count", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, ArchiveError::CountTooLarge},
      {"16-bit count past the end", {0x10, 0x00, 1, 2, 3}, ArchiveError::CountTooLarge},
      {"short string past the end", {0x05, 'a', 'b'}, ArchiveError::StringTooLong},
      {"16-bit string past the end", {0xFF, 0x00, 0x01, 'a'}, ArchiveError::StringTooLong},
      {"32-bit string past the end",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
       ArchiveError::StringTooLong},
      {"wide string", {0xFF, 0xFE, 0xFF, 0x02, 'a', 0, 'b', 0}, ArchiveError::WideString},
      {"string prefix cut", {0xFF, 0x01}, ArchiveError::Truncated},
      {"unknown class", {0xFF, 0xFF, 0x04, 0x00, 0x03, 0x00, 'C', 'Z', 'z'}, ArchiveError::UnknownClass},
      {"wrong schema",
       {0xFF, 0xFF, 0x05, 0x00, 0x06, 0x00, 'C', 'T', 'r', 'a', 'c', 'k'},
       ArchiveError::WrongSchema},
      {"class name past the end", {0xFF, 0xFF, 0x04, 0x00, 0xFF, 0x7F, 'C'}, ArchiveError::StringTooLong},
      {"class tag never introduced", {0x01, 0x80}, ArchiveError::BadClassTag},
      {"big class tag never introduced", {0xFF, 0x7F, 0x00, 0x90, 0x00, 0x80}, ArchiveError::BadClassTag},
      {"reference to an object", {0x02, 0x00}, ArchiveError::ObjectReference},
      {"tag cut", {0xFF}, ArchiveError::Truncated},
  };
  for (const Case& c : cases) {
    ArchiveReader r(c.bytes);
    // Each case is read the way its bytes were made: as a count, a string or an object.
    if (std::string(c.what).find("count") != std::string::npos) {
      // Count(16) asks for at least 16 bytes per item, so even the 16-bit count 0x10 needs 256
      // bytes where three are left.
      EXPECT_EQ(r.Count(16), 0u) << c.what;
    } else if (std::string(c.what).find("string") != std::string::npos) {
      // Lengths are compared with the bytes left, so a claimed 0x7FFFFFFF-byte string fails as
      // StringTooLong on eight bytes of input.
      EXPECT_EQ(r.String(), "") << c.what;
    } else {
      EXPECT_EQ(r.ObjectTag(kKnown), -1) << c.what;
    }
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_FALSE(r.ErrorText().empty()) << c.what;
    // The first failure sticks: later reads give nothing.
    EXPECT_EQ(r.u32(), 0u) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(Archive, ErrorTextsNameTheCulprit) {
  const Bytes unknown = {0xFF, 0xFF, 0x04, 0x00, 0x03, 0x00, 'C', 'Z', 'z'};
  ArchiveReader a(unknown);
  a.ObjectTag(kKnown);
  EXPECT_EQ(a.ErrorText(), "it holds objects of the unknown class \"CZz\"");
  const Bytes schema = {0xFF, 0xFF, 0x05, 0x00, 0x06, 0x00, 'C', 'T', 'r', 'a', 'c', 'k'};
  ArchiveReader b(schema);
  b.ObjectTag(kKnown);
  EXPECT_EQ(b.ErrorText(),
            "it holds objects of class CTrack 5 (expected 4), a schema this program cannot read");
  const Bytes count = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ArchiveReader c(count);
  c.Count(1);
  // The long-form count FF FF FF FF is shown in decimal.
  EXPECT_EQ(c.ErrorText(), "it claims 4294967295 items, more than the rest of the file can hold");
}

// The file holds "HEAD" and then the archive. After the seek to 4 the reader starts there, and
// remaining() counts only the bytes after it. Dropping the last byte leaves "cut" claiming three
// bytes where two remain, so that string fails while the values before it still read.
TEST(Archive, ReadsFromAFileFromItsPositionAndStopsAtItsEnd) {
  testing::ScratchDir dir;
  Bytes bytes = {'H', 'E', 'A', 'D'};
  {
    ArchiveWriter w(bytes);
    w.String("playlist");
    w.f64(2.5);
    w.Count(3);
    w.String("cut");  // claims more than the file holds once truncated
  }
  bytes.resize(bytes.size() - 1);
  testing::WriteBytes(dir.File("a.bin"), bytes);

  BufferedFile file;
  ASSERT_TRUE(file.Open(dir.File("a.bin"), kOpenRead));
  ASSERT_EQ(file.Seek(4, SeekOrigin::Begin), 4);
  ArchiveReader r(file);
  EXPECT_EQ(r.remaining(), bytes.size() - 4);
  EXPECT_EQ(r.String(), "playlist");
  EXPECT_EQ(r.f64(), 2.5);
  // Three one-byte items fit in the three bytes left: the prefix and "cu".
  EXPECT_EQ(r.Count(1), 3u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.String(), "");
  EXPECT_EQ(r.error(), ArchiveError::StringTooLong);
}

}  // namespace
}  // namespace velt
