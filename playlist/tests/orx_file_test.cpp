/*
 * Tests the orx byte format against golden byte vectors written by hand. A file is the directory
 * text, a 16-bit entry count, then one tagged record per entry. The first record's tag introduces
 * the CWaveFileInfo class (schema 4) and the later ones use 0x8001. Decoding is checked in several
 * ways: round trips, an optional gap that is read only when the entry says it is there, a
 * long-text prefix, missing entries, and damaged or truncated files that must be refused with a
 * specific message while the document keeps its old state.
 */
#include "playlist/orx_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "playlist/orlix_doc.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes);
}
void PutText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The fields of an entry as the file holds them, written out by hand.
void PutEntryFields(Bytes& out, std::string_view path, std::string_view title, std::uint32_t seconds,
                    std::uint32_t bytes, std::uint32_t gapFlag, std::optional<double> gap) {
  // The short form, a single length byte. Texts of 255 bytes or more need the 0xFF prefix, which
  // the long-path test writes by hand.
  out.push_back(static_cast<std::uint8_t>(path.size()));
  PutText(out, path);
  out.push_back(static_cast<std::uint8_t>(title.size()));
  PutText(out, title);
  // Each 32-bit field is written low byte first, as the search for the gap's bytes confirms.
  testing::PutU32(out, seconds);
  testing::PutU32(out, bytes);
  testing::PutU32(out, gapFlag);
  // Writes the double's bit pattern, low word first. With nullopt the gap is left out, giving an
  // entry stored without a gap.
  if (gap) {
    std::uint64_t bits;
    std::memcpy(&bits, &*gap, 8);
    testing::PutU32(out, static_cast<std::uint32_t>(bits));
    testing::PutU32(out, static_cast<std::uint32_t>(bits >> 32));
  }
}

// The record that introduces the class: a 0xFFFF tag, schema 4 as 16 bits, the name's length 13 as
// 16 bits, then the name. The damaged cases patch the bytes at offsets 2 and 6 of this record.
const Bytes kClassRecord = {0xFF, 0xFF, 0x04, 0x00, 0x0D, 0x00, 'C', 'W', 'a', 'v',
                            'e',  'F',  'i',  'l',  'e',  'I',  'n', 'f', 'o'};

// gapFlag keeps its default of 1, matching what Store writes.
CWaveFileInfo Entry(std::string path, std::string title, std::int32_t seconds, std::int32_t bytes,
                    double gap) {
  CWaveFileInfo e;
  e.path = std::move(path);
  e.title = std::move(title);
  e.seconds = seconds;
  e.bytes = bytes;
  e.gap = gap;
  return e;
}

TEST(OrxFile, AnEmptyPlaylistIsItsDirectoryAndACountOfZero) {
  // Length byte 6, "/music", then a 16-bit count of zero.
  const Bytes golden = {0x06, '/', 'm', 'u', 's', 'i', 'c', 0x00, 0x00};
  EXPECT_EQ(EncodeOrx(OrxPlaylist{"/music", {}}), golden);
  ArchiveReader reader(golden);
  OrxPlaylist read;
  ASSERT_TRUE(DecodeOrx(reader, read));
  EXPECT_EQ(read.directory, "/music");
  EXPECT_TRUE(read.entries.empty());
}

TEST(OrxFile, TheFirstEntryIntroducesItsClassAndTheOthersCarry0x8001) {
  const OrxPlaylist playlist{
      "/m",
      {Entry("/m/a.wav", "A", 1, 100, 2.0), Entry("/m/b.wav", "Bee", 75, 13230044, 0.5),
       Entry("/m/c.wav", "", 4, 44, 30.0)}};
  // Directory "/m", then the count 3 as 16 bits, low byte first.
  Bytes golden = {0x02, '/', 'm', 0x03, 0x00};
  golden.insert(golden.end(), kClassRecord.begin(), kClassRecord.end());
  PutEntryFields(golden, "/m/a.wav", "A", 1, 100, 1, 2.0);
  // 0x8001, low byte first, marks each later entry as another object of the class that was already
  // introduced.
  Put(golden, {0x01, 0x80});
  PutEntryFields(golden, "/m/b.wav", "Bee", 75, 13230044, 1, 0.5);
  Put(golden, {0x01, 0x80});
  PutEntryFields(golden, "/m/c.wav", "", 4, 44, 1, 30.0);
  EXPECT_EQ(EncodeOrx(playlist), golden);
  // The gap of 2.0 as it lies in the file.
  const Bytes gap2 = {0, 0, 0, 0, 0, 0, 0, 0x40};
  EXPECT_TRUE(std::search(golden.begin(), golden.end(), gap2.begin(), gap2.end()) != golden.end());

  ArchiveReader reader(golden);
  OrxPlaylist read;
  ASSERT_TRUE(DecodeOrx(reader, read)) << reader.ErrorText();
  EXPECT_EQ(read.directory, playlist.directory);
  EXPECT_EQ(read.entries, playlist.entries);
}

TEST(OrxFile, TheGapIsReadOnlyWhenTheEntrySaysItIsThere) {
  Bytes bytes = {0x00, 0x03, 0x00};
  bytes.insert(bytes.end(), kClassRecord.begin(), kClassRecord.end());
  PutEntryFields(bytes, "/a.wav", "a", 5, 1000, 0, std::nullopt);  // an entry without a gap field
  Put(bytes, {0x01, 0x80});
  // The NaN and the 45 are still read and so consumed, but neither is a valid gap, so each becomes
  // the default.
  PutEntryFields(bytes, "/b.wav", "b", 6, 2000, 1, std::numeric_limits<double>::quiet_NaN());
  Put(bytes, {0x01, 0x80});
  PutEntryFields(bytes, "/c.wav", "c", 7, 3000, 1, 45.0);
  ArchiveReader reader(bytes);
  OrxPlaylist read;
  ASSERT_TRUE(DecodeOrx(reader, read)) << reader.ErrorText();
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[0].gap, kDefaultGap);
  EXPECT_EQ(read.entries[0].gapFlag, 1);  // it has a gap now, and stores it
  // Load has already set the flag to 1, so re-encoding writes the default gap where a reader looks
  // for it, and the second decode matches the first.
  const Bytes rewritten = EncodeOrx(read);
  ArchiveReader again(rewritten);
  OrxPlaylist reread;
  ASSERT_TRUE(DecodeOrx(again, reread)) << again.ErrorText();
  EXPECT_EQ(reread.entries, read.entries);
  EXPECT_EQ(read.entries[1].path, "/b.wav");    // read in step after an entry without a gap
  EXPECT_EQ(read.entries[1].gap, kDefaultGap);  // NaN is no gap
  EXPECT_EQ(read.entries[2].gap, kDefaultGap);  // nor is 45 seconds
  EXPECT_EQ(read.entries[2].bytes, 3000);
}

TEST(OrxFile, AMissingEntryIsSkippedAndLongTextsTakeTheLongPrefix) {
  const std::string path = "/" + std::string(300, 'p') + ".wav";
  Bytes bytes = {0x00, 0x02, 0x00, 0x00, 0x00};  // two entries, the first missing
  bytes.insert(bytes.end(), kClassRecord.begin(), kClassRecord.end());
  // The long form: 0xFF, then a 16-bit length. The path is 1 + 300 + 4 = 305 bytes.
  Put(bytes, {0xFF, static_cast<std::uint8_t>(path.size()), static_cast<std::uint8_t>(path.size() >> 8)});
  PutText(bytes, path);
  Put(bytes, {0x00});
  testing::PutU32(bytes, 9);
  testing::PutU32(bytes, 9);
  // Flag 0, so this entry ends without gap bytes.
  testing::PutU32(bytes, 0);
  ArchiveReader reader(bytes);
  OrxPlaylist read;
  ASSERT_TRUE(DecodeOrx(reader, read)) << reader.ErrorText();
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].path, path);

  const OrxPlaylist playlist{"", {Entry(path, "t", 9, 9, 2.0)}};
  const Bytes encoded = EncodeOrx(playlist);
  // Skipping the empty directory's byte, the 2-byte count and the class record lands on the first
  // byte of the path: the 0xFF long-form prefix, because 305 bytes cannot fit in the short form.
  EXPECT_EQ(encoded[3 + kClassRecord.size()], 0xFF);
  ArchiveReader again(encoded);
  ASSERT_TRUE(DecodeOrx(again, read));
  EXPECT_EQ(read.entries, playlist.entries);
}

class DamagedPlaylist : public ::testing::Test {
 protected:
  // Opens the bytes as a playlist into a document that holds one entry already.
  std::vector<std::string> Open(const Bytes& bytes, bool* opened) {
    const std::string path = dir_.File("list.orx");
    testing::WriteBytes(path, bytes);
    testing::ScriptedUserInterface ui;
    COrlixDoc doc(ui);
    testing::WriteCanonicalWave(dir_.File("kept.wav"), 2, 44100, 16, std::vector<std::int16_t>(88200));
    EXPECT_EQ(doc.AddFile(dir_.File("kept.wav")), 0);
    *opened = doc.Open(path);
    EXPECT_EQ(doc.Count(), 1);  // the document is left as it was
    return ui.errors;
  }

  std::string Message(const std::string& reason) const {
    return "The playlist " + dir_.File("list.orx") + " cannot be read: " + reason + ".";
  }

  testing::ScratchDir dir_;
};

TEST_F(DamagedPlaylist, IsRefusedWithAMessageThatSaysWhy) {
  // The count is 1 here, so the single class record ends the valid file's entry list.
  Bytes valid = {0x02, '/', 'm', 0x01, 0x00};
  valid.insert(valid.end(), kClassRecord.begin(), kClassRecord.end());
  PutEntryFields(valid, "/m/a.wav", "A", 1, 100, 1, 2.0);

  Bytes wrongName = valid;
  wrongName[5 + 6] = 'X';  // "XWaveFileInfo"
  Bytes wrongSchema = valid;
  wrongSchema[5 + 2] = 5;
  Bytes longString = {0x02, '/', 'm', 0x01, 0x00};
  longString.insert(longString.end(), kClassRecord.begin(), kClassRecord.end());
  // 0xFF, then 0xFFFF, then a 32-bit length read low byte first: 0x10000000, which is 268435456.
  // Only "/m" actually follows.
  Put(longString, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10, '/', 'm'});  // a path of 256 MiB
  // The count uses the same escape: 0xFFFF, then the 32-bit value 0x7FFFFFFF, which is 2147483647.
  const Bytes hugeCount = {0x02, '/', 'm', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF};
  Bytes laterClassTag = valid;
  // The count is raised to 2 and a second entry is tagged 0x8003, which is not the tag the class
  // record introduced.
  laterClassTag[3] = 2;
  Put(laterClassTag, {0x03, 0x80});

  struct Case {
    const char* what;
    Bytes bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"truncated", Bytes(valid.begin(), valid.end() - 3), "the file ends too early"},
      {"wrong class name", wrongName, "it holds objects of the unknown class \"XWaveFileInfo\""},
      {"wrong schema", wrongSchema,
       "it holds objects of class CWaveFileInfo 5 (expected 4), a schema this program cannot read"},
      {"string past the end", longString, "a text of 268435456 bytes runs past the end of the file"},
      {"huge count", hugeCount, "it claims 2147483647 items, more than the rest of the file can hold"},
      {"unknown class tag", laterClassTag, "an object tag 0x8003 names no class seen before it"},
  };
  for (const Case& c : cases) {
    bool opened = true;
    const std::vector<std::string> errors = Open(c.bytes, &opened);
    EXPECT_FALSE(opened) << c.what;
    EXPECT_EQ(errors, std::vector<std::string>{Message(c.reason)}) << c.what;
  }
}

TEST_F(DamagedPlaylist, EveryCutOfAValidFileIsRefused) {
  Bytes valid = {0x02, '/', 'm', 0x02, 0x00};
  valid.insert(valid.end(), kClassRecord.begin(), kClassRecord.end());
  PutEntryFields(valid, "/m/a.wav", "A", 1, 100, 1, 2.0);
  Put(valid, {0x01, 0x80});
  PutEntryFields(valid, "/m/b.wav", "B", 1, 100, 1, 2.0);
  for (std::size_t size = 0; size < valid.size(); ++size) {
    // Includes size 0, and every cut up to one byte short of the full file.
    ArchiveReader reader(std::span(valid.data(), size));
    OrxPlaylist read;
    EXPECT_FALSE(DecodeOrx(reader, read)) << size;
    // A refused decode must leave the output with no partly read entries.
    EXPECT_TRUE(read.entries.empty()) << size;
  }
  ArchiveReader whole(valid);
  OrxPlaylist read;
  // The complete file decodes, so the refusals above come from truncation alone.
  EXPECT_TRUE(DecodeOrx(whole, read));
}

}  // namespace
}  // namespace velt
