/*
 * Checks that building an overview stores, for each level, the per-block minimum and maximum of
 * every channel, and that these match a reference computed directly from the samples as read back
 * from the soundfile. SetUp points XDG_CACHE_HOME at the scratch folder and TearDown restores it,
 * so any store that falls back to the cache stays inside the test directory. Most tests follow the
 * same order: WriteSoundfile, BuildOverview, then Overview::Open followed by Read or Columns.
 * Further tests cover where the store is placed, the rejection of stale or truncated stores, the
 * background task and cancellation.
 */
#include "desk/overview.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "core/buffered_file.h"
#include "core/wave_file.h"
#include "testsupport/files.h"

namespace velt::desk {
namespace {

using velt::testing::FileExists;
using velt::testing::ReadBytes;
using velt::testing::ScratchDir;
using velt::testing::WriteBytes;

// Writes a soundfile of the format with pseudo-random samples (16-bit units) and returns them.
std::vector<float> WriteSoundfile(const std::string& path, const WaveHeader& format, std::int64_t frames,
                                  unsigned seed) {
  // A fixed seed per call makes every case reproducible, and different seeds give the changed-file
  // test other samples of the same length.
  std::mt19937 random(seed);
  // The range is a full 16-bit scale; formats with fewer or more bits quantise these values when
  // the file is written.
  std::uniform_real_distribution<float> value(-32768.0F, 32767.0F);
  std::vector<float> samples(static_cast<std::size_t>(frames * format.channels));
  for (float& s : samples)
    s = value(random);
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenCreateReadWrite));
  EXPECT_TRUE(file.SetHeader(format));
  EXPECT_EQ(file.WriteSamples(samples.data(), frames), frames);
  EXPECT_TRUE(file.FlushHeader());
  file.Close();
  // What the file holds after quantisation, read back the way every engine reads.
  WaveFile back;
  // Reading back into the same buffer replaces the random values with what the format kept, for
  // example far coarser steps for 8-bit, so the reference is built from what any reader of the
  // file sees.
  EXPECT_TRUE(back.Open(path, kOpenRead));
  EXPECT_EQ(back.ReadSamples(samples.data(), frames), frames);
  return samples;
}

// The reference: every entry of a level from the samples directly.
std::vector<Peak> Reference(const std::vector<float>& samples, int channels, int level) {
  // Samples are interleaved, so the frame count is the sample count divided by the channel count.
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
  const std::int64_t block = OverviewBlockFrames(level);
  std::vector<Peak> out;
  // The last block may be shorter than block; the inner loop stops at frames, so a length such as
  // 70001 still yields one entry for the remainder.
  for (std::int64_t from = 0; from < frames; from += block) {
    for (int c = 0; c < channels; ++c) {
      // Starting lo and hi at the block's first sample, not at zero, keeps an all-positive block
      // from reporting a minimum of 0.
      float lo = samples[static_cast<std::size_t>(from * channels + c)];
      float hi = lo;
      for (std::int64_t f = from; f < std::min(frames, from + block); ++f) {
        lo = std::min(lo, samples[static_cast<std::size_t>(f * channels + c)]);
        hi = std::max(hi, samples[static_cast<std::size_t>(f * channels + c)]);
      }
      // Entries are pushed channel by channel within each block, so entry (block b, channel c)
      // sits at b * channels + c.
      out.push_back(Peak{PeakFloor(lo), PeakCeil(hi)});
    }
  }
  return out;
}

class OverviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CACHE_HOME");
    // Whether the variable existed is kept apart from its value, because TearDown must unset it
    // rather than set it empty when it was absent.
    if (old != nullptr) oldCache_ = old;
    hadCache_ = old != nullptr;
    // The final 1 overwrites any value already present, so every build in a test sees the scratch
    // cache folder.
    setenv("XDG_CACHE_HOME", dir_.File("cache").c_str(), 1);
  }
  void TearDown() override {
    if (hadCache_) {
      setenv("XDG_CACHE_HOME", oldCache_.c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
  }
  ScratchDir dir_;
  std::string oldCache_;
  bool hadCache_ = false;
};

TEST_F(OverviewTest, EveryLevelHoldsTheMinimumAndMaximumOfItsBlocksInEveryFormat) {
  struct Case {
    const char* name;
    WaveHeader format;
    std::int64_t frames;
  };
  // Lengths that end inside a block and cross the computation's read blocks and the upper levels.
  const Case cases[] = {
      {"8-bit mono", WaveHeader::Pcm(1, 22050, 8), 70001},
      {"16-bit stereo", WaveHeader::Pcm(2, 44100, 16), 140000},
      {"24-bit stereo", WaveHeader::Pcm(2, 48000, 24), 66000},
      {"32-bit mono", WaveHeader::Pcm(1, 48000, 32), 4097},
      {"float stereo", WaveHeader::Float(2, 96000), 65536 + 255},
      {"16-bit mono, shorter than a block", WaveHeader::Pcm(1, 44100, 16), 100},
  };
  // The seed also names the file, so each case writes its own soundfile and gets its own store
  // beside it.
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(std::string("f") + std::to_string(seed) + ".wav");
    const std::vector<float> samples = WriteSoundfile(path, c.format, c.frames, seed++);
    double lastProgress = 0;
    const OverviewBuildResult built = BuildOverview(
        path, [&](double f) { lastProgress = f; }, nullptr);
    ASSERT_EQ(built.status, OverviewBuild::Done) << built.reason;
    // With no place given, a build that can write beside the soundfile stores its overview there.
    EXPECT_EQ(built.storedAt, OverviewPathBeside(path));
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
    Overview overview;
    ASSERT_TRUE(overview.Open(path));
    EXPECT_EQ(overview.Channels(), c.format.channels);
    EXPECT_EQ(overview.Frames(), c.frames);
    for (int level = 0; level < kOverviewLevels; ++level) {
      SCOPED_TRACE(level);
      std::vector<Peak> read;
      ASSERT_TRUE(overview.Read(level, 0, overview.Entries(level), read));
      EXPECT_EQ(read, Reference(samples, c.format.channels, level));
    }
    std::vector<Peak> read;
    // Level 0 has Entries(0) entries, so a read starting at that index must fail.
    EXPECT_FALSE(overview.Read(0, overview.Entries(0), 1, read)) << "past the last entry";
  }
}

TEST_F(OverviewTest, ColumnsGatherTheEntriesThatBeginInThem) {
  const std::string path = dir_.File("a.wav");
  const std::vector<float> samples = WriteSoundfile(path, WaveHeader::Pcm(2, 44100, 16), 300000, 7);
  ASSERT_EQ(BuildOverview(path, nullptr, nullptr).status, OverviewBuild::Done);
  Overview overview;
  ASSERT_TRUE(overview.Open(path));
  // A width of 100 frames per pixel is finer than level 0, so LevelFor gives -1; wider views map
  // to coarser levels, up to 2 for 1e7.
  EXPECT_EQ(Overview::LevelFor(100.0), -1);
  EXPECT_EQ(Overview::LevelFor(256.0), 0);
  EXPECT_EQ(Overview::LevelFor(5000.0), 1);
  EXPECT_EQ(Overview::LevelFor(1e7), 2);

  for (double fpp : {300.0, 1000.0, 4096.0, 70000.0}) {
    SCOPED_TRACE(fpp);
    const double first = 10000.0;
    const int columns = 64;
    std::vector<Peak> got;
    ASSERT_TRUE(overview.Columns(first, fpp, columns, got));
    const int level = Overview::LevelFor(fpp);
    const std::vector<Peak> entries = Reference(samples, 2, level);
    const std::int64_t block = OverviewBlockFrames(level);
    // Each column starts inverted (min 32767, max -32768), so the first entry gathered sets both
    // bounds and a column with no entry keeps this empty marker.
    std::vector<Peak> want(static_cast<std::size_t>(columns * 2), Peak{32767, -32768});
    for (std::size_t e = 0; e < entries.size() / 2; ++e) {
      const double start = static_cast<double>(e) * static_cast<double>(block);
      // Entries ending at or before first, or starting at or after the right edge (10000 + 64 *
      // fpp, which is 29200 at fpp 300), do not touch any column.
      if (start + static_cast<double>(block) <= first || start >= first + fpp * columns) continue;
      // An entry goes to the column where it begins; one that starts 200 frames before first at
      // fpp 300 gives floor(-0.67) = -1 and is clamped into column 0.
      const int column = std::clamp(static_cast<int>(std::floor((start - first) / fpp)), 0, columns - 1);
      for (std::size_t c = 0; c < 2; ++c) {
        // The expected result is interleaved like the entries: column * 2 + channel.
        Peak& w = want[static_cast<std::size_t>(column) * 2 + c];
        w.min = std::min(w.min, entries[e * 2 + c].min);
        w.max = std::max(w.max, entries[e * 2 + c].max);
      }
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(OverviewTest, AChangedSoundfileIsComputedAgain) {
  const std::string path = dir_.File("a.wav");
  WriteSoundfile(path, WaveHeader::Pcm(1, 44100, 16), 5000, 1);
  ASSERT_EQ(BuildOverview(path, nullptr, nullptr).status, OverviewBuild::Done);
  Overview overview;
  ASSERT_TRUE(overview.Open(path));

  // Same length, other samples, a later modification time.
  const std::vector<float> changed = WriteSoundfile(path, WaveHeader::Pcm(1, 44100, 16), 5000, 2);
  // The access time is set to now, and the modification time is pushed 10 seconds ahead so that it
  // differs from the first write even within the same second.
  struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  times[1].tv_sec = ::time(nullptr) + 10;
  times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // The store still describes the old samples, so Open must refuse it until the overview is built
  // again.
  EXPECT_FALSE(overview.Open(path)) << "an overview of the old samples";

  ASSERT_EQ(BuildOverview(path, nullptr, nullptr).status, OverviewBuild::Done);
  ASSERT_TRUE(overview.Open(path));
  std::vector<Peak> read;
  ASSERT_TRUE(overview.Read(0, 0, overview.Entries(0), read));
  EXPECT_EQ(read, Reference(changed, 1, 0));

  // A damaged store is not believed.
  overview.Close();
  std::vector<std::uint8_t> bytes = ReadBytes(OverviewPathBeside(path));
  // Dropping only the final byte leaves the store one byte short, and Open must reject it.
  bytes.resize(bytes.size() - 1);
  WriteBytes(OverviewPathBeside(path), bytes);
  EXPECT_FALSE(overview.Open(path));
}

TEST_F(OverviewTest, GoesToTheCacheFolderWhenTheSoundfilesFolderCannotBeWritten) {
  const std::string path = dir_.File("a.wav");
  WriteSoundfile(path, WaveHeader::Pcm(2, 44100, 16), 3000, 3);
  const OverviewBuildResult forced = BuildOverview(path, nullptr, nullptr, OverviewPlace::Cache);
  ASSERT_EQ(forced.status, OverviewBuild::Done) << forced.reason;
  EXPECT_EQ(forced.storedAt, OverviewPathInCache(path));
  // A rfind at position 0 is a prefix test: the store must lie under the scratch cache folder set
  // in SetUp, in velt/overviews/.
  EXPECT_EQ(forced.storedAt.rfind(dir_.File("cache/velt/overviews/"), 0), 0U) << forced.storedAt;
  // When the cache place is forced, nothing may be written beside the soundfile.
  EXPECT_FALSE(FileExists(OverviewPathBeside(path)));
  Overview overview;
  ASSERT_TRUE(overview.Open(path));
  // With no store beside the soundfile, Open finds the one in the cache and reports where it is.
  EXPECT_EQ(overview.StorePath(), forced.storedAt);
}

TEST_F(OverviewTest, AReadOnlyFolderSendsTheOverviewToTheCache) {
  // Permission bits do not stop root, so the fallback could not be observed.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  const std::string path = dir_.File("a.wav");
  WriteSoundfile(path, WaveHeader::Pcm(2, 44100, 16), 3000, 3);
  ::mkdir(dir_.File("cache").c_str(), 0700);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  const OverviewBuildResult fallen = BuildOverview(path, nullptr, nullptr);
  ::chmod(dir_.path().c_str(), 0755);
  ASSERT_EQ(fallen.status, OverviewBuild::Done) << fallen.reason;
  EXPECT_EQ(fallen.storedAt, OverviewPathInCache(path));
}

TEST_F(OverviewTest, TheTaskComputesInTheBackgroundAndACancelStoresNothing) {
  const std::string path = dir_.File("a.wav");
  WriteSoundfile(path, WaveHeader::Pcm(2, 44100, 16), 200000, 4);
  {
    // The task starts building when it is constructed; the loop polls every millisecond until it
    // reports Finished, and the scope ends before Open is called.
    OverviewTask task(path);
    while (!task.Finished())
      ::usleep(1000);
    EXPECT_EQ(task.Result().status, OverviewBuild::Done);
    EXPECT_DOUBLE_EQ(task.Progress(), 1.0);
  }
  Overview overview;
  EXPECT_TRUE(overview.Open(path));

  // The existing store is removed so the test can show that a cancelled build leaves no file
  // behind.
  ASSERT_EQ(::unlink(OverviewPathBeside(path).c_str()), 0);
  // The cancel flag is already true when the build starts, so it must return Cancelled and write
  // no store.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(BuildOverview(path, nullptr, &cancel).status, OverviewBuild::Cancelled);
  EXPECT_FALSE(FileExists(OverviewPathBeside(path)));
  EXPECT_FALSE(overview.Open(path));
}

}  // namespace
}  // namespace velt::desk
