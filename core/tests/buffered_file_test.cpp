/*
 * Tests BufferedFile against the real file system. It covers a random mix of seeks, reads and
 * writes checked against an in-memory byte model, a mode that closes the descriptor between
 * operations, and range insert and delete that shift the tail. It also covers the messages for
 * failed opens and full disks. Errors go to the UserInterface passed to the constructor, or are
 * only recorded when reporting is off. After a write error the file refuses further writes. Full
 * disks come from FileSizeLimit and the 2 GiB file is made sparse with truncate, so the tests need
 * no real space.
 */
#include "core/buffered_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>

#include "core/texts.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::FileSizeLimit;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::ScriptedUserInterface;

// Counts the entries in /proc/self/fd, which include "." and ".." and the descriptor opendir
// holds. The tests only compare counts, so those constant extras cancel out.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (::readdir(dir))
    ++count;
  ::closedir(dir);
  return count;
}

// i*7 alone repeats every 256 bytes, and the i/251 term breaks that, so a tail moved by a wrong
// multiple of 256 would not compare equal.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(BufferedFile, MixedReadsWritesAndSeeksMatchAByteModel) {
  ScratchDir dir;
  BufferedFile file;
  ASSERT_TRUE(file.Open(dir.File("f.bin"), kOpenCreateReadWrite));
  std::vector<std::uint8_t> model;
  testing::Random random(7);
  std::vector<std::uint8_t> buffer(30000);
  for (int step = 0; step < 400; ++step) {
    // Positions stay within the file, so no write leaves a hole the model would have to fill.
    const auto at = static_cast<std::int64_t>(random.Between(0, static_cast<std::int64_t>(model.size())));
    const auto count = random.Between(0, 20000);
    ASSERT_EQ(file.Seek(at, SeekOrigin::Begin), at);
    if (random.Between(0, 2) == 0) {
      for (std::int64_t i = 0; i < count; ++i)
        buffer[i] = static_cast<std::uint8_t>(random.Next());
      ASSERT_EQ(file.Write(buffer.data(), count), count);
      // A write past the end grows the model first, so the copy has room.
      if (model.size() < static_cast<std::size_t>(at + count)) model.resize(at + count);
      std::copy(buffer.begin(), buffer.begin() + count, model.begin() + at);
    } else {
      // Small reads exercise the read-ahead buffer, large ones the direct path.
      const std::int64_t expected =
          std::min<std::int64_t>(count, static_cast<std::int64_t>(model.size()) - at);
      std::int64_t got = 0;
      while (got < expected) {
        // Pieces are capped by count, not by expected, so the last piece can ask for more than
        // remains and must come back short. A 0 before the expected total leaves got short and
        // fails the check below.
        const auto piece = std::min<std::int64_t>(random.Between(1, 3000), count - got);
        const std::int64_t n = file.Read(buffer.data() + got, piece);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        got += n;
      }
      ASSERT_EQ(got, expected);
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, model.begin() + at)) << "step " << step;
      ASSERT_EQ(file.GetPosition(), at + got);
    }
    ASSERT_EQ(file.GetLength(), static_cast<std::int64_t>(model.size()));
  }
}

TEST(BufferedFile, ReleasedHandleReallyClosesAndReopensTheDescriptor) {
  ScratchDir dir;
  const std::string path = dir.File("r.bin");
  testing::WriteBytes(path, Pattern(50000));
  const int baseline = OpenDescriptors();

  BufferedFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  EXPECT_EQ(OpenDescriptors(), baseline + 1);
  // Releasing the handle closes the descriptor at once. Each operation below keeps the count at
  // the baseline, so each must reopen the file and close it again.
  EXPECT_FALSE(file.SetReleaseHandle(true));
  EXPECT_EQ(OpenDescriptors(), baseline);
  EXPECT_FALSE(file.HandleIsOpen());

  std::vector<std::uint8_t> got(1000);
  ASSERT_EQ(file.Seek(20000, SeekOrigin::Begin), 20000);
  ASSERT_EQ(file.Read(got.data(), 1000), 1000);
  EXPECT_EQ(OpenDescriptors(), baseline);
  const auto expected = Pattern(50000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 20000));

  // The position survives the closed handle; the next operation continues from it.
  const std::uint8_t marks[3] = {1, 2, 3};
  ASSERT_EQ(file.Write(marks, 3), 3);
  EXPECT_EQ(OpenDescriptors(), baseline);
  // 20000 + 1000 read + 3 written = 21003.
  EXPECT_EQ(file.GetPosition(), 21003);
  // Inserting 70000 bytes at 100 and deleting them again leaves the file as it was, with the
  // handle still released.
  ASSERT_TRUE(file.InsertRange(100, 70000));
  ASSERT_TRUE(file.DeleteRange(100, 70000));
  EXPECT_EQ(OpenDescriptors(), baseline);
  ASSERT_TRUE(file.Close());

  auto after = ReadBytes(path);
  ASSERT_EQ(after.size(), 50000u);
  EXPECT_EQ(after[21000], 1);
  EXPECT_EQ(after[21002], 3);
  // Restoring the three marked bytes must give back the original, which shows the insert and
  // delete moved nothing else.
  after[21000] = expected[21000], after[21001] = expected[21001], after[21002] = expected[21002];
  EXPECT_EQ(after, expected);
}

TEST(BufferedFile, InsertAndDeleteRangeMoveTheTailAcrossManyPieces) {
  ScratchDir dir;
  const std::string path = dir.File("m.bin");
  const auto original = Pattern(300000);
  testing::WriteBytes(path, original);
  BufferedFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  // The tail from 1234 on moves by 140001 bytes, an odd distance, and ends at 440001. The content
  // of the inserted gap is not checked.
  ASSERT_TRUE(file.InsertRange(1234, 140001));
  ASSERT_EQ(file.GetLength(), 440001);
  auto bytes = ReadBytes(path);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 1234, bytes.begin()));
  EXPECT_TRUE(std::equal(original.begin() + 1234, original.end(), bytes.begin() + 1234 + 140001));

  ASSERT_TRUE(file.DeleteRange(1234, 140001));
  // Only 1000 bytes lie past 299000, so the delete removes those and the file ends at 299000.
  ASSERT_TRUE(file.DeleteRange(299000, 5000));  // clipped at the end
  ASSERT_TRUE(file.Close());
  bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 299000u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), original.begin()));
}

TEST(BufferedFile, OpenFailuresGiveTheirMessages) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  BufferedFile file(&ui);

  const std::string missing = dir.File("missing.wav");
  EXPECT_FALSE(file.Open(missing, kOpenRead));
  EXPECT_FALSE(testing::FileExists(missing)) << "a read-only open must not leave an empty file";
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Couldn't open a file " + missing + ". The file or its folder does not exist.");

  EXPECT_FALSE(file.Open(dir.path(), kOpenRead));  // a folder is not a file
  EXPECT_EQ(ui.errors.back(), "Couldn't open a file " + dir.path() + ". It is a folder.");

  // 2 147 483 648 bytes is one too many; the sparse file costs no disk.
  const std::string big = dir.File("big.wav");
  testing::WriteBytes(big, {});
  // 2147483648 is 2^31. One less, 2147483647, the largest signed 32-bit value, is accepted below.
  ASSERT_EQ(::truncate(big.c_str(), 2147483648LL), 0);
  ui.errors.clear();
  EXPECT_FALSE(file.Open(big, kOpenRead));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], big + ": " + text::kFileTooLarge);
  ASSERT_EQ(::truncate(big.c_str(), 2147483647LL), 0);
  EXPECT_TRUE(file.Open(big, kOpenRead));
  EXPECT_EQ(file.GetLength64(), 2147483647LL);
}

TEST(BufferedFile, QuietProbesRecordButDoNotShowFailures) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  BufferedFile file(&ui);
  // With reporting off, the failure text is still kept for LastError.
  file.SetReportFileErrors(false);
  EXPECT_FALSE(file.Open(dir.File("nope"), kOpenRead));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_NE(file.LastError().find("Couldn't open a file"), std::string::npos);
}

TEST(BufferedFile, AFullDiskGivesTheWriteMessageAndStopsFurtherWork) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  BufferedFile file(&ui);
  const std::string path = dir.File("full.bin");
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  const auto bytes = Pattern(100000);
  std::int64_t put;
  {
    FileSizeLimit limit(50000);
    put = file.Write(bytes.data(), 100000);
  }
  EXPECT_EQ(put, 50000) << "the bytes that fit are reported as written";
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Error occured while writing the file " + path + ". Disk full.")
      << "a file-size limit is told as the full disk it acts as";
  EXPECT_FALSE(file.ok());
  // Once ok() is false, Write returns -1, while Close below still returns true.
  EXPECT_EQ(file.Write(bytes.data(), 10), -1);
  EXPECT_EQ(ui.errors.size(), 1u) << "a refused operation adds no second message";
  EXPECT_TRUE(file.Close());

  BufferedFile devFull(&ui);
  // /dev/full accepts the open but fails every write for lack of space, so none of the ten bytes
  // is written and the result is -1.
  ASSERT_TRUE(devFull.Open("/dev/full", kOpenReadWrite));
  EXPECT_EQ(devFull.Write(bytes.data(), 10), -1);
  EXPECT_EQ(ui.errors.back(), "Error occured while writing the file /dev/full. Disk full.");
}

TEST(BufferedFile, CloseAndDeleteAndRecreate) {
  ScratchDir dir;
  const std::string path = dir.File("t.bin");
  BufferedFile file;
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  ASSERT_EQ(file.Write("abc", 3), 3);
  // Recreate empties the file it holds to length 0, and the file stays usable for CloseAndDelete.
  ASSERT_TRUE(file.Recreate());
  EXPECT_EQ(file.GetLength(), 0);
  ASSERT_TRUE(file.CloseAndDelete());
  EXPECT_FALSE(testing::FileExists(path));
  // After CloseAndDelete no path is held, so Delete has nothing to remove and returns true.
  EXPECT_TRUE(file.Delete()) << "no path held";
}

}  // namespace
}  // namespace velt
