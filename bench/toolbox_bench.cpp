// The toolbox engines on a 5-minute 44.1 kHz stereo soundfile, each next to sox doing the same kind of
// work on the same file in the same run, and the wide path (the same material as 24 bits: *Wide) next
// to the 16-bit one. The figure that matters is the counter "ratio": processing
// time / play time (300 s), single thread, page cache warm. Needs sox on the PATH for the peers.
//
//   build/bench/toolbox_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/process_time.h"
#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/equalizer_engine.h"
#include "toolbox/filter_engine.h"
#include "toolbox/rate_operations.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPlaySeconds = 300.0;
// 300 s at 44100 frames per second is 13,230,000 frames, the length of every source file and the
// play time that the ratios divide by.
constexpr std::int64_t kFrames = static_cast<std::int64_t>(kPlaySeconds) * kRate;

// TMPDIR is read once, on the first call, and an unset or empty TMPDIR falls back to /tmp; later
// changes to the environment are not seen.
std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  static const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp");
  return folder;
}

// The process id keeps concurrent runs apart: with pid 4242, "out.wav" becomes
// /tmp/velt-toolbox-bench-4242-out.wav.
std::string Scratch(const std::string& name) {
  return Folder() + "/velt-toolbox-bench-" + std::to_string(::getpid()) + "-" + name;
}

// Music-like material: a few tones over soft noise, at a level that never clips.
const std::string& Source() {
  static const std::string path = Scratch("source.wav");
  // The file is written only on the first call; every later call just returns the path.
  static bool made = false;
  if (!made) {
    velt::WaveFile file;
    file.Open(path, velt::kOpenCreateReadWrite);
    file.SetHeader(velt::WaveHeader::Pcm(2, kRate, 16));
    // One block holds 65536 interleaved stereo frames, two samples per frame.
    std::vector<std::int16_t> block(2 * 65536);
    std::uint32_t noise = 12345;
    for (std::int64_t at = 0; at < kFrames; at += 65536) {
      // The last block is short: 201 full blocks cover 13,172,736 frames, leaving 57,264.
      const std::int64_t n = std::min<std::int64_t>(65536, kFrames - at);
      for (std::int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(at + i) / kRate;
        // The 32-bit linear congruential step wraps modulo 2^32. Its top 12 bits, minus 2048, give
        // noise in -2048..2047, so the peak is 3000 + 2000 + 1000 + 2048 = 8048 and the int16
        // casts below cannot overflow.
        noise = noise * 1664525u + 1013904223u;
        const double v = 3000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 1760 * t) +
                         1000 * std::sin(2 * M_PI * 7040 * t) + static_cast<double>(noise >> 20) - 2048;
        block[static_cast<std::size_t>(2 * i)] = static_cast<std::int16_t>(v);
        // The right channel is the exact negation of the left, which is possible because the peak
        // stays far inside the int16 range.
        block[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::int16_t>(-v);
      }
      file.Write(block.data(), n);
    }
    file.FlushHeader();
    file.Close();
    // The handler is registered after the static path is constructed, so it runs before that
    // string is destroyed. By then made is true, so Source() returns the path without writing the
    // file again.
    std::atexit([] {
      ::unlink(Source().c_str());
      ::unlink(Scratch("out.wav").c_str());
    });
    made = true;
  }
  return path;
}

// The same material as a 24-bit archive file with a fraction below every 16-bit step, for the wide
// path's figures next to the 16-bit ones.
const std::string& Source24() {
  static const std::string path = Scratch("source24.wav");
  static bool made = false;
  if (!made) {
    velt::WaveFile in, out;
    // Calling Source() here creates the 16-bit file before it is opened.
    in.Open(Source(), velt::kOpenRead);
    out.Open(path, velt::kOpenCreateReadWrite);
    out.SetHeader(velt::WaveHeader::Pcm(2, kRate, 24));
    std::vector<float> block(2 * 65536);
    for (std::int64_t got; (got = in.ReadSamples(block.data(), 65536)) > 0;) {
      // Here i counts interleaved samples within the block, so the added offsets cycle through 0,
      // 1/256, ..., 255/256 every 128 frames and restart with each block.
      for (std::int64_t i = 0; i < 2 * got; ++i)
        block[static_cast<std::size_t>(i)] += static_cast<float>(i % 256) / 256.0F;
      out.WriteSamples(block.data(), got);
    }
    out.FlushHeader();
    out.Close();
    // This handler removes only the 24-bit file; Source() already registered removal of the 16-bit
    // file and of out.wav.
    std::atexit([] { ::unlink(Source24().c_str()); });
    made = true;
  }
  return path;
}

// "ratio": wall-clock processing time / play time; "cpu_ratio": the same in CPU time, which is the
// fairer figure on a machine that other work shares.
template <typename Run>
void Time(benchmark::State& state, Run&& run, bool wide = false) {
  // The wide flag only picks the input file. Every iteration writes to the same out.wav, so each
  // run overwrites the previous result.
  const std::string source = wide ? Source24() : Source();
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // CpuSeconds also counts children that have been waited for, so a sox run through std::system
    // is included in cpu.
    const double cpuStart = velt::bench::CpuSeconds();
    // The run's own result is ignored here; a failing run reports itself through SkipWithError,
    // and its time is still added.
    run(source, Scratch("out.wav"));
    cpu += velt::bench::CpuSeconds() - cpuStart;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double runs = static_cast<double>(state.iterations());
  // For example, 3 iterations taking 4.5 s in all give 4.5 / 3 / 300 = 0.005.
  state.counters["ratio"] = benchmark::Counter(seconds / runs / kPlaySeconds);
  state.counters["cpu_ratio"] = benchmark::Counter(cpu / runs / kPlaySeconds);
}

void Sox(benchmark::State& state, const std::string& effects) {
  Time(state, [&](const std::string& in, const std::string& out) {
    // With an empty effect list (SoxCopy) the command only reads and rewrites the file, which
    // gives the baseline for the other sox figures.
    const std::string command = "sox -D " + in + " " + out + " " + effects;
    if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
  });
}

// The engine from the 16-bit source, or the 24-bit one (wide), into a result of the source's format.
template <typename Engine>
void Velt(benchmark::State& state, Engine&& engine, bool wide = false) {
  Time(
      state,
      [&](const std::string& in, const std::string& out) {
        velt::SilentUserInterface ui;
        velt::WaveFile source(&ui), destination(&ui);
        source.Open(in, velt::kOpenRead);
        destination.Open(out, velt::kOpenCreateReadWrite);
        // The output header is always stereo at kRate, with 24 bits for the wide runs and 16
        // otherwise, set before the engine sees the file.
        destination.SetHeader(velt::WaveHeader::Pcm(2, kRate, wide ? 24 : 16));
        velt::NoProgress none;
        if (!engine(source, destination, none, ui)) state.SkipWithError("the engine failed");
        // The destination is closed after the engine returns, and again when it fails, so out.wav
        // is closed before the next iteration opens it.
        destination.Close();
      },
      wide);
}

// The same helper serves the low and band filters. Callers pass 0 as the second frequency for a
// low pass, and choice is always 0.
velt::FilterSettings Filter(velt::FilterKind kind, float f, float f2, bool linear) {
  velt::FilterSettings s;
  s.kind = kind;
  s.frequency = f;
  s.higherFrequency = f2;
  s.choice = 0;
  s.linearPhase = linear;
  return s;
}

void SoxCopy(benchmark::State& state) {
  Sox(state, "");
}
// UseRealTime makes the reported time the wall clock, which includes the sox child process, rather
// than this process's CPU time.
BENCHMARK(SoxCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void SoxLowpass(benchmark::State& state) {
  Sox(state, "lowpass 1000");
}
BENCHMARK(SoxLowpass)->Unit(benchmark::kMillisecond)->UseRealTime();

void VeltLowpass20(benchmark::State& state) {
  Velt(state, [](velt::WaveFile& s, velt::WaveFile& d, velt::Progress& p, velt::UserInterface& ui) {
    // The 1000 Hz cutoff matches the sox lowpass 1000 run, so the two ratios compare the same kind
    // of work.
    return velt::RunFilter(Filter(velt::FilterKind::LowPass, 1000, 0, false), s, d, p, ui) ==
           velt::RunStatus::Done;
  });
}
BENCHMARK(VeltLowpass20)->Unit(benchmark::kMillisecond)->UseRealTime();

void VeltLowpass20Wide(benchmark::State& state) {
  Velt(
      state,
      [](velt::WaveFile& s, velt::WaveFile& d, velt::Progress& p, velt::UserInterface& ui) {
        return velt::RunFilter(Filter(velt::FilterKind::LowPass, 1000, 0, false), s, d, p, ui) ==
               velt::RunStatus::Done;
      },
      true);
}
BENCHMARK(VeltLowpass20Wide)->Unit(benchmark::kMillisecond)->UseRealTime();

void VeltBandpassLinear20(benchmark::State& state) {
  Velt(state, [](velt::WaveFile& s, velt::WaveFile& d, velt::Progress& p, velt::UserInterface& ui) {
    return velt::RunFilter(Filter(velt::FilterKind::BandPass, 300, 3000, true), s, d, p, ui) ==
           velt::RunStatus::Done;
  });
}
BENCHMARK(VeltBandpassLinear20)->Unit(benchmark::kMillisecond)->UseRealTime();

void SoxEqualizer10(benchmark::State& state) {
  std::string effects;
  const int gains[] = {3, -2, 0, 1, -1, 2, 0, -3, 1, 2};
  const char* centres[] = {"31.5", "63", "125", "250", "500", "1000", "2000", "4000", "8000", "16000"};
  // This builds ten " equalizer <centre> 1o <gain>" effects in band order, from 31.5 Hz to 16 kHz.
  for (int b = 0; b < 10; ++b)
    effects += std::string(" equalizer ") + centres[b] + " 1o " + std::to_string(gains[b]);
  Sox(state, effects);
}
BENCHMARK(SoxEqualizer10)->Unit(benchmark::kMillisecond)->UseRealTime();

void VeltEqualizer10(benchmark::State& state) {
  Velt(state, [](velt::WaveFile& s, velt::WaveFile& d, velt::Progress& p, velt::UserInterface& ui) {
    velt::EqualizerSettings settings;
    // Each slider is the negation of the sox gain at the same band position.
    settings.sliders = {-3, 2, 0, -1, 1, -2, 0, 3, -1, -2};
    return velt::RunEqualizer(settings, s, d, p, ui).status == velt::RunStatus::Done;
  });
}
BENCHMARK(VeltEqualizer10)->Unit(benchmark::kMillisecond)->UseRealTime();

void VeltEqualizer10Wide(benchmark::State& state) {
  Velt(
      state,
      [](velt::WaveFile& s, velt::WaveFile& d, velt::Progress& p, velt::UserInterface& ui) {
        velt::EqualizerSettings settings;
        settings.sliders = {-3, 2, 0, -1, 1, -2, 0, 3, -1, -2};
        return velt::RunEqualizer(settings, s, d, p, ui).status == velt::RunStatus::Done;
      },
      true);
}
BENCHMARK(VeltEqualizer10Wide)->Unit(benchmark::kMillisecond)->UseRealTime();

void SoxRate48000(benchmark::State& state) {
  Sox(state, "rate 48000");
}
BENCHMARK(SoxRate48000)->Unit(benchmark::kMillisecond)->UseRealTime();

void VeltResample48000(benchmark::State& state) {
  Velt(state, [](velt::WaveFile& s, velt::WaveFile& d, velt::Progress& p, velt::UserInterface& ui) {
    // This runs next to SoxRate48000, which converts the same 44.1 kHz file to 48000 Hz.
    return velt::Resample(s, d, 48000, 8, p, ui) == velt::RunStatus::Done;
  });
}
BENCHMARK(VeltResample48000)->Unit(benchmark::kMillisecond)->UseRealTime();

void VeltResample48000Wide(benchmark::State& state) {
  Velt(
      state,
      [](velt::WaveFile& s, velt::WaveFile& d, velt::Progress& p, velt::UserInterface& ui) {
        // The same resampling call as in VeltResample48000, fed from the 24-bit source.
        return velt::Resample(s, d, 48000, 8, p, ui) == velt::RunStatus::Done;
      },
      true);
}
BENCHMARK(VeltResample48000Wide)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
