/*
 * Tests DetectionFile, which stores one byte per sound sample on disk as runs of equal bytes. Its
 * disk bytes are compared with images built here by hand. The layout is a 64-byte header, index
 * tables of a count and 128 block start samples, and blocks of a 48-byte head followed by up to
 * 3072 six-byte runs. The array is checked through Read, Seek, Write, Truncate, DeleteRange and
 * InsertRange against a plain vector, including a long random walk. Damaged headers, tables and
 * blocks, a filling disk, naming, MakeZeroDetectionFile and temporary files have their own tests,
 * with errors collected by a ScriptedUserInterface.
 */
#include "core/detection_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <optional>

#include "core/temporary_folder.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FileSizeLimit;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::ScriptedUserInterface;

// --- Hand-made file images, from the documented layout and independent of the code under test ----

struct RunImage {
  // One run as stored: a 4-byte start sample, then one byte of length and one of value, six bytes
  // in all.
  std::int32_t start;
  std::uint8_t length;
  std::uint8_t value;
};

// Stores the value's two's-complement bit pattern, so the negative lengths and counts of the
// damage cases reach the disk unchanged.
void PutI32(Bytes& out, std::int32_t v) {
  testing::PutU32(out, static_cast<std::uint32_t>(v));
}

// The magic bytes VELTDET and a format byte 1, then length, block count and run capacity at
// offsets 8, 12 and 16, zero-padded to 64 bytes.
Bytes Header(std::int32_t length, std::int32_t blockCount, std::int32_t capacity = 3072) {
  Bytes out = {'V', 'E', 'L', 'T', 'D', 'E', 'T', 1};
  PutI32(out, length);
  PutI32(out, blockCount);
  PutI32(out, capacity);
  out.resize(64, 0);
  return out;
}

// A 16-bit block count and 128 four-byte start samples, unused ones zero: 2 + 512 = 514 bytes. The
// first block after the header therefore begins at 64 + 514 = 578.
Bytes Table(std::uint16_t count, const std::vector<std::uint32_t>& entries) {
  Bytes out;
  testing::PutU16(out, count);
  for (std::size_t k = 0; k < 128; ++k)
    testing::PutU32(out, k < entries.size() ? entries[k] : 0);
  return out;
}

// First sample, end sample and run count sit at offsets 0, 4 and 8, and runs start at 48. The
// whole is padded to 48 + 3072 × 6 = 18480 bytes. count overrides the run count to fake damage,
// and runs beyond the capacity are cut off by the final resize.
Bytes Block(std::int32_t first, std::int32_t end, const std::vector<RunImage>& runs,
            std::optional<std::int32_t> count = std::nullopt) {
  Bytes out;
  PutI32(out, first);
  PutI32(out, end);
  PutI32(out, count.value_or(static_cast<std::int32_t>(runs.size())));
  out.resize(48, 0);
  for (const RunImage& r : runs) {
    PutI32(out, r.start);
    out.push_back(r.length);
    out.push_back(r.value);
  }
  out.resize(18480, 0);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads every sample from 0 to the length. A short read fails the current test but still returns
// the buffer.
Bytes ReadAll(DetectionFile& file) {
  Bytes out(static_cast<std::size_t>(file.GetLength()));
  file.Seek(0, SeekOrigin::Begin);
  EXPECT_EQ(file.Read(out.data(), static_cast<std::int64_t>(out.size())),
            static_cast<std::int64_t>(out.size()));
  return out;
}

// Seek clamps to the length, so asserting that it lands exactly at `at` means `at` must not be
// past the current length.
void WriteAt(DetectionFile& file, std::int64_t at, const Bytes& bytes) {
  ASSERT_EQ(file.Seek(at, SeekOrigin::Begin), at);
  ASSERT_EQ(file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())),
            static_cast<std::int64_t>(bytes.size()));
}

// Every other byte set: one run per two samples, the densest pattern.
Bytes Alternating(std::size_t n, std::uint8_t value) {
  Bytes out(n, 0);
  // For n = 3074 that gives marks at 0, 2, ..., 3072 (1537 of them) and a trailing zero at 3073.
  for (std::size_t i = 0; i < n; i += 2)
    out[i] = value;
  return out;
}

// Besides the structural checks, no run may lie behind the length. The file with leftover runs
// further on checks only ok().
void ExpectSound(DetectionFile& file) {
  const DetectionFileCheck check = file.CheckInvariants();
  EXPECT_TRUE(check.ok()) << ::testing::PrintToString(check.problems);
  EXPECT_EQ(check.runsPastLength, 0);
}

// --- Layout -----------------------------------------------------------------------------------------

TEST(DetectionFile, ANewFileIsItsSixtyFourByteHeader) {
  ScratchDir dir;
  DetectionFile file;
  // A fresh file holds only the header, with length 0 and neither table nor blocks.
  ASSERT_TRUE(file.Open(dir.File("new.det"), kOpenCreateReadWrite));
  EXPECT_EQ(file.GetLength(), 0);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadBytes(dir.File("new.det")), Header(0, 0));
}

TEST(DetectionFile, AThousandZeroBytesGiveOneTableOneBlockAndTheirLastByteAsARun) {
  ScratchDir dir;
  const std::string path = dir.File("zeros.det");
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
    const Bytes zeros(1000, 0);
    ASSERT_EQ(file.Write(zeros.data(), 1000), 1000);
    EXPECT_EQ(file.GetLength(), 1000);
    EXPECT_EQ(ReadAll(file), zeros);
  }
  // Zeros store no run, but the last byte written is kept as a run of 0 at 999, so the block's end
  // 1000 matches the length.
  EXPECT_EQ(ReadBytes(path), Concat({Header(1000, 1), Table(1, {0}), Block(0, 1000, {{999, 1, 0}})}));
}

TEST(DetectionFile, RunsAreCutAt255AndZerosStoreNothing) {
  ScratchDir dir;
  const std::string path = dir.File("runs.det");
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
    Bytes bytes(306, 0);
    std::fill(bytes.begin(), bytes.begin() + 300, 0x02);
    bytes[302] = bytes[303] = 0x40;
    bytes[305] = 0x08;
    ASSERT_EQ(file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())), 306);
  }
  // 300 bytes of 0x02 need two runs, 255 and 45. The zeros at 300, 301 and 304 store nothing. The
  // last byte, 0x08 at 305, is itself a run, so no zero run is added.
  EXPECT_EQ(ReadBytes(path),
            Concat({Header(306, 1), Table(1, {0}),
                    Block(0, 306, {{0, 255, 0x02}, {255, 45, 0x02}, {302, 2, 0x40}, {305, 1, 0x08}})}));
}

// Appends close a block at 1536 runs, half the 3072 capacity. The 1537th run, at 3072, opens block
// 1 with that run's start as its first sample, while block 0 ends at 3071 where its last run ends.
TEST(DetectionFile, AppendsFillABlockTo1536RunsThenStartANewOneAtItsFirstRun) {
  ScratchDir dir;
  const std::string path = dir.File("two.det");
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
    // 1537 single-sample runs at the even samples 0..3072, then a final zero at 3073.
    const Bytes bytes = Alternating(3074, 0x04);
    ASSERT_EQ(file.Write(bytes.data(), 3074), 3074);
    EXPECT_EQ(file.BlockCount(), 2);
  }
  std::vector<RunImage> first;
  for (std::int32_t s = 0; s < 3072; s += 2)
    first.push_back({s, 1, 0x04});
  EXPECT_EQ(ReadBytes(path), Concat({Header(3074, 2), Table(2, {0, 3072}), Block(0, 3071, first),
                                     Block(3072, 3074, {{3072, 1, 0x04}, {3073, 1, 0}})}));
}

TEST(DetectionFile, OverwritesCutTheRunsTheyMeetAndSplitARunTheyFallInside) {
  ScratchDir dir;
  const std::string path = dir.File("cut.det");
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
    WriteAt(file, 0, Bytes(200, 0x02));  // runs [0,200) in 255-pieces: one run
    WriteAt(file, 50, Bytes(10, 0x10));  // inside: [0,50) 02, [50,60) 10, [60,200) 02
    WriteAt(file, 190, Bytes{0, 0});     // the end: [190,192) becomes 0, the last byte stored as a run of 0
    EXPECT_EQ(file.GetLength(), 200);
  }
  // The run at 191 marks the end of the zeros written over 190..191, and the remaining 192..199
  // keep 0x02 as their own run of 8.
  EXPECT_EQ(
      ReadBytes(path),
      Concat({Header(200, 1), Table(1, {0}),
              Block(0, 200, {{0, 50, 0x02}, {50, 10, 0x10}, {60, 130, 0x02}, {191, 1, 0}, {192, 8, 0x02}})}));
}

TEST(DetectionFile, ABlockOverflowingPast3072RunsSplitsInHalvesAndLaterBlocksMoveUp) {
  ScratchDir dir;
  const std::string path = dir.File("split.det");
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  WriteAt(file, 0, Alternating(3071, 0x02));  // block 0: 1536 runs at the even samples
  Bytes tail(6930, 0);
  tail.back() = 0x10;
  // Block 0 already holds 1536 runs. The zeros store nothing, and the 0x10 at 10000 is the next
  // run, so block 1 starts at 10000.
  WriteAt(file, 3071, tail);  // behind a block of 1536 runs: block 1 from sample 10000
  ASSERT_EQ(file.BlockCount(), 2);
  // Every sample of [0, 3071) its own run: 3071 runs, block 0 still holds them.
  Bytes both(3071);
  for (std::size_t i = 0; i < both.size(); ++i)
    both[i] = i % 2 ? 0x08 : 0x02;
  WriteAt(file, 0, both);
  ASSERT_EQ(file.BlockCount(), 2);
  EXPECT_EQ(file.Stats().splits, 0);
  WriteAt(file, 4000, Bytes{0x80, 0, 0x80});  // two more: 3073 runs, block 0 splits
  EXPECT_EQ(file.BlockCount(), 3);
  EXPECT_EQ(file.Stats().splits, 1);
  ExpectSound(file);
  Bytes model = both;
  model.resize(10001, 0);
  model[4000] = model[4002] = 0x80;
  model[10000] = 0x10;
  EXPECT_EQ(ReadAll(file), model);
  file.Close();

  const Bytes disk = ReadBytes(path);
  // One table and three blocks: 578 + 3 × 18480 bytes.
  ASSERT_EQ(disk.size(), static_cast<std::size_t>(578 + 3 * 18480));
  auto i32 = [&disk](std::size_t at) {
    return static_cast<std::int32_t>(disk[at] | disk[at + 1] << 8 | disk[at + 2] << 16 | disk[at + 3] << 24);
  };
  EXPECT_EQ(disk[64], 3);  // the table counts three blocks
  // The halves of the old block 0, the upper one beginning at its first run.
  EXPECT_EQ(i32(578 + 8), 1537);
  // Run counts sit at +8 of each block. The lower half keeps the 1537 runs of samples 0..1536; the
  // upper gets 1536, the 1534 runs of 1537..3070 plus 4000 and 4002.
  EXPECT_EQ(i32(578 + 18480 + 8), 1536);
  // The upper half's first sample, its first run's start and table entry 1 (at 66 + 4) all equal
  // 1537.
  EXPECT_EQ(i32(578 + 18480), 1537);
  EXPECT_EQ(i32(578 + 18480 + 48), 1537);
  EXPECT_EQ(i32(66 + 4), 1537);
  // The moved block and its entry.
  EXPECT_EQ(i32(66 + 8), 10000);
  EXPECT_EQ(i32(578 + 2 * 18480), 10000);
  EXPECT_EQ(i32(578 + 2 * 18480 + 8), 1);
}

// --- The array seen through Read, Seek and Write -------------------------------------------------------

TEST(DetectionFile, ReadsStopAtTheLengthAndSeeksAreClamped) {
  ScratchDir dir;
  DetectionFile file;
  ASSERT_TRUE(file.Open(dir.File("r.det"), kOpenCreateReadWrite));
  WriteAt(file, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  Bytes buffer(20, 0xEE);
  ASSERT_EQ(file.Seek(6, SeekOrigin::Begin), 6);
  // Only samples 6..9 exist, so the read returns 4 and leaves the position at the length 10.
  EXPECT_EQ(file.Read(buffer.data(), 20), 4);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{7, 8, 9, 10}));
  EXPECT_EQ(file.GetPosition(), 10);
  // At the length a read returns 0, not -1.
  EXPECT_EQ(file.Read(buffer.data(), 20), 0);

  struct SeekCase {
    std::int64_t from;
    std::int64_t samples;
    SeekOrigin origin;
    std::int64_t expected;
  };
  // Results are clamped to 0..10. End counts backward from the length: 3 gives 7, 30 gives -20
  // which clamps to 0, and -5 gives 15 which clamps to 10.
  const SeekCase cases[] = {
      {0, 3, SeekOrigin::Begin, 3},   {0, -3, SeekOrigin::Begin, 0},   {0, 99, SeekOrigin::Begin, 10},
      {4, 2, SeekOrigin::Current, 6}, {4, -9, SeekOrigin::Current, 0}, {4, 0, SeekOrigin::End, 10},
      {4, 3, SeekOrigin::End, 7},     {4, 30, SeekOrigin::End, 0},     {4, -5, SeekOrigin::End, 10},
  };
  for (const SeekCase& c : cases) {
    file.Seek(c.from, SeekOrigin::Begin);
    EXPECT_EQ(file.Seek(c.samples, c.origin), c.expected) << c.from << " " << c.samples;
    EXPECT_EQ(file.GetPosition(), c.expected);
  }
}

TEST(DetectionFile, AWriteRunningPastTheEndOverwritesThenAppends) {
  ScratchDir dir;
  DetectionFile file;
  ASSERT_TRUE(file.Open(dir.File("p.det"), kOpenCreateReadWrite));
  WriteAt(file, 0, Bytes(10, 3));
  // The 8 bytes at 6 overwrite 6..9 and append 10..13, so length and position both end at 14.
  WriteAt(file, 6, Bytes{5, 5, 5, 5, 5, 5, 5, 5});
  EXPECT_EQ(file.GetLength(), 14);
  EXPECT_EQ(file.GetPosition(), 14);
  EXPECT_EQ(ReadAll(file), (Bytes{3, 3, 3, 3, 3, 3, 5, 5, 5, 5, 5, 5, 5, 5}));
  ExpectSound(file);
}

TEST(DetectionFile, TruncateDropsTheMarksBeyondThePositionButKeepsTheBlocks) {
  ScratchDir dir;
  DetectionFile file;
  ASSERT_TRUE(file.Open(dir.File("t.det"), kOpenCreateReadWrite));
  // 4500 runs at 1536 per block fill three blocks.
  WriteAt(file, 0, Alternating(9000, 0x06));  // three blocks
  ASSERT_EQ(file.BlockCount(), 3);
  file.Seek(1001, SeekOrigin::Begin);
  // Truncate cuts at the position 1001 but keeps all three blocks. Marks beyond the cut must not
  // come back when the file grows again.
  ASSERT_TRUE(file.Truncate());
  EXPECT_EQ(file.GetLength(), 1001);
  EXPECT_EQ(file.BlockCount(), 3);
  ExpectSound(file);
  // Growing again shows zeros where the old marks were, and the new bytes.
  WriteAt(file, 1001, Bytes(4000, 0));
  WriteAt(file, 5001, Bytes{0x10});
  Bytes model = Alternating(1001, 0x06);
  model.resize(5002, 0);
  model[5001] = 0x10;
  EXPECT_EQ(ReadAll(file), model);
  ExpectSound(file);
  // SetEndOfFile at 3000 shortens the same way, dropping the 0x10 at 5001.
  file.Seek(3000, SeekOrigin::Begin);
  ASSERT_TRUE(file.SetEndOfFile());
  model.resize(3000);
  EXPECT_EQ(ReadAll(file), model);
  ExpectSound(file);
}

TEST(DetectionFile, DeleteAndInsertRangeMoveTheTailInSamples) {
  ScratchDir dir;
  DetectionFile file;
  ASSERT_TRUE(file.Open(dir.File("d.det"), kOpenCreateReadWrite));
  Bytes model(200000, 0);
  // Every 97th sample is marked with a varying value, so the shifted tail can be compared byte for
  // byte.
  for (std::size_t i = 0; i < model.size(); i += 97)
    model[i] = static_cast<std::uint8_t>(1 + i % 200);
  WriteAt(file, 0, model);
  // Removes 70000 samples starting at 1000; everything after moves down by that many.
  ASSERT_TRUE(file.DeleteRange(1000, 70000));
  model.erase(model.begin() + 1000, model.begin() + 71000);
  EXPECT_EQ(ReadAll(file), model);
  // Opens 90000 samples at 500, so the length grows by exactly that amount.
  ASSERT_TRUE(file.InsertRange(500, 90000));
  EXPECT_EQ(file.GetLength(), static_cast<std::int64_t>(model.size()) + 90000);
  Bytes got = ReadAll(file);
  // The gap keeps whatever it held; the moved tail is exact.
  EXPECT_TRUE(std::equal(model.begin(), model.begin() + 500, got.begin()));
  EXPECT_TRUE(std::equal(model.begin() + 500, model.end(), got.begin() + 90500));
  ExpectSound(file);
}

// A plain byte array next to the file through thousands of random writes, overwrites (sparse, dense,
// long ones across blocks), truncations, moves and reopenings; after every step the whole array reads
// back equal and every on-disk invariant holds.
void RunReferenceModel(std::uint64_t seed, int steps, bool releaseHandle) {
  ScratchDir dir;
  const std::string path = dir.File("model.det");
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  // The same walk runs with and without SetReleaseHandle, and it is set again after every reopen.
  file.SetReleaseHandle(releaseHandle);
  Bytes model;
  testing::Random random(seed);
  Bytes buffer;
  for (int step = 0; step < steps; ++step) {
    const auto length = static_cast<std::int64_t>(model.size());
    // Shares of each step: 70% writes (always when the array is empty), 10% reads, 6% truncations,
    // 5% deletions, 4% insertions and 5% reopenings.
    const std::int64_t kind = random.Between(0, 99);
    if (kind < 70 || length == 0) {
      // Sizes from one sample to spans of several blocks; densities from sparse marks to one run per
      // two samples, the pattern that fills blocks fastest.
      const std::int64_t size =
          random.Between(0, 3) == 0 ? random.Between(2000, 30000) : random.Between(1, 600);
      // One write in ten starts exactly at the length, an append. The others start anywhere from 0
      // to the length.
      const std::int64_t at = random.Between(0, 9) == 0 ? length : random.Between(0, length);
      const std::int64_t density = random.Between(0, 2);
      buffer.assign(static_cast<std::size_t>(size), 0);
      std::uint8_t value = static_cast<std::uint8_t>(random.Between(1, 255));
      for (std::int64_t i = 0; i < size; ++i) {
        // Density 0 changes the value about once in 201 samples, giving long runs. Density 1 does
        // so about once in 6, among 0..3, giving short runs with zeros. Density 2 alternates a
        // mark and a zero.
        if (density == 0 && random.Between(0, 200) == 0)
          value = static_cast<std::uint8_t>(random.Between(0, 255));
        if (density == 1 && random.Between(0, 5) == 0)
          value = static_cast<std::uint8_t>(random.Between(0, 3));
        if (density == 2) value = (i % 2) ? 0 : static_cast<std::uint8_t>(1 + random.Between(0, 1));
        buffer[static_cast<std::size_t>(i)] = value;
      }
      ASSERT_EQ(file.Seek(at, SeekOrigin::Begin), at);
      ASSERT_EQ(file.Write(buffer.data(), size), size) << "step " << step << ": " << file.LastError();
      // A write past the length grows the model to at + size before copying.
      if (static_cast<std::int64_t>(model.size()) < at + size)
        model.resize(static_cast<std::size_t>(at + size));
      std::copy(buffer.begin(), buffer.end(), model.begin() + at);
    } else if (kind < 80) {
      const std::int64_t at = random.Between(0, length);
      const std::int64_t n = random.Between(0, 5000);
      ASSERT_EQ(file.Seek(at, SeekOrigin::Begin), at);
      buffer.assign(static_cast<std::size_t>(n), 0xAA);
      // A read stops at the length, so it returns min(n, length - at) samples, and only those are
      // compared.
      const std::int64_t expected = std::min(n, length - at);
      ASSERT_EQ(file.Read(buffer.data(), n), expected);
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + expected, model.begin() + at))
          << "step " << step;
    } else if (kind < 86) {
      // Truncates somewhere in the upper half, keeping at least half the array.
      const std::int64_t at = random.Between(length / 2, length);
      ASSERT_EQ(file.Seek(at, SeekOrigin::Begin), at);
      ASSERT_TRUE(file.Truncate());
      model.resize(static_cast<std::size_t>(at));
    } else if (kind < 91) {
      // n may run past the end. The model's erase clips at the length, and the file must clip the
      // same way for the contents to stay equal.
      const std::int64_t at = random.Between(0, length - 1);
      const std::int64_t n = random.Between(0, 3000);
      ASSERT_TRUE(file.DeleteRange(at, n));
      model.erase(model.begin() + at, model.begin() + std::min(length, at + n));
    } else if (kind < 95) {
      // `at` may equal the length, which inserts at the end.
      const std::int64_t at = random.Between(0, length);
      const std::int64_t n = random.Between(1, 3000);
      ASSERT_TRUE(file.InsertRange(at, n));
      Bytes got(static_cast<std::size_t>(n));
      file.Seek(at, SeekOrigin::Begin);
      ASSERT_EQ(file.Read(got.data(), n), n);  // the gap holds what it held; the model takes it
      model.insert(model.begin() + at, got.begin(), got.end());
    } else {
      // A read-only reopen checks the contents as loaded from disk. The object is then opened
      // read-write without closing first, so the walk can go on writing.
      ASSERT_TRUE(file.Close());
      ASSERT_TRUE(file.Open(path, random.Between(0, 1) ? kOpenReadWrite : kOpenRead));
      file.SetReleaseHandle(releaseHandle);
      if (!file.Writable()) {
        ASSERT_EQ(ReadAll(file), model);
        ASSERT_TRUE(file.Open(path, kOpenReadWrite));
      }
    }
    // After every step, the length, the whole contents and each invariant must hold, and no run
    // may lie behind the length.
    ASSERT_EQ(file.GetLength(), static_cast<std::int64_t>(model.size())) << "step " << step;
    ASSERT_EQ(ReadAll(file), model) << "step " << step;
    const DetectionFileCheck check = file.CheckInvariants();
    ASSERT_TRUE(check.ok()) << "step " << step << ": " << ::testing::PrintToString(check.problems);
    ASSERT_EQ(check.runsPastLength, 0) << "step " << step;
  }
  // The walk must have gone through the rare paths, or it proves little about them.
  EXPECT_GT(file.Stats().splits, 0);
  EXPECT_GT(file.Stats().spreads, 0);
}

TEST(DetectionFile, MatchesAByteArrayThroughThousandsOfRandomEdits) {
  RunReferenceModel(20240601, 2500, false);
}

TEST(DetectionFile, MatchesAByteArrayWithReleasedHandles) {
  RunReferenceModel(77, 300, true);
}

// Files of more than 128 blocks: edits near the start move every later block, and their entries,
// across the group boundary.
TEST(DetectionFile, SplitsMoveBlocksAndEntriesAcrossIndexTables) {
  ScratchDir dir;
  const std::string path = dir.File("groups.det");
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  // 127 blocks of 1536 runs, one every fourth sample, and a few more.
  Bytes model(127 * 6144 + 2001, 0);
  for (std::size_t i = 0; i < model.size(); i += 4)
    model[i] = 0x02;
  WriteAt(file, 0, model);
  // 127 blocks of 1536 runs span 127 × 6144 samples. The 2001 more add 501 marks in block 128,
  // filling the first table's 128 entries.
  ASSERT_EQ(file.BlockCount(), 128);
  testing::Random random(5);
  for (int step = 0; step < 12; ++step) {
    // Every sample its own run: four times the density, so the blocks of the region overflow.
    const std::int64_t at = random.Between(0, 16000);
    Bytes odd(static_cast<std::size_t>(random.Between(1000, 7000)));
    for (std::size_t i = 0; i < odd.size(); ++i)
      odd[i] = i % 2 ? 0x02 : 0x08;
    odd.push_back(0);
    WriteAt(file, at, odd);
    std::copy(odd.begin(), odd.end(), model.begin() + at);
    ASSERT_EQ(ReadAll(file), model) << "step " << step;
    const DetectionFileCheck check = file.CheckInvariants();
    ASSERT_TRUE(check.ok()) << "step " << step << ": " << ::testing::PrintToString(check.problems);
  }
  // More than 129 blocks means splits pushed blocks past the 128 entries one table holds.
  EXPECT_GT(file.BlockCount(), 129);
  EXPECT_GT(file.Stats().splits, 0);
  ASSERT_TRUE(file.Close());
  // A second object opened read-only must see the same array from disk.
  DetectionFile again;
  ASSERT_TRUE(again.Open(path, kOpenRead));
  EXPECT_EQ(ReadAll(again), model);
}

TEST(DetectionFile, ARandomLookupCostsAtMostOneTableAndOneBlockRead) {
  ScratchDir dir;
  const std::string path = dir.File("lookup.det");
  const Bytes model = Alternating(300 * 3072 - 1, 0x40);  // 300 blocks of 1536 runs in three groups
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
    WriteAt(file, 0, model);
    ASSERT_EQ(file.BlockCount(), 300);
  }
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenRead));
  testing::Random random(9);
  for (int i = 0; i < 500; ++i) {
    const std::int64_t at = random.Between(0, static_cast<std::int64_t>(model.size()) - 1);
    const DetectionFileStats before = file.Stats();
    std::uint8_t byte = 0xEE;
    file.Seek(at, SeekOrigin::Begin);
    ASSERT_EQ(file.Read(&byte, 1), 1);
    ASSERT_EQ(byte, model[static_cast<std::size_t>(at)]);
    // Reading one sample may load at most one index table and one block, whatever group the sample
    // lies in.
    EXPECT_LE(file.Stats().tableReads - before.tableReads, 1);
    EXPECT_LE(file.Stats().blockReads - before.blockReads, 1);
  }
}

// --- Damaged files --------------------------------------------------------------------------------

TEST(DetectionFile, AnyByteOfTheMagicDifferingIsRefused) {
  ScratchDir dir;
  const std::string path = dir.File("magic.det");
  // XOR with 0x20 flips the case of each of the seven magic letters in turn. Each variant must be
  // refused with one error and the file left as written.
  for (std::size_t i = 0; i < 7; ++i) {
    Bytes bytes = Header(0, 0);
    bytes[i] ^= 0x20;
    testing::WriteBytes(path, bytes);
    ScriptedUserInterface ui;
    DetectionFile file(&ui);
    EXPECT_FALSE(file.Open(path, kOpenReadWrite)) << i;
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0],
              "Couldn't read the header of the file " + path + ": the file does not begin with \"VELTDET\".");
    EXPECT_EQ(ReadBytes(path), bytes);
  }
}

TEST(DetectionFile, HeaderAndIndexDamageIsRefusedAtOpen) {
  const Bytes block0 = Block(0, 10, {{5, 5, 2}});
  const Bytes block1 = Block(20, 21, {{20, 1, 2}});
  const Bytes header = Header(0, 0);
  struct Case {
    const char* what;
    Bytes image;
  };
  // Examples: 40 bytes is short of a 64-byte header; 0x80000000 is above the largest int32 sample;
  // a table count of 2 disagrees with the header's 1; 200 is more than one table's 128 entries.
  const Case cases[] = {
      {"shorter than a header", Bytes(header.begin(), header.begin() + 40)},
      {"capacity other than 3072", Concat({Header(10, 1, 3000), Table(1, {0}), block0})},
      {"negative length", Concat({Header(-1, 1), Table(1, {0}), block0})},
      {"negative block count", Header(0, -1)},
      {"blocks past the end of the file", Concat({Header(10, 2), Table(2, {0, 20}), block0})},
      {"table count disagreeing", Concat({Header(10, 1), Table(2, {0, 20}), block0})},
      {"entries out of order", Concat({Header(30, 3), Table(3, {0, 30, 20}), block0, block1, block1})},
      {"an entry beyond the largest sample",
       Concat({Header(30, 2), Table(2, {0, 0x80000000u}), block0, block1})},
      {"block 0 not at sample 0", Concat({Header(10, 1), Table(1, {3}), Block(3, 10, {{5, 5, 2}})})},
      {"table count beyond 128", Concat({Header(10, 1), Table(200, {0}), block0})},
  };
  ScratchDir dir;
  const std::string path = dir.File("bad.det");
  for (const Case& c : cases) {
    testing::WriteBytes(path, c.image);
    ScriptedUserInterface ui;
    DetectionFile file(&ui);
    EXPECT_FALSE(file.Open(path, kOpenReadWrite)) << c.what;
    ASSERT_FALSE(ui.errors.empty()) << c.what;
    EXPECT_FALSE(file.Damage().empty()) << c.what;
    // Header and index are checked at open, so each image is refused before any sample is read.
    // The message ends with Damage(), the description of what was wrong.
    EXPECT_EQ(ui.errors.back(), "Couldn't read the header of the file " + path + ": " + file.Damage() + ".")
        << c.what;
    EXPECT_EQ(ReadBytes(path), c.image) << c.what;
  }
}

TEST(DetectionFile, ADamagedBlockIsRefusedWhenMetAndNeverWrittenOver) {
  struct Case {
    const char* what;
    Bytes block0;
  };
  // 3073 runs at the even samples, one over the capacity. The Block image is cut at 18480 bytes,
  // so only the count field shows the excess.
  std::vector<RunImage> full(3073, RunImage{0, 1, 1});
  for (std::int32_t i = 0; i < 3073; ++i)
    full[static_cast<std::size_t>(i)].start = 2 * i;
  // Each block 0 breaks one rule. For example, endSample 9 while the run at 5 of length 5 ends at
  // 10, or a run covering 5..24 past block 1's first sample 20.
  const Case cases[] = {
      {"run count above 3072", Block(0, 6146, full)},
      {"negative run count", Block(0, 10, {{5, 5, 2}}, -4)},
      {"runs out of order", Block(0, 10, {{5, 5, 2}, {1, 2, 2}})},
      {"runs overlapping", Block(0, 10, {{1, 5, 2}, {5, 5, 2}})},
      {"a run of length 0", Block(0, 10, {{1, 0, 2}, {5, 5, 2}})},
      {"a run reaching into the next block", Block(0, 25, {{5, 20, 2}})},
      {"endSample not the end of the last run", Block(0, 9, {{5, 5, 2}})},
      {"firstSample not the index entry", Block(1, 10, {{5, 5, 2}})},
  };
  ScratchDir dir;
  const std::string path = dir.File("block.det");
  for (const Case& c : cases) {
    const Bytes image = Concat({Header(40, 2), Table(2, {0, 20}), c.block0, Block(20, 21, {{20, 1, 2}})});
    testing::WriteBytes(path, image);
    ScriptedUserInterface ui;
    DetectionFile file(&ui);
    // Blocks are checked only when reached, so the open succeeds.
    ASSERT_TRUE(file.Open(path, kOpenReadWrite)) << c.what;
    // Block 1 reads fine; block 0 is refused.
    Bytes buffer(40, 0xEE);
    file.Seek(20, SeekOrigin::Begin);
    // Samples 20..24 lie in the sound block 1 and read normally.
    EXPECT_EQ(file.Read(buffer.data(), 5), 5) << c.what;
    file.Seek(0, SeekOrigin::Begin);
    // Reading from 0 reaches block 0 and fails with -1 and a single read error.
    EXPECT_EQ(file.Read(buffer.data(), 40), -1) << c.what;
    ASSERT_EQ(ui.errors.size(), 1u) << c.what;
    EXPECT_EQ(ui.errors[0], "Error occured while reading the file " + path + ".") << c.what;
    EXPECT_FALSE(file.CheckInvariants().ok()) << c.what;
    // Nothing is written once the file has failed.
    file.Seek(0, SeekOrigin::Begin);
    // After that failure, Write returns -1, Truncate returns false, and the bytes on disk stay
    // identical to the image.
    EXPECT_EQ(file.Write(buffer.data(), 3), -1) << c.what;
    EXPECT_FALSE(file.Truncate()) << c.what;
    file.Close();
    EXPECT_EQ(ReadBytes(path), image) << c.what;
  }
}

TEST(DetectionFile, AWriteThatMeetsADamagedBlockStopsBeforeChangingIt) {
  ScratchDir dir;
  const std::string path = dir.File("w.det");
  const Bytes image = Concat(
      {Header(40, 2), Table(2, {0, 20}), Block(0, 10, {{5, 5, 2}, {1, 2, 2}}), Block(20, 21, {{20, 1, 2}})});
  testing::WriteBytes(path, image);
  ScriptedUserInterface ui;
  DetectionFile file(&ui);
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  const Bytes bytes(30, 4);
  // The write from sample 0 would begin in block 0, whose runs are out of order. It fails with the
  // read error, and the image stays byte for byte.
  EXPECT_EQ(file.Write(bytes.data(), 30), -1);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Error occured while reading the file " + path + "."});
  file.Close();
  EXPECT_EQ(ReadBytes(path), image);
}

// A writer that truncates by writing zeros leaves runs of 0 behind the length; they read as nothing
// and an append replaces them instead of landing after them.
TEST(DetectionFile, RunsLeftBehindTheLengthAreReplacedByLaterWrites) {
  ScratchDir dir;
  const std::string path = dir.File("legacy.det");
  // The header says 100 samples, yet block 0 holds a zero run at 200 and block 1 zero runs at 300
  // and 400.
  testing::WriteBytes(path,
                      Concat({Header(100, 2), Table(2, {0, 300}), Block(0, 201, {{10, 5, 3}, {200, 1, 0}}),
                              Block(300, 401, {{300, 1, 0}, {400, 1, 0}})}));
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  Bytes model(100, 0);
  std::fill(model.begin() + 10, model.begin() + 15, 3);
  // Only samples 10..14 show, with value 3; the runs behind 100 read as nothing.
  EXPECT_EQ(ReadAll(file), model);
  const Bytes more = Alternating(500, 0x10);
  // Appending 500 samples at 100 passes 200, 300 and 400. The result must equal the model, with no
  // old zero run in the way.
  WriteAt(file, 100, more);
  model.insert(model.end(), more.begin(), more.end());
  EXPECT_EQ(ReadAll(file), model);
  const DetectionFileCheck check = file.CheckInvariants();
  EXPECT_TRUE(check.ok()) << ::testing::PrintToString(check.problems);
}

// --- Failures of the disk ---------------------------------------------------------------------------

TEST(DetectionFile, AFullDiskStopsTheWriteWithTheMessageAndLeavesAFileThatOpens) {
  ScratchDir dir;
  const std::string path = dir.File("full.det");
  ScriptedUserInterface ui;
  DetectionFile file(&ui);
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  // 10000 runs at 1536 per block fill six blocks and part of a seventh.
  const Bytes bytes = Alternating(20000, 0x02);  // needs seven blocks
  std::int64_t put = 0;
  {
    // The limit allows the header, one table and three blocks, so the write stops partway.
    FileSizeLimit limit(578 + 3 * 18480);  // room for three
    put = file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  // put counts the samples stored before the failure: some, but not all.
  EXPECT_GT(put, 0);
  EXPECT_LT(put, 20000);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Error occured while writing the file " + path + ". Disk full.");
  // Once the disk has failed, the object refuses later writes.
  EXPECT_EQ(file.Write(bytes.data(), 1), -1);
  file.Close();

  DetectionFile again;
  ASSERT_TRUE(again.Open(path, kOpenReadWrite));
  // Reopened, the length is exactly put and the samples are a prefix of what was written. The
  // header on disk agrees with the blocks that reached it.
  EXPECT_EQ(again.GetLength(), put);
  const Bytes got = ReadAll(again);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
  ExpectSound(again);
}

TEST(DetectionFile, AFullDiskDuringASplitLeavesTheFileAsItWas) {
  ScratchDir dir;
  const std::string path = dir.File("split-full.det");
  ScriptedUserInterface ui;
  DetectionFile file(&ui);
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  // 1001 marks at the even samples up to 2000, plus the stored last zero at 4999: 1002 runs in one
  // block.
  Bytes model = Alternating(2001, 0x02);
  model.resize(5000, 0);
  WriteAt(file, 0, model);  // one block of 1002 runs
  ASSERT_EQ(file.BlockCount(), 1);
  const Bytes before = ReadBytes(path);
  // Every sample of 0..3999 becomes its own run. 4000 runs exceed one block, so the write needs a
  // split and a new block.
  Bytes both(4000);
  for (std::size_t i = 0; i < both.size(); ++i)
    both[i] = i % 2 ? 0x08 : 0x02;
  {
    // The limit is the file's current size, so the split cannot grow the file.
    FileSizeLimit limit(static_cast<std::int64_t>(before.size()));
    file.Seek(0, SeekOrigin::Begin);
    // Unlike the plain full disk, this write returns -1 and leaves the disk bytes as they were.
    EXPECT_EQ(file.Write(both.data(), static_cast<std::int64_t>(both.size())), -1);
  }
  EXPECT_EQ(ui.errors,
            std::vector<std::string>{"Error occured while writing the file " + path + ". Disk full."});
  file.Close();
  EXPECT_EQ(ReadBytes(path), before);
  DetectionFile again;
  ASSERT_TRUE(again.Open(path, kOpenRead));
  EXPECT_EQ(ReadAll(again), model);
}

// --- Names and helpers --------------------------------------------------------------------------------

TEST(DetectionFile, NameIsTheSoundfilesWithTheExtensionInItsCase) {
  // The extension is replaced by det in the old one's case. An all-upper extension, WAV2 included,
  // gives DET; mixed case as in Wav, or no extension, gives det. Dots in folder names do not
  // count, and the empty extension of take. is replaced too.
  const std::pair<const char*, const char*> cases[] = {
      {"ZUDOR.WAV", "ZUDOR.DET"},     {"/rec/take.wav", "/rec/take.det"}, {"take", "take.det"},
      {"a.v2/take", "a.v2/take.det"}, {"Take.Wav", "Take.det"},           {"TAKE.WAV2", "TAKE.DET"},
      {"take.", "take.det"},          {"x.tar.wav", "x.tar.det"},
  };
  for (const auto& [sound, detection] : cases)
    EXPECT_EQ(DetectionFileName(sound), detection) << sound;
}

TEST(DetectionFile, MakeZeroCreatesOrLengthensInPiecesOf32768) {
  ScratchDir dir;
  const std::string path = dir.File("zero.det");
  // With -1 as the third argument, the call builds a new file of 100000 zero samples.
  ASSERT_TRUE(MakeZeroDetectionFile(path, 100000, -1));
  // One stored zero at the end of each piece.
  EXPECT_EQ(ReadBytes(path),
            Concat({Header(100000, 1), Table(1, {0}),
                    Block(0, 100000, {{32767, 1, 0}, {65535, 1, 0}, {98303, 1, 0}, {99999, 1, 0}})}));
  // A short file with marks is lengthened from its old length; the marks stay.
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
    WriteAt(file, 0, Bytes{0, 7, 7, 0, 1});
  }
  // Given 5, the marked file's length, the 70000 zeros go after sample 4, for a length of 70005.
  ASSERT_TRUE(MakeZeroDetectionFile(path, 70000, 5));
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenRead));
  Bytes model(70005, 0);
  model[1] = model[2] = 7;
  model[4] = 1;
  EXPECT_EQ(ReadAll(file), model);
  ExpectSound(file);

  ScriptedUserInterface ui;
  // A path inside a missing folder fails with a single error.
  EXPECT_FALSE(MakeZeroDetectionFile(dir.File("no/such/folder.det"), 10, -1, &ui));
  EXPECT_EQ(ui.errors.size(), 1u);
}

TEST(DetectionFile, MakeZeroStopsAtTheFirstFailedWrite) {
  ScratchDir dir;
  const std::string path = dir.File("stop.det");
  ScriptedUserInterface ui;
  {
    // 1000 bytes is less than header, table and one block (578 + 18480), so the first piece fails.
    FileSizeLimit limit(1000);
    EXPECT_FALSE(MakeZeroDetectionFile(path, 1000000, -1, &ui));
  }
  EXPECT_EQ(ui.errors,
            std::vector<std::string>{"Error occured while writing the file " + path + ". Disk full."});
  DetectionFile file;
  // The file still opens, with length 0; the failed piece is not counted in the header.
  ASSERT_TRUE(file.Open(path, kOpenRead));
  EXPECT_EQ(file.GetLength(), 0);
}

TEST(DetectionFile, TemporaryRecreateAndMissingFiles) {
  ScratchDir dir;
  TemporaryFolder folder(dir.path());
  DetectionFile file;
  // The temporary file is created in the folder with the .det extension.
  ASSERT_TRUE(file.OpenTemporary(folder));
  EXPECT_EQ(file.GetPath().substr(file.GetPath().size() - 4), ".det");
  WriteAt(file, 0, Bytes(50, 9));
  // Recreate empties the file back to its 64-byte header.
  ASSERT_TRUE(file.Recreate());
  EXPECT_EQ(file.GetLength(), 0);
  EXPECT_EQ(testing::FileSize(file.GetPath()), 64);
  EXPECT_TRUE(file.Delete());

  // Opening a missing file for read/write does not leave an empty file behind.
  ScriptedUserInterface ui;
  DetectionFile missing(&ui);
  // The open fails with the does-not-exist message and creates nothing.
  EXPECT_FALSE(missing.Open(dir.File("missing.det"), kOpenReadWrite));
  EXPECT_FALSE(testing::FileExists(dir.File("missing.det")));
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Couldn't read the header of the file " +
                                                dir.File("missing.det") + ": the file does not exist."});
}

}  // namespace
}  // namespace velt
