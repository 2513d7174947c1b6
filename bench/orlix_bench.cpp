// Writing the BIN image of a 60-minute playlist (twelve 5-minute CD-format soundfiles, about 635 MB)
// from the page cache into the page cache, next to plain copying of the same bytes into one file
// (read(2)/write(2) in 1 MiB blocks, what `cat a b c > out` does) and to `cat` itself, all in the same run.
// The figure that matters is the counter "vs_copy": image time over copy time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdwriter/cue_compiler.h"
#include "cdwriter/disc_image.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "playlist/cd_preparation.h"
#include "playlist/orlix_doc.h"

namespace {

constexpr int kFiles = 12;
constexpr std::int64_t kFramesPerFile = 44100LL * 300;  // 5 minutes each
constexpr std::int64_t kBlockFrames = 64 * 1024;

// In memory (tmpfs) when the machine has it, so that the disk's writeback does not drown the figure:
// every contender reads and writes the page cache only.
std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
  static const std::string folder = base + "/velt-orlix-bench-" + std::to_string(::getpid());
  return folder;
}

struct Disc {
  std::vector<std::string> files;
  velt::cd::CompiledDisc compiled;
};

const Disc& SixtyMinutes() {
  static Disc disc;
  if (!disc.files.empty()) return disc;
  ::mkdir(Folder().c_str(), 0700);
  std::atexit([] { std::system(("rm -rf '" + Folder() + "'").c_str()); });
  velt::SilentUserInterface ui;
  velt::COrlixDoc doc(ui);
  std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames * 2));
  for (int f = 0; f < kFiles; ++f) {
    const std::string path = Folder() + "/track" + std::to_string(f) + ".wav";
    velt::WaveFile file;
    file.Open(path, velt::kOpenCreateReadWrite);
    file.SetHeader(velt::WaveHeader::Pcm(2, 44100, 16));
    for (std::int64_t done = 0; done < kFramesPerFile; done += kBlockFrames) {
      const std::int64_t n = std::min(kBlockFrames, kFramesPerFile - done);
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::int16_t>(i * 7 + f + done);
      file.Write(block.data(), n);
    }
    file.FlushHeader();
    file.Close();
    doc.AddFile(path);
    disc.files.push_back(path);
  }
  const std::optional<velt::CdPlan> plan = velt::PrepareCd(doc, ui);
  velt::cd::CueError error;
  if (!plan || !velt::cd::CompileTracks(plan->tracks, disc.compiled, error)) std::abort();
  return disc;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double WriteImage(const Disc& disc) {
  velt::SilentUserInterface ui;
  velt::NoProgress progress;
  const velt::cd::DiscImagePaths paths = velt::cd::ImagePathsFor(Folder() + "/image");
  const auto start = std::chrono::steady_clock::now();
  if (velt::cd::WriteDiscImage(disc.compiled, paths, ui, progress) != velt::RunStatus::Done) std::abort();
  return Seconds(std::chrono::steady_clock::now() - start);
}

double PlainCopy(const Disc& disc) {
  std::vector<char> buffer(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  const int out = ::open((Folder() + "/copy.raw").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  for (const std::string& path : disc.files) {
    const int in = ::open(path.c_str(), O_RDONLY);
    while (const ssize_t got = ::read(in, buffer.data(), buffer.size())) {
      if (got < 0 || ::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) std::abort();
    }
    ::close(in);
  }
  ::close(out);
  return Seconds(std::chrono::steady_clock::now() - start);
}

double Cat(const Disc& disc) {
  std::string command = "cat";
  for (const std::string& path : disc.files)
    command += " '" + path + "'";
  command += " > '" + Folder() + "/cat.raw'";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  return Seconds(std::chrono::steady_clock::now() - start);
}

void ImageOfSixtyMinutes(benchmark::State& state) {
  const Disc& disc = SixtyMinutes();
  // Warm the page cache and the output files' blocks once, for every contender alike.
  WriteImage(disc);
  PlainCopy(disc);
  Cat(disc);
  double image = 0, copy = 0, cat = 0;
  for (auto _ : state) {
    const double seconds = WriteImage(disc);
    state.SetIterationTime(seconds);
    image += seconds;
    copy += PlainCopy(disc);
    cat += Cat(disc);
  }
  const auto bytes = static_cast<std::int64_t>(disc.compiled.endAddress) * velt::cd::kBytesPerFrame;
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["vs_copy"] = image / copy;
  state.counters["vs_cat"] = image / cat;
  state.counters["copy_GBps"] =
      static_cast<double>(bytes) * static_cast<double>(state.iterations()) / copy / 1e9;
}
BENCHMARK(ImageOfSixtyMinutes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
