// DeClick's speed as processing time / play time on 44.1 kHz music with a few clicks a second, on one
// thread, next to `ffmpeg -af adeclick` (its defaults) on the same file in the same run.
//
// Times are CPU seconds (the process's own for Velt, its children's for ffmpeg, all threads counted),
// so that other work on the machine does not enter the figures; wall-clock ratios are shown too.
// Counters: velt_per_channel and ffmpeg_per_channel are processing time / (play time x channels);
// faster_than_ffmpeg is ffmpeg's CPU time over Velt's for the same file; wide_over_16bit is the CPU
// time on the same take in 24-bit PCM or 32-bit float over the time on its 16-bit original.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/user_interface.h"
#include "core/wave_file.h"
#include "restore/declick_engine.h"
#include "restore/tests/click_fixture.h"
#include "testsupport/files.h"

namespace {

constexpr double kSeconds = 30.0;

double ProcessCpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ChildrenCpu() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Wall() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Music-like chords with hiss and 3 clicks a second, 1 to 40 samples wide; mono or stereo (the right
// channel with clicks of its own).
const std::string& Take(int channels) {
  static velt::testing::ScratchDir dir;
  static std::string paths[3];
  std::string& path = paths[channels];
  if (path.empty()) {
    velt::testing::ClickFixtureOptions o;
    o.material = velt::testing::Material::Music;
    o.seconds = kSeconds;
    o.clicksPerSecond = 3;
    o.maxWidth = 40;
    const auto left = velt::testing::MakeClickFixture(o);
    std::vector<std::int16_t> samples = left.degraded;
    if (channels == 2) {
      o.seed = 2;
      const auto right = velt::testing::MakeClickFixture(o);
      samples.resize(left.degraded.size() * 2);
      for (std::size_t i = 0; i < left.degraded.size(); ++i) {
        samples[2 * i] = left.degraded[i];
        samples[2 * i + 1] = right.degraded[i];
      }
    }
    path = dir.File(channels == 2 ? "stereo.wav" : "mono.wav");
    velt::testing::WriteCanonicalWave(path, channels, 44100, 16, samples);
  }
  return path;
}

struct Times {
  double cpu = 0;
  double wall = 0;
};

Times RunVelt(int channels, const std::string& out, const std::string& source = {}) {
  velt::SilentUserInterface ui;
  velt::DeClickEngine engine(ui, channels);
  velt::RunResult result;
  const velt::RestorationFiles files{source.empty() ? Take(channels) : source, out, out + ".det", {}};
  const double cpu = ProcessCpu();
  const double wall = Wall();
  engine.Run(velt::RestorationParameters{}, result, files);
  return {ProcessCpu() - cpu, Wall() - wall};
}

Times RunFfmpeg(int channels, const std::string& out, bool oneThread) {
  const std::string command = std::string("ffmpeg -nostdin -v error -y") +
                              (oneThread ? " -filter_threads 1" : "") + " -i " + Take(channels) +
                              " -af adeclick " + out;
  const double cpu = ChildrenCpu();
  const double wall = Wall();
  if (std::system(command.c_str()) != 0) return {-1, -1};
  return {ChildrenCpu() - cpu, Wall() - wall};
}

std::string Output(const char* name) {
  static velt::testing::ScratchDir dir;
  return dir.File(name);
}

void SetRatios(benchmark::State& state, const char* name, const Times& total, int channels) {
  const double play = kSeconds * channels * static_cast<double>(state.iterations());
  state.counters[std::string(name) + "_per_channel"] = total.cpu / play;
  state.counters[std::string(name) + "_wall_per_channel"] = total.wall / play;
}

// Velt alone, mono and stereo.
void DeClick(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Take(channels);
  Times total;
  for (auto _ : state) {
    const Times t = RunVelt(channels, Output("velt.wav"));
    total.cpu += t.cpu;
    total.wall += t.wall;
  }
  SetRatios(state, "velt", total, channels);
}
BENCHMARK(DeClick)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stereo take in 24-bit PCM (arg 24) or 32-bit float (arg 32), made from the 16-bit one.
const std::string& WideTake(bool floating) {
  static std::string paths[2];
  std::string& path = paths[floating ? 1 : 0];
  if (path.empty()) {
    path = Take(2) + (floating ? ".float.wav" : ".24.wav");
    velt::WaveFile in, out;
    if (!in.Open(Take(2), velt::kOpenRead) || !out.Open(path, velt::kOpenCreateReadWrite)) return path;
    const velt::WaveHeader& h = in.Header();
    out.SetHeader(floating ? velt::WaveHeader::Float(h.channels, h.samplesPerSec)
                           : velt::WaveHeader::Pcm(h.channels, h.samplesPerSec, 24));
    std::vector<float> block(static_cast<std::size_t>(4096 * h.channels));
    for (std::int64_t got; (got = in.ReadSamples(block.data(), 4096)) > 0;)
      out.WriteSamples(block.data(), got);
    out.FlushHeader();
    out.Close();
  }
  return path;
}

// The wide take and the 16-bit one, one after the other in each iteration: "wide_over_16bit" is the
// wide run's CPU time over the 16-bit run's (the wide path is meant to cost at most 1.3 times as much).
void DeClickWideAgainstSixteenBit(benchmark::State& state) {
  const bool floating = state.range(0) == 32;
  const std::string& wide = WideTake(floating);
  Times narrowTotal, wideTotal;
  for (auto _ : state) {
    const Times n = RunVelt(2, Output("velt.wav"));
    const Times w = RunVelt(2, Output("velt-wide.wav"), wide);
    narrowTotal.cpu += n.cpu;
    narrowTotal.wall += n.wall;
    wideTotal.cpu += w.cpu;
    wideTotal.wall += w.wall;
  }
  SetRatios(state, "velt16", narrowTotal, 2);
  SetRatios(state, "velt_wide", wideTotal, 2);
  state.counters["wide_over_16bit"] = wideTotal.cpu / narrowTotal.cpu;
  state.SetLabel(floating ? "32-bit float" : "24-bit PCM");
}
BENCHMARK(DeClickWideAgainstSixteenBit)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);

// Velt and ffmpeg on the same stereo file, one after the other in each iteration.
void DeClickAgainstAdeclick(benchmark::State& state) {
  if (!velt::testing::HaveProgram("ffmpeg")) {
    state.SkipWithError("ffmpeg is not installed");
    return;
  }
  const bool oneThread = state.range(0) != 0;
  Take(2);
  Times velt, ffmpeg;
  for (auto _ : state) {
    const Times v = RunVelt(2, Output("velt.wav"));
    const Times f = RunFfmpeg(2, Output("ffmpeg.wav"), oneThread);
    if (f.cpu < 0) {
      state.SkipWithError("ffmpeg adeclick failed");
      return;
    }
    velt.cpu += v.cpu;
    velt.wall += v.wall;
    ffmpeg.cpu += f.cpu;
    ffmpeg.wall += f.wall;
  }
  SetRatios(state, "velt", velt, 2);
  SetRatios(state, "ffmpeg", ffmpeg, 2);
  state.counters["faster_than_ffmpeg"] = ffmpeg.cpu / velt.cpu;
  state.SetLabel(oneThread ? "ffmpeg -filter_threads 1" : "ffmpeg default threads");
}
BENCHMARK(DeClickAgainstAdeclick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
