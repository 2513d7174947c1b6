// Sequential soundfile reads and writes in 64 KiB blocks from the page cache, next to plain read(2)
// of the same file (what `cat FILE > /dev/null` does) and memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/wave_file.h"

namespace {

// 16 Mi frames of 4 bytes each (two 16-bit channels) is 64 MiB of audio; every benchmark reports
// iterations × kFrames × 4 bytes processed.
constexpr std::int64_t kFrames = 16 * 1024 * 1024;  // 64 MiB of 16-bit stereo
constexpr std::int64_t kBlockBytes = 64 * 1024;
// 65536 / 4 = 16384 frames per 64 KiB block, so kFrames is exactly 1024 blocks and the
// block-stepping loops below end without a partial block.
constexpr std::int64_t kBlockFrames = kBlockBytes / 4;

// Creates the shared input file on the first call in the process and only returns its path on
// later calls; the path carries the pid so concurrent runs use different files.
std::string BenchFile() {
  const char* tmp = std::getenv("TMPDIR");
  // Static so that the capture-less atexit lambda below can still name it.
  static const std::string path =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/velt-bench-" + std::to_string(::getpid()) + ".wav";
  static bool made = false;
  if (!made) {
    velt::WaveFile file;
    file.Open(path, velt::kOpenCreateReadWrite);
    file.SetHeader(velt::WaveHeader::Pcm(2, 44100, 16));
    std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames * 2));
    // Fills the block with a repeating ramp (i × 31 cut to 16 bits); the same block is written
    // 1024 times.
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<std::int16_t>(i * 31);
    for (std::int64_t done = 0; done < kFrames; done += kBlockFrames)
      file.Write(block.data(), kBlockFrames);
    file.FlushHeader();
    file.Close();
    // Removal is registered only after the file exists, so it runs once at process exit.
    std::atexit([] { ::unlink(path.c_str()); });
    made = true;
  }
  return path;
}

// Each iteration opens the file anew, so the header parse and open cost are timed along with the
// block reads.
void WaveFileRead(benchmark::State& state) {
  const std::string path = BenchFile();
  std::vector<std::uint8_t> block(kBlockBytes);
  for (auto _ : state) {
    velt::WaveFile file;
    file.Open(path, velt::kOpenRead);
    std::int64_t frames = 0;
    // A return of 0 ends the loop at end of data, and a negative return ends it through the break.
    while (const std::int64_t got = file.Read(block.data(), kBlockFrames)) {
      if (got < 0) break;
      frames += got;
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(WaveFileRead)->Unit(benchmark::kMillisecond);

// Reads the same file in blocks of the same size through read(2); if open fails, fd is -1, read
// returns a negative value and the loop stops at once.
void PlainRead(benchmark::State& state) {
  const std::string path = BenchFile();
  std::vector<std::uint8_t> block(kBlockBytes);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::int64_t bytes = 0;
    while (const ssize_t got = ::read(fd, block.data(), block.size())) {
      if (got < 0) break;
      bytes += got;
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

void WaveFileWrite(benchmark::State& state) {
  // Writes to a sibling path so the shared input file stays intact; each iteration recreates and
  // truncates it, and it is removed after timing.
  const std::string path = BenchFile() + ".out";
  std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames * 2), 3);
  for (auto _ : state) {
    velt::WaveFile file;
    file.Open(path, velt::kOpenCreateReadWrite);
    file.SetHeader(velt::WaveHeader::Pcm(2, 44100, 16));
    for (std::int64_t done = 0; done < kFrames; done += kBlockFrames)
      file.Write(block.data(), kBlockFrames);
    file.FlushHeader();
    file.Close();
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(WaveFileWrite)->Unit(benchmark::kMillisecond);

void PlainWrite(benchmark::State& state) {
  const std::string path = BenchFile() + ".raw";
  std::vector<std::uint8_t> block(kBlockBytes, 3);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    // Steps by bytes: 64 MiB / 64 KiB gives 1024 write calls, and a failed write stops the
    // iteration early.
    for (std::int64_t done = 0; done < kFrames * 4; done += kBlockBytes) {
      if (::write(fd, block.data(), block.size()) < 0) break;
    }
    ::close(fd);
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);

void Memcpy(benchmark::State& state) {
  // Both 64 MiB buffers are allocated outside the timed loop, so only the block copies are
  // measured.
  std::vector<std::uint8_t> from(static_cast<std::size_t>(kFrames * 4), 1), to(from.size());
  for (auto _ : state) {
    for (std::int64_t at = 0; at < kFrames * 4; at += kBlockBytes) {
      std::memcpy(to.data() + at, from.data() + at, kBlockBytes);
    }
    // Keeps the compiler from treating the copies into `to` as dead stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
