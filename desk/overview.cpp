/*
 * Builds and reads a soundfile's overview store: a header followed by min/max peaks per channel at
 * kOverviewLevels block sizes, kept beside the soundfile or in the user's cache folder.
 * BuildOverview streams the soundfile once. Level-0 peaks go to the store as each read is folded,
 * while the coarser levels are widened in memory and appended at the end. Overview::Open accepts a
 * store only when its header matches the build constants and the soundfile's current size and
 * modification time. Columns then maps a view onto the coarsest level that still fits a column.
 * OverviewTask runs BuildOverview on its own thread, with progress and cancel flags shared with
 * it.
 */
#include "desk/overview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/atomic_file.h"
#include "core/buffered_file.h"
#include "core/byte_io.h"
#include "core/user_interface.h"
#include "core/wave_file.h"

namespace velt::desk {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'E', 'L', 'T', 'O', 'V', 'W', 0};
constexpr std::uint32_t kVersion = 1;
// Because every level's block divides a read, each read starts on a block boundary at every level.
// Only the last read can end in a partial block.
constexpr std::int64_t kReadFrames = 65536;  // a multiple of every level's block
static_assert(kReadFrames % kOverviewBlock == 0);
constexpr std::int64_t kPeakBytes = 4;

// The soundfile's size and modification time, stored in the header. Open and BuildOverview compare
// them to tell whether the soundfile has changed since the overview was made. A size of -1 means
// the file could not be stat'ed.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The number of entries is the count of blocks, rounded up so a partial block at the end gets its
// own entry: for example, 1000 frames in blocks of 256 give 4 entries.
std::int64_t EntriesOf(std::int64_t frames, int level) {
  const std::int64_t block = OverviewBlockFrames(level);
  return (frames + block - 1) / block;
}

// The absolute path feeds the cache name's hash, so the same file reached by different relative
// paths maps to one store. When realpath fails, the path is returned unchanged.
std::string AbsoluteOf(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  return out;
}

std::string CacheFolder() {
  std::string base;
  // XDG_CACHE_HOME is used only when it is an absolute path; otherwise the folder is $HOME/.cache.
  // With neither, an empty result tells the caller there is no cache folder.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.cache";
  } else {
    return {};
  }
  std::string folder = base;
  // Each folder level is created in turn with mode 0700. The mkdir results are not checked, so
  // folders that already exist simply stay.
  for (const char* part : {"/velt", "/overviews"}) {
    ::mkdir(base.c_str(), 0700);
    folder += part;
    ::mkdir(folder.c_str(), 0700);
  }
  return folder;
}

// The field order here must match the reads in Overview::Open.
std::array<std::uint8_t, kOverviewHeaderSize> EncodeHeader(int channels, std::int64_t frames,
                                                           const FileStamp& stamp) {
  std::array<std::uint8_t, kOverviewHeaderSize> bytes{};
  ByteWriter w(bytes);
  for (std::uint8_t b : kMagic)
    w.u8(b);
  w.u32(kVersion);
  w.u16(static_cast<std::uint16_t>(channels));
  w.u16(kOverviewLevels);
  w.u32(static_cast<std::uint32_t>(kOverviewBlock));
  w.u32(kOverviewFactor);
  // A 64-bit value is written as two u32 halves, low half first; Open joins them back in the same
  // order.
  auto i64 = [&w](std::int64_t v) {
    w.u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
    w.u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
  };
  i64(frames);
  i64(stamp.size);
  i64(stamp.mtimeNs);
  return bytes;
}

// Each peak takes kPeakBytes: min, then max, both as i16. Only the first count peaks are encoded,
// and bytes is resized to fit them.
void EncodePeaks(const std::vector<Peak>& peaks, std::size_t count, std::vector<std::uint8_t>& bytes) {
  bytes.resize(count * kPeakBytes);
  ByteWriter w(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    w.i16(peaks[i].min);
    w.i16(peaks[i].max);
  }
}

void Widen(Peak& into, const Peak& from) {
  into.min = std::min(into.min, from.min);
  into.max = std::max(into.max, from.max);
}

// The minimum starts at the top of the range and the maximum at the bottom, so the first Widen
// replaces both. An entry that never receives a sample keeps this inverted pair.
constexpr Peak kEmptyPeak{32767, -32768};

// Lane-wise minima and maxima of count samples (a multiple of 16): lo[j] and hi[j] over p[j + 16k].
template <typename Sample>
void LaneMinMax(const Sample* p, std::int64_t count, Sample* lo, Sample* hi) {
  // The first 16 samples seed the lanes. Each later group of 16 lines up lane for lane, so lane j
  // sees only samples p[j], p[j + 16], and so on.
  for (int j = 0; j < 16; ++j)
    lo[j] = hi[j] = p[j];
  for (std::int64_t i = 16; i < count; i += 16) {
    for (int j = 0; j < 16; ++j) {
      lo[j] = std::min(lo[j], p[i + j]);
      hi[j] = std::max(hi[j], p[i + j]);
    }
  }
}

#if defined(__SSE2__)
// 16-bit samples are most files; the compiler leaves this loop scalar, so it is written out.
template <>
void LaneMinMax<std::int16_t>(const std::int16_t* p, std::int64_t count, std::int16_t* lo, std::int16_t* hi) {
  // Two 8-lane registers cover the 16 lanes, and _mm_min_epi16 and _mm_max_epi16 compare signed
  // 16-bit values. The results are stored back into lo and hi in the same lane order as the
  // generic version.
  __m128i lo0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i lo1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  __m128i hi0 = lo0;
  __m128i hi1 = lo1;
  for (std::int64_t i = 16; i < count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
    lo0 = _mm_min_epi16(lo0, a);
    hi0 = _mm_max_epi16(hi0, a);
    lo1 = _mm_min_epi16(lo1, b);
    hi1 = _mm_max_epi16(hi1, b);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), lo0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + 8), lo1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), hi0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + 8), hi1);
}
#endif

// Folds the samples of one read into level-0 peaks, per channel.
template <typename Sample, typename Low, typename High>
void FoldBlocks(const Sample* samples, std::int64_t frames, int channels, std::vector<Peak>& out, Low low,
                High high) {
  // A read that ends mid-block gets one more, partial block, which takes the scalar path below.
  // Peaks are laid out frame-block by frame-block, with channels interleaved inside each block:
  // index b * channels + c.
  const std::int64_t blocks = (frames + kOverviewBlock - 1) / kOverviewBlock;
  out.assign(static_cast<std::size_t>(blocks * channels), kEmptyPeak);
  constexpr int kLanes = 16;
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::int64_t from = b * kOverviewBlock;
    const std::int64_t to = std::min(frames, from + kOverviewBlock);
    // Whole blocks of a channel count that divides the lanes go through lanes of fixed width, which
    // the compiler turns into vector instructions; lane j holds channel j % channels.
    if (to - from == kOverviewBlock && kLanes % channels == 0) {
      Sample lo[kLanes];
      Sample hi[kLanes];
      const Sample* p = samples + from * channels;
      const std::int64_t count = kOverviewBlock * channels;
      LaneMinMax(p, count, lo, hi);
      for (int c = 0; c < channels; ++c) {
        Sample l = lo[c];
        Sample h = hi[c];
        // Lanes c, c + channels, c + 2 * channels, and so on all hold channel c. For stereo, for
        // example, the even lanes fold into channel 0 and the odd lanes into channel 1.
        for (int j = c + channels; j < kLanes; j += channels) {
          l = std::min(l, lo[j]);
          h = std::max(h, hi[j]);
        }
        // low and high turn the sample type into stored i16 values: unchanged for 16-bit reads,
        // and PeakFloor/PeakCeil for float reads.
        out[static_cast<std::size_t>(b * channels + c)] = Peak{low(l), high(h)};
      }
      continue;
    }
    for (int c = 0; c < channels; ++c) {
      Sample lo = samples[from * channels + c];
      Sample hi = lo;
      for (std::int64_t f = from + 1; f < to; ++f) {
        const Sample v = samples[f * channels + c];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      out[static_cast<std::size_t>(b * channels + c)] = Peak{low(lo), high(hi)};
    }
  }
}

}  // namespace

// Flooring the minimum and ceiling the maximum keeps the stored i16 range around the float
// samples. For example, -3.2 becomes -4, and anything at or below -32768 (NaN included) becomes
// -32768.
std::int16_t PeakFloor(float value) {
  const float v = std::floor(value);
  if (!(v > -32768.0F)) return -32768;  // NaN goes to the extreme too
  if (v > 32767.0F) return 32767;
  return static_cast<std::int16_t>(v);
}

std::int16_t PeakCeil(float value) {
  const float v = std::ceil(value);
  if (!(v < 32767.0F)) return 32767;
  if (v < -32768.0F) return -32768;
  return static_cast<std::int16_t>(v);
}

std::string OverviewPathBeside(const std::string& soundfile) {
  return soundfile + ".ovw";
}

// The store name is the soundfile's base name plus the 16 hex digits of the path hash. Files of
// the same name in different folders therefore get different stores.
std::string OverviewPathInCache(const std::string& soundfile) {
  const std::string folder = CacheFolder();
  if (folder.empty()) return {};
  const std::string absolute = AbsoluteOf(soundfile);
  // FNV-1a: stable between runs, unlike std::hash.
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : absolute) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  const std::size_t slash = absolute.find_last_of('/');
  const std::string base = slash == std::string::npos ? absolute : absolute.substr(slash + 1);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return folder + "/" + base + "-" + hex + ".ovw";
}

OverviewBuildResult BuildOverview(const std::string& soundfile, const std::function<void(double)>& progress,
                                  const std::atomic<bool>* cancel, OverviewPlace place) {
  OverviewBuildResult result;
  SilentUserInterface quiet;
  // The stamp is taken before reading starts and compared again after the last write. It also goes
  // into the header, so a later Open can spot a soundfile that has changed.
  const FileStamp stamp = StampOf(soundfile);
  WaveFile file(&quiet);
  if (stamp.size < 0 || !file.Open(soundfile, kOpenRead)) {
    result.reason = "the soundfile cannot be read";
    return result;
  }
  const int channels = file.Header().channels;
  if (channels < 1 || channels > 8) {
    result.reason = "the soundfile has an unusual number of channels";
    return result;
  }
  const std::int64_t frames = std::max<std::int64_t>(0, file.GetLength());
  const SampleFormat format = file.Format();
  // 8-bit and 16-bit files are read as i16 and stored exactly. Every other format is read as float
  // samples and rounded outward.
  const bool shortSamples = format == SampleFormat::Pcm16 || format == SampleFormat::Pcm8;

  // Level 0 is streamed to the store as it is made; the levels above are small and kept.
  std::array<std::vector<Peak>, kOverviewLevels> upper;
  // Each upper level is sized up front from the frame count, so the widening below can index it
  // directly.
  for (int level = 1; level < kOverviewLevels; ++level) {
    upper[static_cast<std::size_t>(level)].assign(
        static_cast<std::size_t>(EntriesOf(frames, level) * channels), kEmptyPeak);
  }

  std::string target = OverviewPathBeside(soundfile);
  auto store = std::make_unique<AtomicFile>(target);
  // The store is first tried beside the soundfile, unless the caller asked for the cache. It falls
  // back to the cache path when that folder cannot be written.
  if (place == OverviewPlace::Cache || !store->Begin(quiet)) {
    target = OverviewPathInCache(soundfile);
    if (target.empty()) {
      result.reason = "neither the soundfile's folder nor the cache folder can be written";
      return result;
    }
    store = std::make_unique<AtomicFile>(target);
    if (!store->Begin(quiet)) {
      result.reason = "neither the soundfile's folder nor the cache folder can be written";
      return result;
    }
  }
  const auto header = EncodeHeader(channels, frames, stamp);
  if (!store->Write(header, quiet)) {
    result.reason = "the overview cannot be written";
    return result;
  }

  std::vector<std::int16_t> shorts;
  std::vector<float> floats;
  if (shortSamples) {
    shorts.resize(static_cast<std::size_t>(kReadFrames * channels));
  } else {
    floats.resize(static_cast<std::size_t>(kReadFrames * channels));
  }
  std::vector<Peak> level0;
  std::vector<std::uint8_t> bytes;
  std::int64_t done = 0;
  // When frames is 0, the loop never runs, progress is never called (so there is no division by
  // zero), and the store holds only the header and empty levels.
  while (done < frames) {
    // Cancellation is checked once per read, up to kReadFrames frames. The result comes back as
    // Cancelled, with no reason set and without Commit.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      result.status = OverviewBuild::Cancelled;
      return result;
    }
    const std::int64_t want = std::min(kReadFrames, frames - done);
    std::int64_t got = 0;
    if (shortSamples) {
      got = file.Read(shorts.data(), want);
      if (got > 0) {
        FoldBlocks(
            shorts.data(), got, channels, level0, [](std::int16_t v) { return v; },
            [](std::int16_t v) { return v; });
      }
    } else {
      got = file.ReadSamples(floats.data(), want);
      if (got > 0) FoldBlocks(floats.data(), got, channels, level0, PeakFloor, PeakCeil);
    }
    // A short read leaves a gap in level 0, so the build fails rather than storing fewer entries
    // than the header's frame count promises.
    if (got != want) {
      result.reason = "the soundfile could not be read to its end";
      return result;
    }
    // done is a multiple of kReadFrames here, so firstEntry is exact.
    const std::int64_t firstEntry = done / kOverviewBlock;
    const std::size_t entries = level0.size() / static_cast<std::size_t>(channels);
    for (std::size_t e = 0; e < entries; ++e) {
      for (int level = 1; level < kOverviewLevels; ++level) {
        // Each level-0 entry widens the upper entry that contains it. If a level's block is 4
        // level-0 blocks, entries 0 to 3 go into entry 0, entries 4 to 7 into entry 1, and so on.
        const std::int64_t upperEntry =
            (firstEntry + static_cast<std::int64_t>(e)) / (OverviewBlockFrames(level) / kOverviewBlock);
        for (int c = 0; c < channels; ++c) {
          Widen(upper[static_cast<std::size_t>(level)][static_cast<std::size_t>(upperEntry * channels + c)],
                level0[e * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]);
        }
      }
    }
    // Level 0 goes straight to the store in read order. That is why it sits first in the file,
    // right after the header.
    EncodePeaks(level0, level0.size(), bytes);
    if (!store->Write(bytes, quiet)) {
      result.reason = "the overview cannot be written";
      return result;
    }
    done += got;
    if (progress) progress(static_cast<double>(done) / static_cast<double>(frames));
  }
  // The upper levels follow in ascending order, matching the offsets Open computes.
  for (int level = 1; level < kOverviewLevels; ++level) {
    const auto& peaks = upper[static_cast<std::size_t>(level)];
    EncodePeaks(peaks, peaks.size(), bytes);
    if (!store->Write(bytes, quiet)) {
      result.reason = "the overview cannot be written";
      return result;
    }
  }
  // A soundfile changed while it was read gives an overview of neither version: leave none.
  if (!(StampOf(soundfile) == stamp)) {
    result.reason = "the soundfile changed while its overview was made";
    return result;
  }
  // Only a successful Commit makes the overview count as built. Each early return above leaves the
  // store uncommitted.
  if (!store->Commit(quiet)) {
    result.reason = "the overview cannot be written";
    return result;
  }
  result.status = OverviewBuild::Done;
  result.storedAt = target;
  return result;
}

Overview::~Overview() {
  Close();
}

// Close resets the counts as well as the descriptor, so after a failed Open, Entries returns 0 and
// Read and Columns return false.
void Overview::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  storePath_.clear();
  channels_ = 0;
  frames_ = 0;
}

bool Overview::Open(const std::string& soundfile) {
  Close();
  const FileStamp stamp = StampOf(soundfile);
  if (stamp.size < 0) return false;
  // The store beside the soundfile is tried first, then the one in the cache. The first store that
  // passes every check wins.
  for (const std::string& path : {OverviewPathBeside(soundfile), OverviewPathInCache(soundfile)}) {
    if (path.empty()) continue;
    // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link; that candidate
    // is then skipped.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    std::array<std::uint8_t, kOverviewHeaderSize> header{};
    struct stat st {};
    // When pread or fstat fails, ok is already false. The header array stays zero-filled, so the
    // parsing that follows reads zeros and the store is rejected.
    bool ok = ::pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
              ::fstat(fd, &st) == 0;
    ByteReader r(header);
    std::array<std::uint8_t, 8> magic{};
    for (auto& b : magic)
      b = r.u8();
    const std::uint32_t version = r.u32();
    const int channels = r.u16();
    const int levels = r.u16();
    const std::uint32_t block = r.u32();
    const std::uint32_t factor = r.u32();
    auto i64 = [&r] {
      const std::uint64_t low = r.u32();
      const std::uint64_t high = r.u32();
      return static_cast<std::int64_t>(low | (high << 32));
    };
    const std::int64_t frames = i64();
    FileStamp stored;
    stored.size = i64();
    stored.mtimeNs = i64();
    // A store is accepted only when its layout constants equal this build's and its stamp equals
    // the soundfile's current one. Any edit to the soundfile after the build rejects it.
    ok = ok && r.ok() && magic == kMagic && version == kVersion && channels >= 1 && channels <= 8 &&
         levels == kOverviewLevels && block == kOverviewBlock && factor == kOverviewFactor && frames >= 0 &&
         stored == stamp;
    std::int64_t expected = kOverviewHeaderSize;
    std::int64_t offsets[kOverviewLevels] = {};
    if (ok) {
      for (int level = 0; level < kOverviewLevels; ++level) {
        offsets[level] = expected;
        // The expected size is the header plus, for each level in order, entries × channels ×
        // kPeakBytes. The file must match it exactly, which rejects truncated or extended stores.
        expected += EntriesOf(frames, level) * channels * kPeakBytes;
      }
      ok = st.st_size == expected;
    }
    if (!ok) {
      ::close(fd);
      continue;
    }
    // The descriptor stays open until Close or destruction. Read uses pread at an offset, so it
    // does not depend on a shared file position.
    fd_ = fd;
    storePath_ = path;
    channels_ = channels;
    frames_ = frames;
    std::copy(std::begin(offsets), std::end(offsets), std::begin(levelOffset_));
    return true;
  }
  return false;
}

std::int64_t Overview::Entries(int level) const {
  return EntriesOf(frames_, level);
}

// The checks ensure the requested entries lie within the level, given the open store's frame
// count.
bool Overview::Read(int level, std::int64_t first, std::int64_t count, std::vector<Peak>& out) const {
  out.clear();
  if (fd_ < 0 || level < 0 || level >= kOverviewLevels || first < 0 || count < 0 ||
      first + count > Entries(level)) {
    return false;
  }
  const std::size_t bytesWanted = static_cast<std::size_t>(count * channels_ * kPeakBytes);
  std::vector<std::uint8_t> bytes(bytesWanted);
  std::size_t got = 0;
  const std::int64_t offset = levelOffset_[level] + first * channels_ * kPeakBytes;
  while (got < bytesWanted) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, bytesWanted - got, static_cast<off_t>(offset + got));
    // pread may return less than asked: an interrupted call is retried, while an error or end of
    // file fails the read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  out.resize(static_cast<std::size_t>(count * channels_));
  ByteReader r(bytes);
  for (Peak& p : out) {
    p.min = r.i16();
    p.max = r.i16();
  }
  return r.ok();
}

// The result is the coarsest level whose block is no wider than a column, or -1 when even level
// 0's block is wider. For example, with blocks of 64, 256 and 1024 and 300 frames per column,
// level 1 is chosen.
int Overview::LevelFor(double framesPerColumn) {
  int chosen = -1;
  for (int level = 0; level < kOverviewLevels; ++level) {
    if (static_cast<double>(OverviewBlockFrames(level)) <= framesPerColumn) chosen = level;
  }
  return chosen;
}

bool Overview::Columns(double firstFrame, double framesPerColumn, int columns, std::vector<Peak>& out) const {
  // out is always resized to columns × channels and filled with empty peaks. Columns that no entry
  // reaches therefore keep the inverted kEmptyPeak.
  out.assign(static_cast<std::size_t>(std::max(0, columns) * channels_), kEmptyPeak);
  const int level = LevelFor(framesPerColumn);
  if (level < 0 || fd_ < 0) return false;
  const double block = static_cast<double>(OverviewBlockFrames(level));
  const double endFrame = std::min(static_cast<double>(frames_), firstFrame + framesPerColumn * columns);
  if (endFrame <= firstFrame || columns <= 0) return true;
  // Entries are given to the column their first frame falls in; an entry that began before the
  // first column counts for it.
  const std::int64_t firstEntry = std::max<std::int64_t>(0, static_cast<std::int64_t>(firstFrame / block));
  // The range runs from the entry holding firstFrame to the entry holding the last frame before
  // endFrame, capped at the level's last entry.
  const std::int64_t lastEntry =
      std::min(Entries(level) - 1, static_cast<std::int64_t>(std::ceil(endFrame / block)) - 1);
  if (lastEntry < firstEntry) return true;
  if (!Read(level, firstEntry, lastEntry - firstEntry + 1, scratch_)) return false;
  for (std::int64_t e = firstEntry; e <= lastEntry; ++e) {
    const double start = static_cast<double>(e) * block;
    // For example, with blocks of 16, firstFrame 100 and 50 frames per column, entry 6 starts at
    // frame 96, gives column -1, and is clamped into column 0.
    int column = static_cast<int>(std::floor((start - firstFrame) / framesPerColumn));
    column = std::clamp(column, 0, columns - 1);
    for (int c = 0; c < channels_; ++c) {
      Widen(out[static_cast<std::size_t>(column * channels_ + c)],
            scratch_[static_cast<std::size_t>((e - firstEntry) * channels_ + c)]);
    }
  }
  return true;
}

OverviewTask::OverviewTask(std::string soundfile) : soundfile_(std::move(soundfile)) {
  // The worker thread writes result_, progress_ and finished_. The destructor joins it, so the
  // thread never outlives the task object.
  thread_ = std::thread([this] {
    result_ = BuildOverview(
        soundfile_, [this](double fraction) { progress_.store(fraction); }, &cancel_);
    finished_.store(true);
  });
}

OverviewTask::~OverviewTask() {
  // Setting cancel first makes a running build stop at its next read, so the join does not wait
  // for the whole soundfile.
  cancel_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace velt::desk
