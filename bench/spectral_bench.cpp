// The spectral kernel and the noise-reduction engine, each next to a peer measured in the same run:
// - RealFft of 512 points (forward, and inverse) against FFTW's single-precision r2c / c2r plans of the
//   same size, in batches of 2000 transforms: counter "x_fftw" = our time / FFTW's time;
// - DeNoise and DeHiss at their default settings (Normal frame) on a 60 s 44.1 kHz stereo soundfile
//   against `sox noisered` (profile from the same lead-in) and `ffmpeg -af afftdn` (noise floor from
//   the lead-in) on the same file: counter "ratio" = processing time / play time, "cpu_ratio" the same
//   in CPU seconds (the fairer figure on a shared machine);
// - the SNR improvement at default settings on tones and harmonic mixtures in white and pink noise at
//   30, 20 and 10 dB, next to the same two peers (counters in dB; the NoisePrint, the sox profile and
//   the afftdn floor all come from a two-second noise-only lead-in; each output is compared at its own
//   delay, found by correlation, since afftdn delays its output by a frame).
// - DeNoise on the same file in 24-bit PCM and 32-bit float next to the 16-bit original: counter
//   "wide_over_16bit" (CPU time);
// Needs sox and ffmpeg on the PATH for the peers.
//
//   build/bench/spectral_bench --benchmark_filter=Fft
//   build/bench/spectral_bench --benchmark_filter=Snr
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "bench/process_time.h"
#include "core/progress.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_capture.h"
#include "spectral/noise_reducer.h"
#include "spectral/real_fft.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Scratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/velt-spectral-bench-" + std::to_string(::getpid()) +
         "-" + name;
}

// ---------------------------------------------------------------------------------------------
// RealFft against FFTW.

void Fft512(benchmark::State& state, bool inverse) {
  constexpr int n = 512;
  constexpr int kBatch = 2000;
  std::vector<float> ours(n + 1);
  float* in = fftwf_alloc_real(n);
  fftwf_complex* bins = fftwf_alloc_complex(n / 2 + 1);
  const fftwf_plan plan = inverse ? fftwf_plan_dft_c2r_1d(n, bins, in, FFTW_MEASURE)
                                  : fftwf_plan_dft_r2c_1d(n, in, bins, FFTW_MEASURE);
  for (int i = 0; i < n; ++i)
    ours[static_cast<std::size_t>(i + 1)] = in[i] = static_cast<float>((i * 37) % 101 - 50);
  for (int k = 0; k <= n / 2; ++k)
    bins[k][0] = bins[k][1] = static_cast<float>(k % 7);
  velt::RealFft fft;
  fft.Prepare(n, ours.data());
  double mine = 0, peer = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (inverse) {
        fft.Inverse();
      } else {
        fft.Forward();
      }
      benchmark::DoNotOptimize(ours.data());
      benchmark::ClobberMemory();
    }
    const double elapsed = Seconds(start);
    mine += elapsed;
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      fftwf_execute(plan);
      benchmark::DoNotOptimize(in);
      benchmark::ClobberMemory();
    }
    peer += Seconds(start);
    state.SetIterationTime(elapsed);
  }
  const double runs = static_cast<double>(state.iterations()) * kBatch;
  state.counters["ns_velt"] = 1e9 * mine / runs;
  state.counters["ns_fftw"] = 1e9 * peer / runs;
  state.counters["x_fftw"] = mine / peer;
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(bins);
}

void RealFft512Forward(benchmark::State& state) {
  Fft512(state, false);
}
BENCHMARK(RealFft512Forward)->UseManualTime()->Unit(benchmark::kMicrosecond);

void RealFft512Inverse(benchmark::State& state) {
  Fft512(state, true);
}
BENCHMARK(RealFft512Inverse)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Material: music-like tones and noise.

constexpr int kRate = 44100;
constexpr double kLeadIn = 2.0;  // seconds of noise only

double Gaussian(std::uint64_t& state) {
  auto uniform = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  const double u = uniform(), v = uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

enum class Tone { Sine, Harmonic };
enum class Colour { White, Pink };

// The clean signal: silence for the lead-in, then a 440 Hz sine or an arpeggio of plucked harmonic
// notes (ten partials falling as 1/k, a new note every 0.6 s), scaled to an RMS of 3000.
std::vector<double> Clean(Tone tone, std::int64_t frames) {
  std::vector<double> s(static_cast<std::size_t>(frames), 0.0);
  const auto lead = static_cast<std::int64_t>(kLeadIn * kRate);
  const double notes[] = {196.0, 246.94, 293.66, 392.0};
  for (std::int64_t t = lead; t < frames; ++t) {
    const double time = static_cast<double>(t - lead) / kRate;
    double v = 0;
    if (tone == Tone::Sine) {
      v = std::sin(2 * std::numbers::pi * 440 * time);
    } else {
      const int note = static_cast<int>(time / 0.6);
      const double since = time - note * 0.6;
      const double f = notes[note % 4];
      for (int k = 1; k <= 10 && k * f < kRate / 2.0; ++k)
        v += std::sin(2 * std::numbers::pi * k * f * since) / k;
      v *= std::exp(-3.0 * since);
    }
    s[static_cast<std::size_t>(t)] = v;
  }
  double power = 0;
  for (std::int64_t t = lead; t < frames; ++t)
    power += s[static_cast<std::size_t>(t)] * s[static_cast<std::size_t>(t)];
  const double scale = 3000.0 / std::sqrt(power / static_cast<double>(frames - lead));
  for (double& v : s)
    v *= scale;
  return s;
}

// Unit-variance white or pink noise (pink by a three-pole filter of white noise).
std::vector<double> Noise(Colour colour, std::int64_t frames, std::uint64_t seed) {
  std::vector<double> n(static_cast<std::size_t>(frames));
  double b0 = 0, b1 = 0, b2 = 0;
  for (double& v : n) {
    const double white = Gaussian(seed);
    if (colour == Colour::White) {
      v = white;
    } else {
      b0 = 0.99765 * b0 + white * 0.0990460;
      b1 = 0.96300 * b1 + white * 0.2965164;
      b2 = 0.57000 * b2 + white * 1.0526913;
      v = b0 + b1 + b2 + white * 0.1848;
    }
  }
  double power = 0;
  for (double v : n)
    power += v * v;
  const double scale = 1.0 / std::sqrt(power / static_cast<double>(frames));
  for (double& v : n)
    v *= scale;
  return n;
}

void WriteWave(const std::string& path, const std::vector<std::int16_t>& samples, int channels) {
  velt::WaveFile file;
  file.Open(path, velt::kOpenCreateReadWrite);
  file.SetHeader(velt::WaveHeader::Pcm(channels, kRate, 16));
  file.Write(samples.data(), static_cast<std::int64_t>(samples.size()) / channels);
  file.FlushHeader();
  file.Close();
}

std::vector<std::int16_t> ReadWave(const std::string& path) {
  velt::WaveFile file;
  if (!file.Open(path, velt::kOpenRead)) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  file.Read(samples.data(), file.GetLength());
  return samples;
}

std::int16_t Clip(double v) {
  return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// ---------------------------------------------------------------------------------------------
// The tools, on files.

// DeNoise (NoisePrint from the lead-in) or DeHiss at their default settings.
bool RunVelt(const std::string& in, const std::string& out, velt::NoiseTool tool, int carving = -1) {
  velt::SilentUserInterface ui;
  velt::WaveFile source(&ui), destination(&ui);
  if (!source.Open(in, velt::kOpenRead) || !destination.Open(out, velt::kOpenCreateReadWrite)) return false;
  velt::NoProgress none;
  velt::CurrentNoisePrint current;
  velt::NoiseReductionSettings settings = velt::NoiseReductionSettings::Defaults(tool);
  if (carving >= 0) settings.frequencyCarving = carving;
  velt::NoiseReductionJob job = velt::NoiseReductionJob::From(tool, settings);
  if (tool == velt::NoiseTool::DeNoise) {
    const std::string folder = Scratch("data");
    ::mkdir(folder.c_str(), 0700);
    if (velt::TakeNoisePrint(&source, 0, static_cast<std::int64_t>(kLeadIn * kRate) - 1, current, folder,
                             none, ui) != velt::RunStatus::Done) {
      return false;
    }
    job.noisePrint = &current.Record();
  }
  job.source = &source;
  job.output = &destination;
  job.ui = &ui;
  return velt::RunNoiseReduction(job).status == velt::RunStatus::Done;
}

bool RunCommand(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool SoxProfile(const std::string& in, const std::string& profile) {
  return RunCommand("sox " + in + " -n trim 0 " + std::to_string(kLeadIn) + " noiseprof " + profile);
}

bool RunSox(const std::string& in, const std::string& out, const std::string& profile) {
  return RunCommand("sox -D " + in + " " + out + " noisered " + profile);
}

// The lead-in's level in dB of full scale, within the range afftdn takes.
double NoiseFloorDb(const std::vector<std::int16_t>& samples) {
  const auto lead = static_cast<std::size_t>(kLeadIn * kRate);
  double power = 0;
  for (std::size_t i = 0; i < lead && i < samples.size(); ++i)
    power += static_cast<double>(samples[i]) * samples[i];
  const double db = 10 * std::log10(std::max(power / static_cast<double>(lead), 1e-9) / (32768.0 * 32768.0));
  return std::clamp(db, -80.0, -20.0);
}

bool RunFfmpeg(const std::string& in, const std::string& out, double floorDb) {
  char filter[64];
  std::snprintf(filter, sizeof filter, "afftdn=nf=%.1f", floorDb);
  return RunCommand("ffmpeg -y -v error -i " + in + " -af " + filter + " -c:a pcm_s16le " + out);
}

// ---------------------------------------------------------------------------------------------
// Speed: 60 s of 44.1 kHz stereo, the harmonic arpeggio in white noise at 20 dB.

constexpr double kPlaySeconds = 60.0;

const std::string& SpeedSource() {
  static const std::string path = [] {
    const std::string p = Scratch("speed.wav");
    const auto frames = static_cast<std::int64_t>(kPlaySeconds * kRate);
    const std::vector<double> clean = Clean(Tone::Harmonic, frames);
    const std::vector<double> left = Noise(Colour::White, frames, 1), right = Noise(Colour::White, frames, 2);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * frames));
    for (std::size_t t = 0; t < clean.size(); ++t) {
      samples[2 * t] = Clip(clean[t] + 300 * left[t]);
      samples[2 * t + 1] = Clip(0.8 * clean[t] + 300 * right[t]);
    }
    WriteWave(p, samples, 2);
    std::atexit([] {
      ::unlink(Scratch("speed.wav").c_str());
      ::unlink(Scratch("speed-out.wav").c_str());
      ::unlink(Scratch("speed.prof").c_str());
      ::unlink(Scratch("data/0.nps").c_str());
      ::rmdir(Scratch("data").c_str());
    });
    return p;
  }();
  return path;
}

template <typename Run>
void TimeOnSpeedSource(benchmark::State& state, Run&& run) {
  const std::string& source = SpeedSource();
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = velt::bench::CpuSeconds();
    if (!run(source, Scratch("speed-out.wav"))) state.SkipWithError("the tool failed");
    cpu += velt::bench::CpuSeconds() - cpuStart;
    seconds += Seconds(start);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ratio"] = seconds / runs / kPlaySeconds;
  state.counters["cpu_ratio"] = cpu / runs / kPlaySeconds;
}

void VeltDeNoise(benchmark::State& state) {
  TimeOnSpeedSource(state, [](const std::string& in, const std::string& out) {
    return RunVelt(in, out, velt::NoiseTool::DeNoise);
  });
}
BENCHMARK(VeltDeNoise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void VeltDeHiss(benchmark::State& state) {
  TimeOnSpeedSource(state, [](const std::string& in, const std::string& out) {
    return RunVelt(in, out, velt::NoiseTool::DeHiss);
  });
}
BENCHMARK(VeltDeHiss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same file in 24-bit PCM (arg 24) or 32-bit float (arg 32) next to its 16-bit original, one
// after the other in each iteration: counter "wide_over_16bit" = the wide run's CPU time over the
// 16-bit run's (both read the same numbers; the wide path is meant to cost at most 1.3 times as much).
std::string WideCopy(const std::string& path, bool floating) {
  const std::string copy = path + (floating ? ".float.wav" : ".24.wav");
  velt::WaveFile in, out;
  if (!in.Open(path, velt::kOpenRead) || !out.Open(copy, velt::kOpenCreateReadWrite)) return {};
  const velt::WaveHeader& h = in.Header();
  out.SetHeader(floating ? velt::WaveHeader::Float(h.channels, h.samplesPerSec)
                         : velt::WaveHeader::Pcm(h.channels, h.samplesPerSec, 24));
  std::vector<float> block(static_cast<std::size_t>(4096 * h.channels));
  for (std::int64_t got; (got = in.ReadSamples(block.data(), 4096)) > 0;)
    out.WriteSamples(block.data(), got);
  out.FlushHeader();
  out.Close();
  return copy;
}

void VeltWideAgainstSixteenBit(benchmark::State& state, velt::NoiseTool tool) {
  const bool floating = state.range(0) == 32;
  const std::string& narrow = SpeedSource();
  const std::string wide = WideCopy(narrow, floating);
  if (wide.empty()) state.SkipWithError("the wide copy could not be made");
  double narrowCpu = 0, wideCpu = 0;
  for (auto _ : state) {
    double start = velt::bench::CpuSeconds();
    if (!RunVelt(narrow, Scratch("speed-out.wav"), tool)) state.SkipWithError("the tool failed");
    narrowCpu += velt::bench::CpuSeconds() - start;
    start = velt::bench::CpuSeconds();
    if (!RunVelt(wide, Scratch("speed-out-wide.wav"), tool)) state.SkipWithError("the tool failed");
    wideCpu += velt::bench::CpuSeconds() - start;
  }
  ::unlink(wide.c_str());
  ::unlink(Scratch("speed-out-wide.wav").c_str());
  const double runs = static_cast<double>(state.iterations());
  state.counters["cpu_ratio_16bit"] = narrowCpu / runs / kPlaySeconds;
  state.counters["cpu_ratio_wide"] = wideCpu / runs / kPlaySeconds;
  state.counters["wide_over_16bit"] = wideCpu / narrowCpu;
  state.SetLabel(floating ? "32-bit float" : "24-bit PCM");
}

void VeltDeNoiseWide(benchmark::State& state) {
  VeltWideAgainstSixteenBit(state, velt::NoiseTool::DeNoise);
}
BENCHMARK(VeltDeNoiseWide)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void SoxNoisered(benchmark::State& state) {
  const std::string profile = Scratch("speed.prof");
  if (!SoxProfile(SpeedSource(), profile)) state.SkipWithError("sox noiseprof failed (is sox installed?)");
  TimeOnSpeedSource(state,
                    [&](const std::string& in, const std::string& out) { return RunSox(in, out, profile); });
}
BENCHMARK(SoxNoisered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void FfmpegAfftdn(benchmark::State& state) {
  const double floorDb = NoiseFloorDb(ReadWave(SpeedSource()));
  TimeOnSpeedSource(
      state, [&](const std::string& in, const std::string& out) { return RunFfmpeg(in, out, floorDb); });
}
BENCHMARK(FfmpegAfftdn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---------------------------------------------------------------------------------------------
// SNR improvement: 2 s of noise, then 6 s of signal and noise, mono.

// The delay of a tool's output (afftdn delays by its frame; sox and Velt do not), found by the
// best correlation with the clean signal over one second of it, within +-4096 samples.
int BestLag(const std::vector<double>& clean, const std::vector<std::int16_t>& out) {
  const auto from = static_cast<std::int64_t>((kLeadIn + 2.0) * kRate);
  const std::int64_t to = from + kRate;
  double best = -2;
  int lag = 0;
  for (int d = -4096; d <= 4096; ++d) {
    if (from + d < 0 || to + d > static_cast<std::int64_t>(out.size())) continue;
    double xy = 0, yy = 0;
    for (std::int64_t t = from; t < to; ++t) {
      const double y = out[static_cast<std::size_t>(t + d)];
      xy += clean[static_cast<std::size_t>(t)] * y;
      yy += y * y;
    }
    const double c = yy > 0 ? xy / std::sqrt(yy) : -1;
    if (c > best) {
      best = c;
      lag = d;
    }
  }
  return lag;
}

// 10 log10(signal / error) over the signal part, leaving out a quarter second at each end, with the
// output taken at its delay.
double Snr(const std::vector<double>& clean, const std::vector<std::int16_t>& out, int lag) {
  const auto from = static_cast<std::int64_t>((kLeadIn + 0.25) * kRate);
  const std::int64_t to = static_cast<std::int64_t>(clean.size()) - static_cast<std::int64_t>(0.25 * kRate);
  double signal = 0, error = 0;
  for (std::int64_t t = from; t < to; ++t) {
    const std::int64_t u = t + lag;
    const double y =
        u >= 0 && u < static_cast<std::int64_t>(out.size()) ? out[static_cast<std::size_t>(u)] : 0.0;
    const double c = clean[static_cast<std::size_t>(t)];
    signal += c * c;
    error += (y - c) * (y - c);
  }
  return 10 * std::log10(signal / error);
}

// The tools, one per slot: the input itself, Velt DeNoise, Velt DeNoise without carving, sox, ffmpeg.
constexpr int kTools = 5;

// Runs every tool on 2 s of noise and 6 s of signal and noise; false for a tool that failed.
std::array<std::vector<std::int16_t>, kTools> RunAll(const std::vector<double>& clean, Colour colour,
                                                     double snrDb, std::uint64_t seed) {
  const std::vector<double> noise = Noise(colour, static_cast<std::int64_t>(clean.size()), seed);
  const double noiseRms = 3000.0 / std::pow(10.0, snrDb / 20.0);
  std::array<std::vector<std::int16_t>, kTools> results;
  std::vector<std::int16_t>& noisy = results[0];
  noisy.resize(clean.size());
  for (std::size_t t = 0; t < clean.size(); ++t)
    noisy[t] = Clip(clean[t] + noiseRms * noise[t]);
  const std::string in = Scratch("snr-in.wav"), out = Scratch("snr-out.wav"), profile = Scratch("snr.prof");
  WriteWave(in, noisy, 1);
  if (RunVelt(in, out, velt::NoiseTool::DeNoise)) results[1] = ReadWave(out);
  if (RunVelt(in, out, velt::NoiseTool::DeNoise, 0)) results[2] = ReadWave(out);
  if (SoxProfile(in, profile) && RunSox(in, out, profile)) results[3] = ReadWave(out);
  if (RunFfmpeg(in, out, NoiseFloorDb(noisy))) results[4] = ReadWave(out);
  for (const std::string& path : {in, out, profile, Scratch("data/0.nps")})
    ::unlink(path.c_str());
  return results;
}

// Each tool's delay, found once on the harmonic material, which unlike a sine has a single best lag.
const std::array<int, kTools>& Delays() {
  static const std::array<int, kTools> delays = [] {
    const std::vector<double> clean =
        Clean(Tone::Harmonic, static_cast<std::int64_t>((kLeadIn + 6.0) * kRate));
    const auto results = RunAll(clean, Colour::White, 30, 99);
    std::array<int, kTools> found{};
    for (int i = 1; i < kTools; ++i) {
      if (!results[static_cast<std::size_t>(i)].empty())
        found[static_cast<std::size_t>(i)] = BestLag(clean, results[static_cast<std::size_t>(i)]);
    }
    return found;
  }();
  return delays;
}

void DenoiseSnr(benchmark::State& state) {
  const auto tone = static_cast<Tone>(state.range(0));
  const auto colour = static_cast<Colour>(state.range(1));
  const auto frames = static_cast<std::int64_t>((kLeadIn + 6.0) * kRate);
  const std::vector<double> clean = Clean(tone, frames);
  const std::array<int, kTools>& delays = Delays();
  std::array<double, kTools> figures{};
  for (auto _ : state) {
    const auto results = RunAll(clean, colour, static_cast<double>(state.range(2)),
                                7 + static_cast<std::uint64_t>(state.range(2)));
    for (int i = 0; i < kTools; ++i) {
      const auto& result = results[static_cast<std::size_t>(i)];
      figures[static_cast<std::size_t>(i)] =
          result.empty() ? std::nan("") : Snr(clean, result, delays[static_cast<std::size_t>(i)]);
    }
  }
  state.counters["in_dB"] = figures[0];
  state.counters["velt_dB"] = figures[1];
  state.counters["velt_nocarve_dB"] = figures[2];
  state.counters["sox_dB"] = figures[3];
  state.counters["ffmpeg_dB"] = figures[4];
  state.counters["ffmpeg_delay"] = delays[4];
  state.SetLabel(std::string(tone == Tone::Sine ? "sine" : "harmonic") +
                 (colour == Colour::White ? " white " : " pink ") + std::to_string(state.range(2)) + " dB");
}
BENCHMARK(DenoiseSnr)
    ->ArgsProduct({{0, 1}, {0, 1}, {30, 20, 10}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
