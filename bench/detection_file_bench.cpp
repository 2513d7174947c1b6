// Detection files for a 2-hour 44.1 kHz soundfile (317 520 000 samples) with a mark every 1000
// samples, each figure next to a peer measured in the same run:
// - a random lookup of one sample against one plain pread of a block's 18480 bytes (and the table and
//   block reads a lookup costs, which must stay at most one each);
// - reading the whole file in 64 KiB pieces against memcpy of the same bytes and against play time;
// - MakeZeroDetectionFile for the 2 hours against play time and against writing the same number of
//   zero bytes to a plain file, as `cat /dev/zero` would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/detection_file.h"

namespace {

// Samples per second; kSamples below is 2 * 3600 * 44100 = 317 520 000, and kPlaySeconds is 7200.
constexpr std::int64_t kRate = 44100;
constexpr std::int64_t kSamples = 2 * 3600 * kRate;
constexpr std::int64_t kPiece = 65536;
constexpr double kPlaySeconds = static_cast<double>(kSamples) / kRate;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The process id in the name keeps two runs at once from sharing or deleting each other's files;
// an unset or empty TMPDIR falls back to /tmp.
std::string ScratchPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/velt-bench-" + std::to_string(::getpid()) + "-" + name;
}

// The marked 2-hour file, made once per run.
const std::string& MarkedFile() {
  // The static lambda runs on the first call only, so every benchmark reuses one file and its
  // build time stays out of their figures.
  static const std::string path = [] {
    const std::string p = ScratchPath("marks.det");
    velt::DetectionFile file;
    file.Open(p, velt::kOpenCreateReadWrite);
    // 1 000 000 is a multiple of 1000, and so is the last, shorter piece of 520 000 bytes, so the
    // marks stay exactly 1000 samples apart across pieces.
    std::vector<std::uint8_t> piece(1000000, 0);
    for (std::size_t i = 0; i < piece.size(); i += 1000)
      piece[i] = 0x02;
    for (std::int64_t done = 0; done < kSamples;) {
      const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), kSamples - done);
      file.Write(piece.data(), n);
      done += n;
    }
    file.Close();
    // ScratchPath gives the same name again within this process, so the file is removed at exit.
    std::atexit([] { ::unlink(ScratchPath("marks.det").c_str()); });
    return p;
  }();
  return path;
}

void RandomSampleLookup(benchmark::State& state) {
  velt::DetectionFile file;
  file.Open(MarkedFile(), velt::kOpenRead);
  const int fd = ::open(MarkedFile().c_str(), O_RDONLY);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(velt::DetectionFile::kBlockSize));
  // A fixed nonzero seed for the xorshift generator makes each run look up the same positions.
  std::uint64_t seed = 88172645463325252ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  constexpr int kLookups = 1000;
  std::int64_t mostTables = 0, mostBlocks = 0, lookups = 0;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
      // Taking the counters before and after each lookup gives that lookup's own table and block
      // reads; the largest seen over all lookups is reported.
      const auto before = file.Stats();
      const auto at = static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(kSamples));
      std::uint8_t byte = 0;
      file.Seek(at, velt::SeekOrigin::Begin);
      file.Read(&byte, 1);
      benchmark::DoNotOptimize(byte);
      mostTables = std::max(mostTables, file.Stats().tableReads - before.tableReads);
      mostBlocks = std::max(mostBlocks, file.Stats().blockReads - before.blockReads);
    }
    const double elapsed = Seconds(start);
    ours += elapsed;
    const auto peerStart = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
      // The peer reads a whole block at a random block's offset, from the same generator, so it
      // costs one pread of kBlockSize bytes.
      const auto n = static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(file.BlockCount()));
      benchmark::DoNotOptimize(::pread(fd, block.data(), block.size(), velt::DetectionFile::BlockOffset(n)));
    }
    peer += Seconds(peerStart);
    lookups += kLookups;
    // Only the lookups' time is reported as the iteration's; the pread time goes into the
    // x_block_pread ratio alone.
    state.SetIterationTime(elapsed);
  }
  ::close(fd);
  state.counters["us_per_lookup"] = 1e6 * ours / static_cast<double>(lookups);
  state.counters["x_block_pread"] = ours / peer;
  state.counters["most_table_reads"] = static_cast<double>(mostTables);
  state.counters["most_block_reads"] = static_cast<double>(mostBlocks);
  state.counters["blocks"] = static_cast<double>(file.BlockCount());
}
// UseManualTime makes the reported time the one given to SetIterationTime, not the whole loop
// body's.
BENCHMARK(RandomSampleLookup)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SequentialRead(benchmark::State& state) {
  velt::DetectionFile file;
  file.Open(MarkedFile(), velt::kOpenRead);
  std::vector<std::uint8_t> piece(kPiece), source(kPiece, 1);
  double ours = 0, peer = 0;
  std::int64_t marks = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    file.Seek(0, velt::SeekOrigin::Begin);
    marks = 0;
    // Read returns 0 at the end of the file, which ends the loop; a negative result stops it too.
    // Counting pieces that start with a mark keeps the reads from being optimized away.
    while (const std::int64_t got = file.Read(piece.data(), kPiece)) {
      if (got < 0) break;
      marks += piece[0] != 0;
    }
    const double elapsed = Seconds(start);
    ours += elapsed;
    const auto peerStart = Clock::now();
    for (std::int64_t done = 0; done < kSamples; done += kPiece) {
      // The last copy is shorter: 317 520 000 - 4844 * 65536 = 63 616 bytes.
      std::memcpy(piece.data(), source.data(), static_cast<std::size_t>(std::min(kPiece, kSamples - done)));
      benchmark::ClobberMemory();
    }
    peer += Seconds(peerStart);
    state.SetIterationTime(elapsed);
  }
  benchmark::DoNotOptimize(marks);
  const double n = static_cast<double>(state.iterations());
  // Samples read per second over all iterations, in millions.
  state.counters["Msamples_per_s"] = static_cast<double>(kSamples) * n / ours / 1e6;
  state.counters["x_memcpy"] = ours / peer;
  // How many times faster than real time: 7200 s of audio per iteration over the seconds taken.
  state.counters["x_faster_than_play"] = kPlaySeconds * n / ours;
}
BENCHMARK(SequentialRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void MakeZeroTwoHours(benchmark::State& state) {
  const std::string path = ScratchPath("zero.det");
  const std::string plain = ScratchPath("zero.raw");
  std::vector<std::uint8_t> zeros(32768, 0);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    velt::MakeZeroDetectionFile(path, kSamples, -1);
    const double elapsed = Seconds(start);
    ours += elapsed;
    const auto peerStart = Clock::now();
    const int fd = ::open(plain.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    // Whole 32768-byte writes overshoot a little: 9690 of them write 317 521 920 bytes, 1920 more
    // than kSamples.
    for (std::int64_t done = 0; done < kSamples; done += static_cast<std::int64_t>(zeros.size())) {
      if (::write(fd, zeros.data(), zeros.size()) < 0) break;
    }
    ::close(fd);
    peer += Seconds(peerStart);
    ::unlink(plain.c_str());
    state.SetIterationTime(elapsed);
  }
  ::unlink(path.c_str());
  const double n = static_cast<double>(state.iterations());
  state.counters["x_faster_than_play"] = kPlaySeconds * n / ours;
  // Above 1 means MakeZeroDetectionFile took less time than writing the zero bytes plainly.
  state.counters["x_faster_than_plain_write"] = peer / ours;
}
BENCHMARK(MakeZeroTwoHours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
