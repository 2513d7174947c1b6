// The soundfile window on a one-hour 44.1 kHz 16-bit stereo soundfile (635 MB):
// - computing its min/max overview against reading the file once (as float samples, the way every
//   engine reads, and as raw 16-bit samples): the ratio must stay at or below 1;
// - painting the waveform view (1280 x 400) at several zooms, the whole hour down to single samples,
//   and while scrolling: each paint must fit a 60 Hz frame (16.7 ms).
// The file is made once in $TMPDIR (or /tmp) and kept for later runs; VELT_DESK_BENCH_MINUTES makes
// a shorter one for a quick look.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/buffered_file.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "desk/overview.h"
#include "desk/soundfile_window.h"
#include "desk/waveform_view.h"

namespace {

std::int64_t Minutes() {
  const char* given = std::getenv("VELT_DESK_BENCH_MINUTES");
  return given != nullptr ? std::max(1, std::atoi(given)) : 60;
}

const std::string& BenchFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr ? tmp : "/tmp";
    const std::int64_t frames = Minutes() * 60 * 44100;
    std::string p = folder + "/velt-desk-bench-" + std::to_string(Minutes()) + "min.wav";
    velt::SilentUserInterface quiet;
    velt::WaveFile existing(&quiet);
    if (existing.Open(p, velt::kOpenRead) && existing.GetLength() == frames) return p;
    existing.Close();
    velt::WaveHeader header = velt::WaveHeader::Pcm(2, 44100, 16);
    header.dataSize = static_cast<std::int32_t>(frames * 4);
    header.riffSize = 36 + header.dataSize;
    const auto bytes = header.Encode();
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::exit(1);
    // A tone whose level wanders, so that the overview is not flat.
    std::vector<std::int16_t> piece(2 * 44100);
    for (std::int64_t done = 0; done < frames; done += 44100) {
      for (std::size_t i = 0; i < piece.size() / 2; ++i) {
        const double t = static_cast<double>(done + static_cast<std::int64_t>(i));
        const double level = 8000 + 7000 * std::sin(t / 44100 / 7);
        piece[2 * i] = static_cast<std::int16_t>(level * std::sin(t * 0.0627));
        piece[2 * i + 1] = static_cast<std::int16_t>(level * 0.5 * std::sin(t * 0.031));
      }
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(44100, frames - done) * 4);
      if (::write(fd, piece.data(), n) != static_cast<ssize_t>(n)) std::exit(1);
    }
    ::close(fd);
    return p;
  }();
  return path;
}

void ReadFloatOnce(benchmark::State& state) {
  BenchFile();  // made before the clock runs
  velt::SilentUserInterface quiet;
  std::vector<float> buffer(65536 * 2);
  for (auto _ : state) {
    velt::WaveFile file(&quiet);
    if (!file.Open(BenchFile(), velt::kOpenRead)) state.SkipWithError("cannot open");
    std::int64_t total = 0;
    std::int64_t got = 0;
    while ((got = file.ReadSamples(buffer.data(), 65536)) > 0)
      total += got;
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(ReadFloatOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadRawOnce(benchmark::State& state) {
  BenchFile();  // made before the clock runs
  velt::SilentUserInterface quiet;
  std::vector<std::int16_t> buffer(65536 * 2);
  for (auto _ : state) {
    velt::WaveFile file(&quiet);
    if (!file.Open(BenchFile(), velt::kOpenRead)) state.SkipWithError("cannot open");
    std::int64_t total = 0;
    std::int64_t got = 0;
    while ((got = file.Read(buffer.data(), 65536)) > 0)
      total += got;
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(ReadRawOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void ComputeOverview(benchmark::State& state) {
  BenchFile();  // made before the clock runs
  for (auto _ : state) {
    const velt::desk::OverviewBuildResult result = velt::desk::BuildOverview(BenchFile(), nullptr, nullptr);
    if (result.status != velt::desk::OverviewBuild::Done) state.SkipWithError(result.reason.c_str());
  }
}
BENCHMARK(ComputeOverview)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window on the file with its overview, sized like a large window.
struct Fixture {
  Fixture() : paste("/tmp/velt-desk-bench-paste.wav", "/tmp/velt-desk-bench-paste.det") {
    services.ui = &quiet;
    services.settings = &settings;
    services.paste = &paste;
    services.temporaryFolder = "/tmp";
    if (!overview.Open(BenchFile())) velt::desk::BuildOverview(BenchFile(), nullptr, nullptr);
    window = std::make_unique<velt::desk::SoundfileWindow>(BenchFile(), services);
    window->resize(1280, 420);
    window->show();
    while (!window->OverviewReady())
      QApplication::processEvents();
    image = QImage(window->View()->size(), QImage::Format_RGB32);
  }
  void Paint() { window->View()->render(&image); }
  velt::SilentUserInterface quiet;
  velt::Settings settings;
  velt::PasteBuffer paste;
  velt::desk::WindowServices services;
  velt::desk::Overview overview;
  std::unique_ptr<velt::desk::SoundfileWindow> window;
  QImage image;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Frames per pixel: 0 the whole file; otherwise the value given / 1000.
void Paint(benchmark::State& state) {
  Fixture& f = TheFixture();
  const double fpp = state.range(0) == 0 ? static_cast<double>(f.window->Length()) / f.window->PlotWidth()
                                         : static_cast<double>(state.range(0)) / 1000.0;
  f.window->ShowView(f.window->Length() / 3, fpp);
  for (auto _ : state)
    f.Paint();
  state.counters["framesPerPixel"] = f.window->FramesPerPixel();
}
BENCHMARK(Paint)
    ->Arg(0)        // the whole hour
    ->Arg(2067000)  // one minute on the screen
    ->Arg(34000)    // one second
    ->Arg(1000)     // one sample a pixel, from the samples
    ->Arg(62)       // single samples as points
    ->Unit(benchmark::kMillisecond);

// Scrolling a tenth of the screen per paint, through parts not painted before.
void PaintScrolling(benchmark::State& state) {
  Fixture& f = TheFixture();
  const double fpp = static_cast<double>(state.range(0)) / 1000.0;
  qint64 first = 0;
  const qint64 step = static_cast<qint64>(f.window->PlotWidth() * fpp / 10);
  for (auto _ : state) {
    first += step;
    if (first > f.window->Length() - step * 10) first = 0;
    f.window->ShowView(first, fpp);
    f.Paint();
  }
}
BENCHMARK(PaintScrolling)->Arg(2067000)->Arg(34000)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
