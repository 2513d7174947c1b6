// The detection file: eight flag bits for every sample frame of a soundfile, kept beside it as
// "<name>.det".
//
// Logically an array of bytes, one per sample frame, mostly zero. On disk only runs of equal bytes
// (start, length 1..255, value) are stored, 3072 to a block, 128 blocks to a group behind an index
// table, so hours of audio with thousands of marks stay small and any position is found without
// scanning. Units of Read, Write, Seek, GetPosition, GetLength, DeleteRange and InsertRange are sample
// frames (one byte each); Seek from the end counts back from the length.
//
// Memory: a DetectionFile takes its block and table caches and its scratch lists (about 250 KB) at
// construction; reads and writes allocate nothing, except that a new group (every 128 blocks) grows a
// small in-memory list of group starts. A lookup costs at most one index-table read and one block read.
// Every change reaches the disk before the call returns; nothing waits for Close.
// A damaged file is refused: header and index damage at Open ("Couldn't read the header of the
// file", its path and what is damaged), a damaged block when it is first met ("Error occured while reading
// the file %s."), after which the object refuses further work, so a damaged file is never written over. Not
// thread-safe: one owner at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/buffered_file.h"

namespace velt {

// One stored run: samples start .. start + length - 1 hold value.
struct DetectionRun {
  std::int32_t start = 0;
  std::uint8_t length = 0;
  std::uint8_t value = 0;

  std::int64_t End() const { return std::int64_t{start} + length; }
  bool operator==(const DetectionRun&) const = default;
};

// Counts of the file's own table and block transfers, for tests and benchmarks.
struct DetectionFileStats {
  std::int64_t tableReads = 0;
  std::int64_t blockReads = 0;
  std::int64_t tableWrites = 0;
  std::int64_t blockWrites = 0;
  std::int64_t splits = 0;   // new blocks inserted among the existing ones
  std::int64_t spreads = 0;  // runs of several blocks shared out evenly again
};

// What CheckInvariants found on disk.
struct DetectionFileCheck {
  std::vector<std::string> problems;  // empty when every invariant holds
  std::int64_t length = 0;
  std::int64_t blocks = 0;
  std::int64_t groups = 0;
  std::int64_t runs = 0;
  std::int64_t runsPastLength = 0;  // runs at or beyond the length (left by truncation elsewhere)
  bool ok() const { return problems.empty(); }
};

class DetectionFile : public BufferedFile {
 public:
  // The on-disk layout (all integers little-endian).
  static constexpr std::int64_t kHeaderSize = 64;
  static constexpr std::int64_t kTableSize = 514;  // u16 count + 128 x u32 first samples
  static constexpr int kBlocksPerGroup = 128;
  static constexpr std::int64_t kBlockHeaderSize = 48;
  static constexpr std::int64_t kRunSize = 6;
  static constexpr int kCapacity = 3072;  // runs per block
  static constexpr std::int64_t kBlockSize = kBlockHeaderSize + kRunSize * kCapacity;
  static constexpr std::int64_t kGroupSize = kTableSize + kBlocksPerGroup * kBlockSize;
  static constexpr std::uint8_t kVersion = 1;
  // Appends leave blocks half full so that later edits in the middle rarely split them.
  static constexpr int kAppendFill = 1536;
  static constexpr std::int64_t kMaxLength = 2147483647;

  static constexpr std::int64_t TableOffset(std::int64_t group) { return kHeaderSize + group * kGroupSize; }
  static constexpr std::int64_t BlockOffset(std::int64_t block) {
    return kHeaderSize + kTableSize + block * kBlockSize + (block / kBlocksPerGroup) * kTableSize;
  }

  explicit DetectionFile(UserInterface* ui = nullptr);
  ~DetectionFile() override;

  // With the create bit a fresh header (length 0, no blocks) is written; otherwise the header and
  // every index table are read and checked. The position is 0 afterwards.
  bool Open(const std::string& path, unsigned mode) override;
  // A fresh "velt<pid>_<n>.det" in the temporary folder, created for read/write.
  bool OpenTemporary(TemporaryFolder& folder) override;
  // Closes and opens the same path with create: an empty detection file.
  bool Recreate() override;

  // Count is cut to length - position; returns the samples delivered (0 at the end), or -1.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Samples written (fewer when a failure stopped the write part way), or -1. Writing past the
  // length lengthens the file.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Begin: samples; Current: position + samples; End: length - samples. Clamped to 0 .. length.
  std::int64_t Seek(std::int64_t samples, SeekOrigin origin) override;
  std::int64_t GetPosition() override;
  std::int64_t GetLength() override;
  // The samples from the position on are dropped and the length becomes the position. Blocks stay in
  // the file, emptied.
  bool Truncate();
  // The same as Truncate: the byte-level version would cut the file's blocks, not its samples, and
  // it is virtual so that no caller holding a BufferedFile& can reach that version.
  bool SetEndOfFile() override { return Truncate(); }
  // Removes count samples at `at`, moving the rest down, or makes room for count samples there
  // (the gap keeps whatever it held). Both move the tail through Read and Write in pieces.
  bool DeleteRange(std::int64_t at, std::int64_t count) override;
  bool InsertRange(std::int64_t at, std::int64_t count) override;

  std::int64_t BlockCount() const { return blockCount_; }
  const DetectionFileStats& Stats() const { return stats_; }
  // Why the last Open refused the file, in words for a log or `velt bits check`; empty otherwise.
  const std::string& Damage() const { return damage_; }
  // Reads every table and block from disk and checks the format's invariants: header fields and
  // counts, table counts and entries, each block's firstSample, endSample and runCount, runs sorted,
  // not overlapping, 1..255 long and inside their block's span, and blocks in sample order. Works on a
  // file that has failed, and reports nothing through the UserInterface.
  DetectionFileCheck CheckInvariants();

 private:
  struct Table {
    std::uint16_t count = 0;
    std::array<std::uint32_t, kBlocksPerGroup> entries{};
  };
  struct Block {
    std::int32_t first = 0;
    std::int32_t end = 0;
    std::int32_t count = 0;
    std::int32_t storedCount = 0;  // runs the disk copy holds; the ones above count are zeroed on store
    std::array<DetectionRun, kCapacity> runs;
  };
  enum class Spread { ByTerritory, Even };

  void ResetState();
  bool ReadAndCheckStructure();
  bool WriteHeader();
  std::int64_t GroupCount() const { return (blockCount_ + kBlocksPerGroup - 1) / kBlocksPerGroup; }
  std::int64_t ExpectedTableCount(std::int64_t group) const;
  bool ReadTable(std::int64_t group, Table& table);
  bool WriteTable(std::int64_t group, const Table& table);
  bool LoadTable(std::int64_t group);
  std::int64_t Entry(std::int64_t block);
  bool SetEntry(std::int64_t block, std::int64_t firstSample);
  std::int64_t Locate(std::int64_t sample);
  bool LoadBlock(std::int64_t block);
  bool StoreBlock(std::int64_t number, Block& block, std::int32_t dirtyFrom);
  bool CreateBlockAtEnd(std::int64_t firstSample);
  void InvalidateCaches();
  void DamagedBlock();

  std::int64_t WriteEncoded(const std::uint8_t* bytes, std::int64_t count, bool append);
  bool AppendRuns(std::span<const DetectionRun> runs, std::int64_t rangeEnd, std::int64_t& committed);
  bool ReplaceRange(std::int64_t from, std::int64_t to, std::span<const DetectionRun> runs);
  bool Distribute(std::int64_t first, std::int64_t last);
  bool WriteSlices(std::int64_t first, std::int64_t slots, Spread spread, std::int64_t territoryLast);
  bool ShiftBlocksUp(std::int64_t from, std::int64_t places);
  bool SettleLength(std::int64_t length);

  std::array<std::uint8_t, kHeaderSize> header_{};
  std::int64_t length_ = 0;
  std::int64_t blockCount_ = 0;
  std::int64_t samplePosition_ = 0;
  std::vector<std::uint32_t> groupFirst_;  // first sample of each group's first block

  std::unique_ptr<Table> table_;
  std::int64_t tableGroup_ = -1;
  std::unique_ptr<Block> block_;
  std::int64_t blockNumber_ = -1;
  std::int64_t blockLo_ = 0;  // the cached block covers [blockLo_, blockHi_)
  std::int64_t blockHi_ = 0;
  std::unique_ptr<Block> work_;
  std::unique_ptr<std::uint8_t[]> raw_;
  std::vector<DetectionRun> batch_;   // encoded runs of one piece of a write
  std::vector<DetectionRun> merged_;  // the runs of the blocks a write touches, rebuilt
  DetectionFileStats stats_;
  std::string damage_;
};

// The detection file of a soundfile: the same path with the extension "det" ("DET" when the
// soundfile's extension is upper case: "ZUDOR.WAV" -> "ZUDOR.DET").
std::string DetectionFileName(const std::string& soundfilePath);

// With from = -1 creates the file and writes count zero samples; otherwise opens it read/write, seeks
// to from and writes count zero samples there, lengthening a short file. Writes go in pieces of 32768
// and stop at the first failed one. True when all count samples were written and the file closed.
bool MakeZeroDetectionFile(const std::string& path, std::int64_t count, std::int64_t from,
                           UserInterface* ui = nullptr);

}  // namespace velt
