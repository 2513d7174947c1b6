/*
 * Keeps one byte per sample in a file as run-length runs: a 64-byte header, then groups that each
 * hold an index table of 128 first-sample entries followed by 128 fixed-size blocks of sorted
 * runs. Read starts from zeros and lays each block's runs over them. Write encodes the bytes with
 * EncodeRuns, overwrites the part inside the length through ReplaceRange and adds the rest through
 * AppendRuns. When a block overflows, Distribute spreads the runs over neighbouring blocks or
 * inserts new ones with ShiftBlocksUp. One table (tableGroup_) and one block (blockNumber_, with
 * its span blockLo_..blockHi_) are cached, and groupFirst_ mirrors each table's first entry, so
 * every change on disk must update or drop these caches. Writes store runs before the table
 * entries and header that count them, so a failure part way leaves a file that still opens.
 */
#include "core/detection_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "core/byte_io.h"
#include "core/temporary_folder.h"
#include "core/texts.h"

namespace velt {

namespace {

// The header begins with these seven characters, followed by one version byte at kVersionOffset.
constexpr std::string_view kMagic = "VELTDET";

// Header fields.
constexpr std::size_t kVersionOffset = 7;
constexpr std::int32_t kCapacity = DetectionFile::kCapacity;
constexpr std::int64_t kBlockSize = DetectionFile::kBlockSize;
constexpr std::int64_t kTableSize = DetectionFile::kTableSize;
constexpr std::int64_t kBlockHeaderSize = DetectionFile::kBlockHeaderSize;
constexpr int kPerGroup = DetectionFile::kBlocksPerGroup;

// A write is encoded and stored in pieces of at most this many runs, which bounds the scratch lists.
constexpr std::size_t kPieceRuns = 8192;
// The runs one piece of a write can leave in the blocks it touches: the kept part of the first and
// the last block, the piece itself, and the two halves of a run the piece cuts.
constexpr std::size_t kMergedCapacity = 2 * kCapacity + kPieceRuns + 2;
// When a write overflows the blocks it touches, new blocks are inserted so that each holds about this
// many runs, leaving room for later edits.
constexpr std::int64_t kSpreadTarget = 2304;
// The span of the last block reaches to the largest sample number.
constexpr std::int64_t kNoEnd = DetectionFile::kMaxLength;

// The layout these checks fix is the 64-byte header, then per group a 514-byte table (a 2-byte
// count and 4 bytes per entry) followed by its blocks of 18480 bytes each. A group is 514 + 128 *
// 18480 = 2365954 bytes, so block 128 starts 514 bytes after the second table begins.
static_assert(DetectionFile::kHeaderSize == 64);
static_assert(kTableSize == 2 + 4 * kPerGroup);
static_assert(kBlockSize == 18480);
static_assert(DetectionFile::kGroupSize == 2365954);
static_assert(DetectionFile::TableOffset(0) == 64);
static_assert(DetectionFile::BlockOffset(0) == 578);
static_assert(DetectionFile::BlockOffset(127) == 578 + 127 * 18480);
static_assert(DetectionFile::BlockOffset(128) == DetectionFile::TableOffset(1) + 514);
// The header is the seven magic bytes, the version byte, the length, block count and capacity as
// 32-bit values, and 44 unused bytes.
static_assert(kMagic.size() + 1 + 3 * 4 + 44 == DetectionFile::kHeaderSize);
// A block header is the first sample, end and count as 32-bit values (12 bytes) plus the 36 zero
// bytes StoreBlock writes after them.
static_assert(12 + 36 == kBlockHeaderSize);

// The first index at or after `from` whose byte is not zero (count when none).
std::int64_t SkipZeros(const std::uint8_t* bytes, std::int64_t from, std::int64_t count) {
  // Scans 32 bytes at a time as four 64-bit words, copied with memcpy so the input need not be
  // aligned. The byte loop finishes the tail and finds the exact non-zero byte inside the chunk
  // that stopped the fast loop.
  std::int64_t i = from;
  while (i + 32 <= count) {
    std::uint64_t w[4];
    std::memcpy(w, bytes + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) != 0) break;
    i += 32;
  }
  while (i < count && bytes[i] == 0)
    ++i;
  return i;
}

// Encodes bytes[from, count) as runs of sample base + index: equal non-zero bytes form one run, cut at
// 255; zeros make no run, except that the write's last byte is always stored, even when 0. Stops after
// `max` runs; returns the index where encoding stopped (count when it reached the end).
std::int64_t EncodeRuns(const std::uint8_t* bytes, std::int64_t from, std::int64_t count, std::int64_t base,
                        std::vector<DetectionRun>& out, std::size_t max) {
  // The caller's reused list is cleared so it holds only this piece.
  out.clear();
  std::int64_t i = from;
  while (i < count) {
    // The limit is checked only between runs, so the returned index always starts a run and the
    // next call continues the same encoding.
    if (out.size() == max) return i;
    if (bytes[i] == 0) {
      i = SkipZeros(bytes, i, count);
      // Zeros reach the end, so one run of length 1 and value 0 marks the write's final sample.
      // Example: bytes 0 0 5 5 5 0 at base 100 give {102, 3, 5} and {105, 1, 0}.
      if (i == count) {
        out.push_back({static_cast<std::int32_t>(base + count - 1), 1, 0});
        return count;
      }
    }
    const std::uint8_t value = bytes[i];
    // A run holds at most 255 samples because its length is one byte; 600 equal bytes become runs
    // of 255, 255 and 90.
    const std::int64_t limit = std::min(count, i + 255);
    std::int64_t j = i + 1;
    while (j < limit && bytes[j] == value)
      ++j;
    out.push_back({static_cast<std::int32_t>(base + i), static_cast<std::uint8_t>(j - i), value});
    i = j;
  }
  return count;
}

// Each run takes six bytes on disk: the start as a 32-bit value, then the length byte and the
// value byte.
void EncodeRun(ByteWriter& w, const DetectionRun& run) {
  w.i32(run.start);
  w.u8(run.length);
  w.u8(run.value);
}

}  // namespace

// The table, the cached block, the scratch block work_ and a raw buffer of one block's bytes are
// allocated once and reused by every call.
DetectionFile::DetectionFile(UserInterface* ui)
    : BufferedFile(ui),
      table_(std::make_unique<Table>()),
      block_(std::make_unique<Block>()),
      work_(std::make_unique<Block>()),
      raw_(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(kBlockSize))) {
  // The scratch lists are reserved to their largest size, so pieces of a write never grow them.
  batch_.reserve(kPieceRuns);
  merged_.reserve(kMergedCapacity);
  // ResetState gives header_ the magic and version, which a later WriteHeader keeps.
  ResetState();
}

DetectionFile::~DetectionFile() = default;

void DetectionFile::ResetState() {
  // Zeroing first leaves the header's unused bytes at 0.
  header_.fill(0);
  ByteWriter w(header_);
  w.literal(kMagic);
  w.u8(kVersion);
  length_ = 0;
  blockCount_ = 0;
  samplePosition_ = 0;
  groupFirst_.clear();
  damage_.clear();
  InvalidateCaches();
}

// A value of -1 marks no cached table or block, so the next LoadTable or LoadBlock reads from
// disk.
void DetectionFile::InvalidateCaches() {
  tableGroup_ = -1;
  blockNumber_ = -1;
}

void DetectionFile::DamagedBlock() {
  // Only the first failure is reported. The caches are dropped in every case, so the next access
  // reads the disk again.
  if (ok()) Fail(text::kErrorReading);
  InvalidateCaches();
}

// --- Opening --------------------------------------------------------------------------------------

bool DetectionFile::Open(const std::string& path, unsigned mode) {
  // State from a file opened earlier is discarded before the new one is read.
  ResetState();
  // This is checked before opening, since a read/write open may create the file.
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  if (!BufferedFile::Open(path, mode)) return false;
  // A created file starts with no blocks and length 0, and the header written here records that.
  if (mode & kOpenCreate) {
    if (WriteHeader()) return true;
    Close();
    return false;
  }
  if (ReadAndCheckStructure()) return true;
  // A missing file is reported as missing rather than as too short a header for the empty file the
  // open made.
  if (!existed) damage_ = "the file does not exist";
  SetOk(false);
  Report(fmt::format("{} {}: {}.", text::kCouldntReadHeader, path, damage_));
  Close();
  // A read/write open creates a missing file; a file that never was one is not left behind.
  if (!existed) ::unlink(path.c_str());
  return false;
}

bool DetectionFile::OpenTemporary(TemporaryFolder& folder) {
  return OpenFreshName(folder, "det", [this](const std::string& name) {
    // The exclusive create makes the chosen name start as an empty file with a fresh header.
    return Open(name, kOpenCreateReadWrite | kOpenExclusive);
  });
}

bool DetectionFile::Recreate() {
  // Path and mode are taken before Close, then the file is reopened with create added, so it
  // starts again with only a fresh header.
  const std::string path = GetPath();
  const unsigned mode = OpenMode();
  Close();
  return Open(path, mode | kOpenCreate);
}

bool DetectionFile::ReadAndCheckStructure() {
  // Validates the header and every index table before any state is kept; damage_ describes the
  // first problem found.
  const std::int64_t fileSize = GetLength64();
  if (fileSize < kHeaderSize) {
    damage_ = "the file is shorter than the 64-byte header";
    return false;
  }
  if (ReadAt(0, header_.data(), kHeaderSize) != kHeaderSize) {
    damage_ = "the header cannot be read";
    return false;
  }
  ByteReader r(header_);
  if (!r.Matches(kMagic)) {
    damage_ = "the file does not begin with \"VELTDET\"";
    return false;
  }
  // The version byte is skipped, not compared.
  r.Seek(kVersionOffset + 1);
  const std::int32_t length = r.i32();
  const std::int32_t blockCount = r.i32();
  const std::int32_t capacity = r.i32();
  if (capacity != kCapacity) {
    damage_ = fmt::format("the block capacity is {}, not {}", capacity, kCapacity);
    return false;
  }
  if (length < 0) {
    damage_ = fmt::format("the length is negative ({})", length);
    return false;
  }
  if (blockCount < 0) {
    damage_ = fmt::format("the block count is negative ({})", blockCount);
    return false;
  }
  // Example: 1 block needs BlockOffset(0) + 18480 = 19058 bytes, while 0 blocks need only the
  // header.
  const std::int64_t needed = blockCount == 0 ? kHeaderSize : BlockOffset(blockCount - 1) + kBlockSize;
  if (fileSize < needed) {
    damage_ = fmt::format("the header counts {} blocks, which need {} bytes, but the file has {}", blockCount,
                          needed, fileSize);
    return false;
  }
  // These are set before the table loop because ExpectedTableCount reads blockCount_.
  length_ = length;
  blockCount_ = blockCount;
  groupFirst_.reserve(static_cast<std::size_t>(GroupCount()));
  // previous carries across tables, so entries must never decrease over the whole file, and block
  // 0 must begin at sample 0.
  std::int64_t previous = 0;
  for (std::int64_t g = 0; g < GroupCount(); ++g) {
    if (!ReadTable(g, *table_) || table_->count != ExpectedTableCount(g)) {
      damage_ = fmt::format("index table {} is damaged or its count ({}) disagrees with the header", g,
                            table_->count);
      return false;
    }
    for (int k = 0; k < table_->count; ++k) {
      const std::int64_t entry = table_->entries[k];
      if (entry > kMaxLength || entry < previous || (g == 0 && k == 0 && entry != 0)) {
        damage_ = fmt::format("index entry {} of table {} ({}) is out of order", k, g, entry);
        return false;
      }
      previous = entry;
    }
    // Each group's first entry is kept in memory so Locate can pick a group without reading
    // tables.
    groupFirst_.push_back(table_->entries[0]);
  }
  // table_ now holds the last table read, so it is marked as the cached one.
  tableGroup_ = GroupCount() - 1;
  return true;
}

bool DetectionFile::WriteHeader() {
  // Magic, length, block count and capacity are rewritten into the kept header bytes, and all 64
  // bytes go out at offset 0; length and count are narrowed to 32 bits.
  ByteWriter w(header_);
  w.literal(kMagic);
  w.Seek(kVersionOffset + 1);  // the version byte stays as read
  w.i32(static_cast<std::int32_t>(length_));
  w.i32(static_cast<std::int32_t>(blockCount_));
  w.i32(kCapacity);
  return WriteAt(0, header_.data(), kHeaderSize) == kHeaderSize;
}

// After a write failed part way, the header is brought to the length that did reach the disk, so the
// file opens again with everything before that point.
bool DetectionFile::SettleLength(std::int64_t length) {
  // Nothing is written when the header already holds this length.
  if (length == length_) return true;
  length_ = length;
  const bool wasOk = ok();
  const bool wasReporting = SetReportFileErrors(false);  // the failure itself was reported
  // ok is forced true only for this header write and then restored, so the earlier failure stays
  // recorded.
  SetOk(true);
  const bool written = WriteHeader();
  SetOk(wasOk);
  SetReportFileErrors(wasReporting);
  return written;
}

// --- Index tables ---------------------------------------------------------------------------------

std::int64_t DetectionFile::ExpectedTableCount(std::int64_t group) const {
  // Example: with 300 blocks, group 0 counts 128, group 2 counts 44 and group 3 counts 0.
  return std::clamp<std::int64_t>(blockCount_ - group * kPerGroup, 0, kPerGroup);
}

// All 128 entries are decoded whatever the count. A count above 128 rejects the table, and only
// the first count entries must be non-decreasing.
bool DetectionFile::ReadTable(std::int64_t group, Table& table) {
  std::array<std::uint8_t, kTableSize> bytes;
  if (ReadAt(TableOffset(group), bytes.data(), kTableSize) != kTableSize) return false;
  ++stats_.tableReads;
  ByteReader r(bytes);
  table.count = r.u16();
  for (auto& entry : table.entries)
    entry = r.u32();
  if (table.count > kPerGroup) return false;
  for (int k = 1; k < table.count; ++k) {
    if (table.entries[k] < table.entries[k - 1]) return false;
  }
  return true;
}

// The whole table is rewritten, including entries past its count.
bool DetectionFile::WriteTable(std::int64_t group, const Table& table) {
  std::array<std::uint8_t, kTableSize> bytes;
  ByteWriter w(bytes);
  w.u16(table.count);
  for (const auto entry : table.entries)
    w.u32(entry);
  ++stats_.tableWrites;
  return WriteAt(TableOffset(group), bytes.data(), kTableSize) == kTableSize;
}

bool DetectionFile::LoadTable(std::int64_t group) {
  if (group == tableGroup_) return true;
  tableGroup_ = -1;
  // Besides being readable, the table must count the blocks the header implies and agree with the
  // remembered first entry of its group; any mismatch fails the file.
  if (group < 0 || group >= static_cast<std::int64_t>(groupFirst_.size()) || !ReadTable(group, *table_) ||
      table_->count != ExpectedTableCount(group) ||
      (table_->count > 0 && table_->entries[0] != groupFirst_[static_cast<std::size_t>(group)])) {
    DamagedBlock();
    return false;
  }
  tableGroup_ = group;
  return true;
}

// Returns a block's first sample, or -1 when its table cannot be loaded.
std::int64_t DetectionFile::Entry(std::int64_t block) {
  // A group's first entry is known without its table, so walking blocks in order never goes back
  // to a table it left (which may then be half rewritten).
  const std::int64_t group = block / kPerGroup;
  if (block % kPerGroup == 0 && group < static_cast<std::int64_t>(groupFirst_.size())) {
    return groupFirst_[static_cast<std::size_t>(group)];
  }
  if (!LoadTable(group)) return -1;
  return table_->entries[block % kPerGroup];
}

bool DetectionFile::SetEntry(std::int64_t block, std::int64_t firstSample) {
  const std::int64_t group = block / kPerGroup;
  const int k = static_cast<int>(block % kPerGroup);
  if (!LoadTable(group)) return false;
  const auto value = static_cast<std::uint32_t>(firstSample);
  // An unchanged entry costs no write.
  if (table_->entries[k] == value) return true;
  table_->entries[k] = value;
  if (k == 0) groupFirst_[static_cast<std::size_t>(group)] = value;
  // The cached block's span moves with the entries: its own entry is blockLo_, and the next
  // block's entry is its blockHi_.
  if (block == blockNumber_) blockLo_ = firstSample;
  if (block == blockNumber_ + 1) blockHi_ = firstSample;
  return WriteTable(group, *table_);
}

// The last block whose first sample is not beyond the sample; -1 when the lookup failed.
std::int64_t DetectionFile::Locate(std::int64_t sample) {
  // The cached block answers without a search when the sample lies in its span.
  if (blockNumber_ >= 0 && sample >= blockLo_ && sample < blockHi_) return blockNumber_;
  // upper_bound finds the first group whose first sample is beyond the sample, and the group
  // before it holds the sample. Example: groupFirst_ {0, 5000, 9000} and sample 6000 give group 1.
  // A sample below every first entry falls back to group 0.
  const auto groupAfter = std::upper_bound(groupFirst_.begin(), groupFirst_.end(), sample,
                                           [](std::int64_t s, std::uint32_t first) { return s < first; });
  const std::int64_t group = std::max<std::int64_t>(0, groupAfter - groupFirst_.begin() - 1);
  if (!LoadTable(group)) return -1;
  const auto* begin = table_->entries.data();
  // The same search inside the table picks the last of several blocks that share one first sample.
  const auto* after = std::upper_bound(begin, begin + table_->count, sample,
                                       [](std::int64_t s, std::uint32_t first) { return s < first; });
  return group * kPerGroup + std::max<std::int64_t>(0, after - begin - 1);
}

// --- Blocks ---------------------------------------------------------------------------------------

bool DetectionFile::LoadBlock(std::int64_t number) {
  if (number == blockNumber_) return true;
  blockNumber_ = -1;
  if (number < 0 || number >= blockCount_) {
    DamagedBlock();
    return false;
  }
  const std::int64_t group = number / kPerGroup;
  const int k = static_cast<int>(number % kPerGroup);
  if (!LoadTable(group)) return false;
  const std::int64_t lo = table_->entries[k];
  // A block's span is [its entry, the next block's entry). The next entry comes from the same
  // table or is the next group's first entry, and the last block's span reaches to kNoEnd.
  std::int64_t hi = kNoEnd;
  if (k + 1 < table_->count) {
    hi = table_->entries[k + 1];
  } else if (group + 1 < static_cast<std::int64_t>(groupFirst_.size())) {
    hi = groupFirst_[static_cast<std::size_t>(group + 1)];
  }
  // raw_ receives the disk bytes, and the header and runs are then parsed from it.
  if (ReadAt(BlockOffset(number), raw_.get(), kBlockSize) != kBlockSize) {
    DamagedBlock();
    return false;
  }
  ++stats_.blockReads;
  Block& b = *block_;
  ByteReader r(std::span<const std::uint8_t>(raw_.get(), static_cast<std::size_t>(kBlockSize)));
  b.first = r.i32();
  b.end = r.i32();
  b.count = r.i32();
  // The block is accepted only if its first sample matches the table, its count is within
  // capacity, its runs are non-empty, sorted without overlap and inside the span, and a non-empty
  // block's end equals its last run's end.
  bool sound = b.first == lo && b.count >= 0 && b.count <= kCapacity;
  r.Seek(kBlockHeaderSize);
  std::int64_t previousEnd = lo;
  for (std::int32_t i = 0; sound && i < b.count; ++i) {
    DetectionRun& run = b.runs[static_cast<std::size_t>(i)];
    run.start = r.i32();
    run.length = r.u8();
    run.value = r.u8();
    sound = run.length > 0 && run.start >= previousEnd && run.End() <= hi;
    previousEnd = run.End();
  }
  if (sound && b.count > 0 && b.end != previousEnd) sound = false;
  if (!sound) {
    DamagedBlock();
    return false;
  }
  // storedCount records how many runs the disk copy holds, so StoreBlock can zero them beyond a
  // smaller count later.
  b.storedCount = b.count;
  blockNumber_ = number;
  blockLo_ = lo;
  blockHi_ = hi;
  return true;
}

// Writes the block's header and its runs from dirtyFrom on; runs the disk copy holds beyond the new
// count are zeroed, so a stored block never carries stale runs.
bool DetectionFile::StoreBlock(std::int64_t number, Block& block, std::int32_t dirtyFrom) {
  // top covers both the new runs and any longer old list, so shrinking rewrites the vacated slots
  // as zeros. Example: storedCount 10, count 7 and dirtyFrom 5 write runs 5 and 6 and then three
  // zeroed runs.
  const std::int32_t top = std::max(block.count, block.storedCount);
  dirtyFrom = std::min(dirtyFrom, top);
  std::uint8_t* raw = raw_.get();
  // raw_ is reused as the staging buffer. Only its bytes from runsFrom on and the header are
  // rebuilt here, and only those reach the disk unless dirtyFrom is 0.
  const std::int64_t runsFrom = kBlockHeaderSize + kRunSize * dirtyFrom;
  const std::int64_t runsTo = kBlockHeaderSize + kRunSize * top;
  {
    ByteWriter w(std::span<std::uint8_t>(raw + runsFrom, static_cast<std::size_t>(runsTo - runsFrom)));
    for (std::int32_t i = dirtyFrom; i < block.count; ++i)
      EncodeRun(w, block.runs[static_cast<std::size_t>(i)]);
    w.zeros(static_cast<std::size_t>(kRunSize * (top - std::max(dirtyFrom, block.count))));
  }
  {
    ByteWriter w(std::span<std::uint8_t>(raw, static_cast<std::size_t>(kBlockHeaderSize)));
    w.i32(block.first);
    w.i32(block.end);
    w.i32(block.count);
    // The 36 bytes after the three fields are always written as zeros.
    w.zeros(36);
  }
  ++stats_.blockWrites;
  const std::int64_t at = BlockOffset(number);
  // Runs before the header that counts them.
  if (dirtyFrom == 0) {
    // From slot 0 the header and runs are contiguous in raw_, so they go out in one write.
    if (WriteAt(at, raw, runsTo) != runsTo) return false;
  } else {
    if (runsTo > runsFrom && WriteAt(at + runsFrom, raw + runsFrom, runsTo - runsFrom) != runsTo - runsFrom) {
      return false;
    }
    if (WriteAt(at, raw, kBlockHeaderSize) != kBlockHeaderSize) return false;
  }
  block.storedCount = block.count;
  return true;
}

// Appends an empty block that covers samples from firstSample on and makes it the cached block. The
// file grows first (a new group's table, then the block), and only then do the table and the header
// count it, so a full disk leaves the file as it was.
bool DetectionFile::CreateBlockAtEnd(std::int64_t firstSample) {
  const std::int64_t number = blockCount_;
  const std::int64_t group = number / kPerGroup;
  const int k = static_cast<int>(number % kPerGroup);
  blockNumber_ = -1;
  // A block that starts a group needs its table first. table_ is reset to an empty table and stays
  // uncached until the block is written.
  if (k == 0) {
    tableGroup_ = -1;
    *table_ = Table{};
    if (!WriteTable(group, *table_)) return false;
  }
  Block& b = *block_;
  b.first = static_cast<std::int32_t>(firstSample);
  b.end = b.first;
  b.count = 0;
  // Claiming a full disk copy makes StoreBlock zero every run slot up to capacity, so the new
  // block's whole run area is written.
  b.storedCount = kCapacity;
  if (!StoreBlock(number, b, 0)) return false;
  if (k == 0) {
    tableGroup_ = group;
  } else if (!LoadTable(group)) {
    return false;
  }
  // The table and then the header count the new block only after its bytes are on disk.
  table_->count = static_cast<std::uint16_t>(k + 1);
  table_->entries[k] = static_cast<std::uint32_t>(firstSample);
  if (!WriteTable(group, *table_)) return false;
  if (k == 0) groupFirst_.push_back(static_cast<std::uint32_t>(firstSample));
  blockCount_ = number + 1;
  if (!WriteHeader()) return false;
  blockNumber_ = number;
  blockLo_ = firstSample;
  // The new block is the last one, so its span has no end.
  blockHi_ = kNoEnd;
  return true;
}

// --- Reading --------------------------------------------------------------------------------------

std::int64_t DetectionFile::Read(void* buffer, std::int64_t count) {
  if (!ok() || !IsOpen()) return -1;
  // The request is cut at the length; reading at or past it returns 0.
  const std::int64_t n = std::min(count, length_ - samplePosition_);
  if (n <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Samples that no run covers read as 0, so the buffer is cleared and only non-zero runs are
  // copied in.
  std::memset(out, 0, static_cast<std::size_t>(n));
  const std::int64_t from = samplePosition_;
  const std::int64_t to = from + n;
  std::int64_t at = from;
  while (blockCount_ > 0 && at < to) {
    const std::int64_t number = Locate(at);
    // A failed lookup stops the read, and the samples before at are already filled and delivered.
    if (number < 0 || !LoadBlock(number)) break;
    const Block& b = *block_;
    // Each step covers at most the rest of one block's span, then moves on to the block holding
    // the next sample.
    const std::int64_t segmentEnd = std::min(to, blockHi_);
    const auto* runs = b.runs.data();
    // This is the first run ending after at; runs before it lie wholly before the read.
    const auto* run =
        std::partition_point(runs, runs + b.count, [at](const DetectionRun& r) { return r.End() <= at; });
    for (; run != runs + b.count && run->start < segmentEnd; ++run) {
      if (run->value == 0) continue;
      const std::int64_t s = std::max<std::int64_t>(run->start, at);
      const std::int64_t e = std::min(run->End(), segmentEnd);
      std::memset(out + (s - from), run->value, static_cast<std::size_t>(e - s));
    }
    at = segmentEnd;
  }
  // Without blocks every sample is 0, so the whole request is delivered.
  if (blockCount_ == 0) at = to;
  samplePosition_ = at;
  const std::int64_t delivered = at - from;
  // A partial read returns what was delivered; -1 comes back only when nothing was delivered and
  // the file failed.
  return delivered > 0 || ok() ? delivered : -1;
}

std::int64_t DetectionFile::Seek(std::int64_t samples, SeekOrigin origin) {
  if (!ok() || !IsOpen()) return -1;
  std::int64_t target = samples;
  if (origin == SeekOrigin::Current) target = samplePosition_ + samples;
  // From End the offset counts back: with length 1000, Seek(10, End) gives 990.
  if (origin == SeekOrigin::End) target = length_ - samples;
  // Targets outside [0, length] are clamped, so the position never passes the length.
  samplePosition_ = std::clamp<std::int64_t>(target, 0, length_);
  return samplePosition_;
}

std::int64_t DetectionFile::GetPosition() {
  return samplePosition_;
}

std::int64_t DetectionFile::GetLength() {
  return IsOpen() ? length_ : -1;
}

// --- Writing --------------------------------------------------------------------------------------

std::int64_t DetectionFile::Write(const void* buffer, std::int64_t count) {
  if (!ok() || !IsOpen()) return -1;
  if (count <= 0) return 0;
  // A write that would end past kMaxLength fails whole before anything changes.
  if (samplePosition_ + count > kMaxLength) {
    Fail(text::kErrorWriting);
    return -1;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  // The part inside the file is overwritten first, the rest appended.
  if (samplePosition_ < length_) {
    const std::int64_t part = std::min(count, length_ - samplePosition_);
    done = WriteEncoded(bytes, part, false);
    // A short overwrite stops here without appending, and the caches are dropped so the next
    // access reads the disk again.
    if (done < part) {
      InvalidateCaches();
      return done > 0 ? done : -1;
    }
  }
  if (done < count) {
    const std::int64_t put = WriteEncoded(bytes + done, count - done, true);
    if (put < count - done) InvalidateCaches();
    done += put;
  }
  // -1 comes back only when no byte was stored.
  return done > 0 ? done : -1;
}

// Stores the bytes at the position piece by piece and returns how many reached the disk; the position
// follows. Pieces end after whole runs, so the stored runs are those of encoding the bytes at once.
std::int64_t DetectionFile::WriteEncoded(const std::uint8_t* bytes, std::int64_t count, bool append) {
  // base is the position on entry, and each piece starts at base + index.
  const std::int64_t base = samplePosition_;
  std::int64_t index = 0;
  while (index < count) {
    // Each piece holds at most kPieceRuns runs, so batch_ never grows beyond its reserve.
    const std::int64_t stop = EncodeRuns(bytes, index, count, base, batch_, kPieceRuns);
    if (append) {
      std::int64_t committed = length_;
      if (!AppendRuns(batch_, base + stop, committed)) {
        // After a failed append the position is the furthest point known to be stored, never
        // before the piece's start. Example: base 0, index 1000, stop 5000 and committed 3000 give
        // 3000.
        samplePosition_ = std::max(base + index, std::min(committed, base + stop));
        return samplePosition_ - base;
      }
    } else if (!ReplaceRange(base + index, base + stop, batch_)) {
      // A failed replace keeps the position at the piece's start.
      samplePosition_ = base + index;
      return index;
    }
    index = stop;
    samplePosition_ = base + index;
  }
  return count;
}

// Appending at the length: runs go into the last block until it holds kAppendFill runs, then into a
// new block. `committed` tells how far the data reached the disk when a failure stops the append.
bool DetectionFile::AppendRuns(std::span<const DetectionRun> runs, std::int64_t rangeEnd,
                               std::int64_t& committed) {
  committed = length_;
  // An empty file first gets block 0, starting at sample 0.
  if (blockCount_ == 0 && !CreateBlockAtEnd(0)) return false;
  const std::int64_t last = blockCount_ - 1;
  // holder is the block whose span contains the length; runs are added straight into the last
  // block only when that block is the holder.
  const std::int64_t holder = Locate(length_);
  if (holder < 0 || !LoadBlock(last)) return false;
  {
    const Block& b = *block_;
    // Runs stored beyond the length (a file truncated by a writer that left them) are replaced like
    // any other bytes, never appended after.
    if (holder != last || (b.count > 0 && b.runs[static_cast<std::size_t>(b.count - 1)].End() > length_)) {
      if (!ReplaceRange(length_, rangeEnd, runs)) return false;
      length_ = rangeEnd;
      committed = rangeEnd;
      return WriteHeader();
    }
  }
  // Only runs added after the existing ones need writing, unless a new block is started.
  std::int32_t dirtyFrom = block_->count;
  bool dirty = false;
  std::size_t i = 0;
  while (i < runs.size()) {
    // A full block is stored, and committed then reaches its end, before a new block starting at
    // the next run is created.
    if (block_->count >= kAppendFill) {
      if (dirty && !StoreBlock(blockNumber_, *block_, dirtyFrom)) {
        SettleLength(committed);
        return false;
      }
      if (block_->count > 0) committed = std::max<std::int64_t>(committed, block_->end);
      if (!CreateBlockAtEnd(runs[i].start)) {
        SettleLength(committed);
        return false;
      }
      dirtyFrom = 0;
      dirty = false;
    }
    Block& b = *block_;
    if (b.count == 0 && blockNumber_ > 0 && b.first != runs[i].start) {
      // An emptied last block begins at its first run, like every other block.
      b.first = runs[i].start;
      if (!SetEntry(blockNumber_, b.first)) return false;
      dirtyFrom = 0;
    }
    // Takes as many of the remaining runs as fit below kAppendFill.
    const std::size_t take = std::min(runs.size() - i, static_cast<std::size_t>(kAppendFill - b.count));
    std::copy_n(runs.begin() + static_cast<std::ptrdiff_t>(i), take, b.runs.begin() + b.count);
    b.count += static_cast<std::int32_t>(take);
    // end follows the last run, as LoadBlock requires.
    b.end = static_cast<std::int32_t>(b.runs[static_cast<std::size_t>(b.count - 1)].End());
    i += take;
    dirty = true;
  }
  if (dirty && !StoreBlock(blockNumber_, *block_, dirtyFrom)) {
    SettleLength(committed);
    return false;
  }
  // The length reaches rangeEnd only after every block is stored, and the header then records it.
  length_ = rangeEnd;
  committed = rangeEnd;
  return WriteHeader();
}

// Makes [from, to) hold exactly the given runs (sorted, inside the range): runs reaching into the
// range from either side are cut, those inside replaced.
bool DetectionFile::ReplaceRange(std::int64_t from, std::int64_t to, std::span<const DetectionRun> runs) {
  if (blockCount_ == 0 && !CreateBlockAtEnd(0)) return false;
  // first and last are the blocks holding the range's first and last sample.
  const std::int64_t first = Locate(from);
  if (first < 0) return false;
  const std::int64_t last = Locate(to - 1);
  if (last < 0 || !LoadBlock(first)) return false;
  Block& b = *block_;
  const auto* begin = b.runs.data();
  const auto* end = begin + b.count;
  if (first == last) {
    // in is the first run ending after from, and out the first run starting at or after to, so
    // [in, out) are the runs the range touches.
    const auto* in =
        std::partition_point(begin, end, [from](const DetectionRun& r) { return r.End() <= from; });
    const auto* out = std::partition_point(in, end, [to](const DetectionRun& r) { return r.start < to; });
    // When nothing is stored there and nothing is to be stored, nothing is written.
    if (in == out && runs.empty()) return true;
    // Runs cut by the range keep their parts outside it. Example: a run [10, 30) with value 3 and
    // a range [15, 25) leave {10, 5, 3} and {25, 5, 3}.
    const bool hasLeft = in != out && in->start < from;
    const bool hasRight = in != out && (out - 1)->End() > to;
    const DetectionRun left =
        hasLeft ? DetectionRun{in->start, static_cast<std::uint8_t>(from - in->start), in->value}
                : DetectionRun{};
    const DetectionRun right =
        hasRight ? DetectionRun{static_cast<std::int32_t>(to),
                                static_cast<std::uint8_t>((out - 1)->End() - to), (out - 1)->value}
                 : DetectionRun{};
    const auto i0 = static_cast<std::int32_t>(in - begin);
    const auto i1 = static_cast<std::int32_t>(out - begin);
    const std::int64_t inserted = hasLeft + static_cast<std::int64_t>(runs.size()) + hasRight;
    const std::int64_t newCount = b.count - (i1 - i0) + inserted;
    if (newCount <= kCapacity) {
      auto* runsAt = b.runs.data();
      // The tail moves first to its final place, then the left part, the new runs and the right
      // part fill the gap from i0.
      std::memmove(runsAt + i0 + inserted, runsAt + i1,
                   sizeof(DetectionRun) * static_cast<std::size_t>(b.count - i1));
      auto* put = runsAt + i0;
      if (hasLeft) *put++ = left;
      put = std::copy(runs.begin(), runs.end(), put);
      if (hasRight) *put = right;
      b.count = static_cast<std::int32_t>(newCount);
      // Block 0 always begins at sample 0. Any other block's first sample follows its first run,
      // and its table entry is updated with it.
      if (first > 0 && b.count > 0 && b.first != b.runs[0].start) {
        b.first = b.runs[0].start;
        if (!SetEntry(first, b.first)) return false;
      }
      b.end = b.count > 0 ? static_cast<std::int32_t>(b.runs[static_cast<std::size_t>(b.count - 1)].End())
                          : b.first;
      // Runs before i0 are unchanged, so writing starts there.
      return StoreBlock(first, b, i0);
    }
    // On overflow the block's whole new list is built in merged_ and handed to Distribute.
    merged_.assign(begin, in);
    if (hasLeft) merged_.push_back(left);
    merged_.insert(merged_.end(), runs.begin(), runs.end());
    if (hasRight) merged_.push_back(right);
    merged_.insert(merged_.end(), out, end);
    return Distribute(first, last);
  }
  // The range spans blocks: what the first keeps before it, the new runs, what the last keeps after.
  merged_.clear();
  // These are the first block's runs before from, cut at from. Blocks strictly between first and
  // last hold only runs inside the range, so none of their runs is kept.
  for (const auto* run = begin; run != end && run->start < from; ++run) {
    DetectionRun kept = *run;
    if (kept.End() > from) kept.length = static_cast<std::uint8_t>(from - kept.start);
    merged_.push_back(kept);
  }
  merged_.insert(merged_.end(), runs.begin(), runs.end());
  // merged_ now holds copies of the first block's runs, so block_ can be replaced by the last
  // block.
  if (!LoadBlock(last)) return false;
  const Block& l = *block_;
  const auto* lastBegin = l.runs.data();
  const auto* lastEnd = lastBegin + l.count;
  // These are the last block's runs ending after to, and a run crossing to is cut to start there.
  for (const auto* run =
           std::partition_point(lastBegin, lastEnd, [to](const DetectionRun& r) { return r.End() <= to; });
       run != lastEnd; ++run) {
    DetectionRun kept = *run;
    if (kept.start < to) {
      kept.length = static_cast<std::uint8_t>(kept.End() - to);
      kept.start = static_cast<std::int32_t>(to);
    }
    merged_.push_back(kept);
  }
  return Distribute(first, last);
}

// Stores merged_ in blocks first..last. Each block keeps its span when its share fits; otherwise the
// runs are spread evenly over those blocks, and when even that overflows, new blocks are inserted
// after `last`, moving the later blocks up.
bool DetectionFile::Distribute(std::int64_t first, std::int64_t last) {
  assert(merged_.size() <= kMergedCapacity && "a piece of a write touches at most two blocks' kept runs");
  const std::int64_t blocks = last - first + 1;
  const auto total = static_cast<std::int64_t>(merged_.size());
  // A single block reaches here only after ReplaceRange found it overflowing, so keeping spans is
  // only tried for two or more blocks.
  if (blocks >= 2) {
    bool fits = true;
    std::size_t index = 0;
    for (std::int64_t n = first; n <= last && fits; ++n) {
      // The last block's bound lies past every sample, so it takes all remaining runs.
      const std::int64_t hi = n < last ? Entry(n + 1) : kNoEnd + 1;
      if (hi < 0) return false;
      const std::size_t start = index;
      while (index < merged_.size() && merged_[index].start < hi)
        ++index;
      fits = index - start <= static_cast<std::size_t>(kCapacity);
    }
    if (fits) return WriteSlices(first, blocks, Spread::ByTerritory, last);
  }
  // Next, the runs are shared out equally when they fit in the existing blocks.
  if (total <= blocks * kCapacity) {
    ++stats_.spreads;
    return WriteSlices(first, blocks, Spread::Even, last);
  }
  ++stats_.splits;
  // Example: one block and 5000 runs give max(2, ceil(5000 / 2304)) = 3 slots, so two blocks are
  // inserted after it.
  const std::int64_t slots = std::max(blocks + 1, (total + kSpreadTarget - 1) / kSpreadTarget);
  if (!ShiftBlocksUp(last + 1, slots - blocks)) return false;
  return WriteSlices(first, slots, Spread::Even, last);
}

// Writes merged_ into the blocks first .. first + slots - 1, whole, with their table entries. By
// territory, a block takes the runs that begin before the next block's old first sample; evenly, the
// runs are shared out in equal parts. A block's first sample becomes that of its first run; an empty
// block begins where the runs before it end.
bool DetectionFile::WriteSlices(std::int64_t first, std::int64_t slots, Spread spread,
                                std::int64_t territoryLast) {
  const std::size_t total = merged_.size();
  std::size_t index = 0;
  // cursor is where the runs before a slot end. It starts at the first block's own entry, or at
  // sample 0 for block 0.
  std::int64_t cursor = first == 0 ? 0 : Entry(first);
  if (cursor < 0) return false;
  for (std::int64_t j = 0; j < slots; ++j) {
    const std::int64_t slot = first + j;
    std::size_t take = 0;
    if (spread == Spread::Even) {
      const auto n = static_cast<std::size_t>(slots);
      // Even shares differ by at most one: 5000 runs over 3 slots give 1667, 1667 and 1666.
      take = total / n + (static_cast<std::size_t>(j) < total % n ? 1 : 0);
    } else if (slot < territoryLast) {
      // The next block's entry is read before it is rewritten, because slots are written in
      // ascending order.
      const std::int64_t hi = Entry(slot + 1);
      if (hi < 0) return false;
      while (index + take < total && merged_[index + take].start < hi)
        ++take;
    } else {
      take = total - index;
    }
    Block& w = *work_;
    w.count = static_cast<std::int32_t>(take);
    std::copy_n(merged_.begin() + static_cast<std::ptrdiff_t>(index), take, w.runs.begin());
    index += take;
    // An empty slot begins where the runs before it end, which keeps the entries non-decreasing.
    w.first = slot == 0 ? 0 : (take > 0 ? w.runs[0].start : static_cast<std::int32_t>(cursor));
    w.end = take > 0 ? static_cast<std::int32_t>(w.runs[take - 1].End()) : w.first;
    cursor = w.end;
    // Claiming a full disk copy zeroes every slot after the new runs, so no old runs survive in
    // the block.
    w.storedCount = kCapacity;
    // work_ replaces this block on disk, which would leave a cached copy of it stale.
    if (slot == blockNumber_) blockNumber_ = -1;
    if (!SetEntry(slot, w.first) || !StoreBlock(slot, w, 0)) return false;
  }
  blockNumber_ = -1;
  return true;
}

// Moves blocks from..blockCount_-1 up by `places` slots, leaving slots from..from+places-1 to be
// written by the caller. The file is extended first, in ascending order, so that a full disk stops
// the move before any existing block was touched.
bool DetectionFile::ShiftBlocksUp(std::int64_t from, std::int64_t places) {
  assert(places > 0 && places < kPerGroup && "an entry moves at most into the next table");
  const std::int64_t oldCount = blockCount_;
  const std::int64_t oldGroups = GroupCount();
  const std::int64_t newCount = oldCount + places;
  // The slots left for the caller get the entry of the block before them until they are written, so
  // every table stays sorted.
  const std::int64_t placeholder = Entry(from - 1);
  if (placeholder < 0) return false;
  // Caches are dropped because block numbers and table contents are about to change under them.
  InvalidateCaches();
  auto moveBlock = [&](std::int64_t to) {
    // Slot `to` takes the block `places` below it. A slot whose source lies below `from` is one of
    // the caller's slots and is written as zeros.
    const std::int64_t source = to - places;
    if (source >= from) {
      if (ReadAt(BlockOffset(source), raw_.get(), kBlockSize) != kBlockSize) {
        DamagedBlock();
        return false;
      }
    } else {
      std::memset(raw_.get(), 0, static_cast<std::size_t>(kBlockSize));
    }
    ++stats_.blockWrites;
    return WriteAt(BlockOffset(to), raw_.get(), kBlockSize) == kBlockSize;
  };
  // New slots are filled in ascending order, each new group's empty table first, so the file grows
  // without gaps.
  for (std::int64_t s = oldCount; s < newCount; ++s) {
    if (s % kPerGroup == 0 && !WriteTable(s / kPerGroup, Table{})) return false;
    if (!moveBlock(s)) return false;
  }
  // The remaining moves go from the top down, so each source is read before a move overwrites it.
  // Example: from 10, places 2 and 20 blocks: slots 20 and 21 take blocks 18 and 19, then slots 19
  // down to 12 take blocks 17 down to 10.
  for (std::int64_t s = oldCount - 1; s >= from + places; --s) {
    if (!moveBlock(s)) return false;
  }
  // Entries move with their blocks, table by table from the top; an entry comes from the same table
  // or the one below, which is still unchanged when it is read.
  const std::int64_t topGroup = (newCount - 1) / kPerGroup;
  groupFirst_.resize(static_cast<std::size_t>(topGroup + 1));
  Table moved;
  Table below;
  // Tables are rewritten from the highest group down to the one holding `from`.
  for (std::int64_t g = topGroup; g >= from / kPerGroup; --g) {
    if (g < oldGroups) {
      if (!ReadTable(g, moved)) {
        DamagedBlock();
        return false;
      }
    } else {
      moved = Table{};
    }
    // The count covers the grown block total, capped at 128.
    moved.count = static_cast<std::uint16_t>(std::min<std::int64_t>(kPerGroup, newCount - g * kPerGroup));
    bool haveBelow = false;
    const std::int64_t lowest = std::max(g * kPerGroup, from + places);
    // Entries move from the top of the table down, so each entry is read before it is overwritten.
    for (std::int64_t s = std::min(g * kPerGroup + kPerGroup, newCount) - 1; s >= lowest; --s) {
      const std::int64_t source = s - places;
      if (source / kPerGroup == g) {
        moved.entries[s % kPerGroup] = moved.entries[source % kPerGroup];
      } else {
        if (!haveBelow) {
          if (!ReadTable(g - 1, below)) {
            DamagedBlock();
            return false;
          }
          haveBelow = true;
        }
        moved.entries[s % kPerGroup] = below.entries[source % kPerGroup];
      }
    }
    // The caller's slots get the placeholder entry.
    for (std::int64_t s = std::max(g * kPerGroup, from);
         s < std::min(g * kPerGroup + kPerGroup, from + places); ++s) {
      moved.entries[s % kPerGroup] = static_cast<std::uint32_t>(placeholder);
    }
    if (!WriteTable(g, moved)) return false;
    groupFirst_[static_cast<std::size_t>(g)] = moved.entries[0];
  }
  // The header counts the new blocks only after every table is written.
  blockCount_ = newCount;
  return WriteHeader();
}

bool DetectionFile::Truncate() {
  if (!ok() || !IsOpen()) return false;
  const std::int64_t at = samplePosition_;
  // With no blocks only the length changes.
  if (blockCount_ > 0) {
    const std::int64_t last = blockCount_ - 1;
    const std::int64_t holder = Locate(at);
    if (holder < 0 || !LoadBlock(last)) return false;
    const Block& b = *block_;
    // Nothing needs removing when the position lies in the last block and that block's last run
    // ends by then.
    const bool nothingBeyond =
        holder == last && (b.count == 0 || b.runs[static_cast<std::size_t>(b.count - 1)].End() <= at);
    // Replacing up to kNoEnd with no runs deletes every run from at on.
    if (!nothingBeyond && !ReplaceRange(at, kNoEnd, {})) {
      InvalidateCaches();
      return false;
    }
  }
  length_ = at;
  return WriteHeader();
}

bool DetectionFile::DeleteRange(std::int64_t at, std::int64_t count) {
  if (!ok() || !IsOpen() || at < 0 || count < 0) return false;
  // At or past the length nothing is deleted, and only a zero count reports success.
  if (at >= length_ || count == 0) return count == 0;
  // count is clipped so the range ends at the length.
  count = std::min(count, length_ - at);
  std::vector<std::uint8_t> piece(65536);
  // The tail is copied down front to back in 64 KiB pieces; each destination lies before its
  // source, so no unread sample is overwritten. Example: length 100, at 10 and count 20 copy [30,
  // 100) to [10, 80) and truncate at 80.
  for (std::int64_t source = at + count; source < length_;) {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), length_ - source);
    if (Seek(source, SeekOrigin::Begin) != source || Read(piece.data(), n) != n) return false;
    if (Seek(source - count, SeekOrigin::Begin) != source - count || Write(piece.data(), n) != n)
      return false;
    source += n;
  }
  // Truncate cuts at the position, which is first moved to the new length.
  return Seek(length_ - count, SeekOrigin::Begin) >= 0 && Truncate();
}

bool DetectionFile::InsertRange(std::int64_t at, std::int64_t count) {
  if (!ok() || !IsOpen() || at < 0 || count < 0) return false;
  if (count == 0) return true;
  // An insertion point past the length is moved to the length.
  at = std::min(at, length_);
  if (length_ + count > kMaxLength) {
    Fail(text::kErrorWriting);
    return false;
  }
  const std::int64_t oldLength = length_;
  // piece starts zeroed, and the growing loop writes it before any read reuses it, so the file
  // grows by zeros.
  std::vector<std::uint8_t> piece(65536);
  // Grow first, so a full disk shows before anything moves.
  Seek(0, SeekOrigin::End);
  for (std::int64_t grown = 0; grown < count;) {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), count - grown);
    if (Write(piece.data(), n) != n) return false;
    grown += n;
  }
  // The samples after at are moved up by count from the back, so each source is read before the
  // writes overwrite it. Example: length 100, at 40 and count 10 grow the file to 110 and copy
  // [40, 100) to [50, 110).
  for (std::int64_t end = oldLength; end > at;) {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), end - at);
    const std::int64_t source = end - n;
    if (Seek(source, SeekOrigin::Begin) != source || Read(piece.data(), n) != n) return false;
    if (Seek(source + count, SeekOrigin::Begin) != source + count || Write(piece.data(), n) != n)
      return false;
    end = source;
  }
  return true;
}

// --- Checking -------------------------------------------------------------------------------------

DetectionFileCheck DetectionFile::CheckInvariants() {
  // Everything is read from disk rather than from the caches and compared with the open state, and
  // problems are collected as text instead of failing the file.
  DetectionFileCheck check;
  constexpr std::size_t kMostProblems = 40;
  // At most 40 problems are kept, followed by one "... and more" line.
  auto problem = [&check](std::string text) {
    if (check.problems.size() < kMostProblems) {
      check.problems.push_back(std::move(text));
    } else if (check.problems.size() == kMostProblems) {
      check.problems.push_back("... and more");
    }
  };
  if (!IsOpen()) {
    problem("the file is not open");
    return check;
  }
  const bool wasOk = ok();
  // File errors go unreported and ok is forced true during the check, and both are restored at the
  // end.
  const bool wasReporting = SetReportFileErrors(false);
  SetOk(true);

  std::array<std::uint8_t, kHeaderSize> header{};
  const std::int64_t fileSize = GetLength64();
  std::int64_t blockCount = 0;
  if (ReadAt(0, header.data(), kHeaderSize) != kHeaderSize) {
    problem("the header cannot be read");
  } else {
    ByteReader r(header);
    if (!r.Matches(kMagic)) problem("the file does not begin with \"VELTDET\"");
    r.Seek(kVersionOffset + 1);
    check.length = r.i32();
    blockCount = r.i32();
    const std::int32_t capacity = r.i32();
    if (capacity != kCapacity) problem(fmt::format("block capacity {} instead of {}", capacity, kCapacity));
    if (check.length < 0) problem(fmt::format("negative length {}", check.length));
    if (blockCount < 0) problem(fmt::format("negative block count {}", blockCount));
    if (check.length != length_ || blockCount != blockCount_) {
      problem(fmt::format("the header on disk says length {} and {} blocks, the open file {} and {}",
                          check.length, blockCount, length_, blockCount_));
    }
    if (blockCount > 0 && fileSize < BlockOffset(blockCount - 1) + kBlockSize) {
      problem(fmt::format("{} blocks need {} bytes, the file has {}", blockCount,
                          BlockOffset(blockCount - 1) + kBlockSize, fileSize));
      // A block count the file cannot hold is set to 0, so no table or block beyond the file is
      // read.
      blockCount = 0;
    }
  }
  check.blocks = std::max<std::int64_t>(blockCount, 0);
  check.groups = (check.blocks + kPerGroup - 1) / kPerGroup;

  // Every entry first, so that each block's span [entry, next entry) is known.
  std::vector<std::int64_t> entries;
  entries.reserve(static_cast<std::size_t>(check.blocks));
  // A bad table is recorded and checking goes on; only an unreadable table stops the collection.
  for (std::int64_t g = 0; g < check.groups; ++g) {
    std::array<std::uint8_t, kTableSize> bytes;
    if (ReadAt(TableOffset(g), bytes.data(), kTableSize) != kTableSize) {
      problem(fmt::format("table {} cannot be read", g));
      break;
    }
    ByteReader r(bytes);
    const std::int64_t count = r.u16();
    const std::int64_t expected = std::min<std::int64_t>(kPerGroup, check.blocks - g * kPerGroup);
    if (count != expected)
      problem(fmt::format("table {} counts {} blocks instead of {}", g, count, expected));
    // Only the entries the header implies are read, and order is checked across tables.
    for (std::int64_t k = 0; k < expected; ++k) {
      const std::int64_t entry = r.u32();
      if (!entries.empty() && entry < entries.back()) {
        problem(fmt::format("entry of block {} ({}) is below the one before it", g * kPerGroup + k, entry));
      }
      entries.push_back(entry);
    }
  }
  if (!entries.empty() && entries[0] != 0)
    problem(fmt::format("block 0 begins at {} instead of 0", entries[0]));

  // previousEnd carries across blocks, so overlaps across a block border are also found.
  std::int64_t previousEnd = 0;
  for (std::size_t n = 0; n < entries.size(); ++n) {
    if (ReadAt(BlockOffset(static_cast<std::int64_t>(n)), raw_.get(), kBlockSize) != kBlockSize) {
      problem(fmt::format("block {} cannot be read", n));
      break;
    }
    ByteReader r(std::span<const std::uint8_t>(raw_.get(), static_cast<std::size_t>(kBlockSize)));
    const std::int64_t firstSample = r.i32();
    const std::int64_t endSample = r.i32();
    const std::int64_t count = r.i32();
    const std::int64_t lo = entries[n];
    const std::int64_t hi = n + 1 < entries.size() ? entries[n + 1] : kNoEnd;
    if (firstSample != lo)
      problem(fmt::format("block {} begins at {}, its index entry says {}", n, firstSample, lo));
    if (count < 0 || count > kCapacity) {
      problem(fmt::format("block {} counts {} runs", n, count));
      // A count outside the capacity cannot be parsed, so that block's runs are skipped.
      continue;
    }
    r.Seek(kBlockHeaderSize);
    std::int64_t lastEnd = -1;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t start = r.i32();
      const std::int64_t length = r.u8();
      const std::int64_t value = r.u8();
      if (length == 0) problem(fmt::format("block {} run {} at {} has length 0", n, i, start));
      if (start < previousEnd) {
        problem(fmt::format("block {} run {} at {} overlaps or precedes the run before it (ending {})", n, i,
                            start, previousEnd));
      }
      if (start < lo || start + length > hi) {
        problem(fmt::format("block {} run {} [{}, {}) lies outside the block's span [{}, {})", n, i, start,
                            start + length, lo, hi));
      }
      // Runs past the length are counted, but only non-zero ones are recorded as problems.
      if (start + length > check.length) {
        ++check.runsPastLength;
        if (value != 0)
          problem(fmt::format("block {} run {} at {} marks samples beyond the length", n, i, start));
      }
      previousEnd = std::max(previousEnd, start + length);
      lastEnd = start + length;
      ++check.runs;
    }
    if (count > 0 && endSample != lastEnd) {
      problem(fmt::format("block {} ends at {}, its last run at {}", n, endSample, lastEnd));
    }
  }
  SetReportFileErrors(wasReporting);
  SetOk(wasOk);
  return check;
}

// --- Helpers --------------------------------------------------------------------------------------

std::string DetectionFileName(const std::string& soundfilePath) {
  // The extension after the name's last dot becomes det, or DET when it has letters and none of
  // them is lower case; a name without a dot gets .det appended. Examples: take.WAV gives
  // take.DET, take.Wav and take.123 give take.det, and dir.v/take gives dir.v/take.det.
  const std::size_t slash = soundfilePath.find_last_of('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = soundfilePath.find_last_of('.');
  // A dot before the last slash belongs to a folder, not to the name.
  if (dot == std::string::npos || dot < nameAt) return soundfilePath + ".det";
  bool letters = false;
  bool lower = false;
  for (std::size_t i = dot + 1; i < soundfilePath.size(); ++i) {
    const char c = soundfilePath[i];
    if (c >= 'a' && c <= 'z') lower = true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters = true;
  }
  return soundfilePath.substr(0, dot + 1) + (letters && !lower ? "DET" : "det");
}

bool MakeZeroDetectionFile(const std::string& path, std::int64_t count, std::int64_t from,
                           UserInterface* ui) {
  static constexpr std::int64_t kPiece = 32768;
  static const std::array<std::uint8_t, kPiece> zeros{};
  DetectionFile file(ui);
  // A negative from creates the file anew; otherwise the existing file is opened and writing
  // starts at from, which Seek clamps to the length.
  if (from < 0) {
    if (!file.Open(path, kOpenCreateReadWrite)) return false;
  } else {
    if (!file.Open(path, kOpenReadWrite)) return false;
    file.Seek(from, SeekOrigin::Begin);
  }
  std::int64_t done = 0;
  while (done < count) {
    // Each piece of zeros encodes to a single zero run at its last sample, so a piece of 32768
    // samples adds one run.
    const std::int64_t piece = std::min(kPiece, count - done);
    if (file.Write(zeros.data(), piece) != piece) break;
    done += piece;
  }
  // Success needs every piece written and the close to succeed.
  return file.Close() && done == count;
}

}  // namespace velt
