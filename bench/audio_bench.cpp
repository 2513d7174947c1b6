// The play loop's and the recorder's CPU time per second of audio, through the ALSA file plugin (a
// PCM that takes or gives its frames at once, so the figure is the loops' own work plus the
// plugin's copying). 44.1 kHz 16-bit stereo, one minute per iteration.
//
// Counters: cpu_per_audio_second is CPU seconds (all threads: the recorder's capture and playback
// threads count) over seconds of sound; 0.01 would be 1 % of a core while playing or recording in real
// time. RecorderPlayingBack records while it plays back what it recorded (from the start again each
// time the playback reaches the end): its seconds of sound are those recorded plus those of the last
// playback (the tap's file starts anew with each), so its figure is an upper bound.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "audio/alsa_device.h"
#include "audio/play_range.h"
#include "audio/recorder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/signals.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

double ProcessCpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

velt::testing::ScratchDir& Dir() {
  static velt::testing::ScratchDir dir;
  return dir;
}

const std::string& Take() {
  static const std::string path = [] {
    const std::string p = Dir().File("take.wav");
    velt::testing::WriteCanonicalWave(p, 2, kRate, 16,
                                      velt::testing::Noise(std::int64_t{kRate} * kSeconds * 2, 3, 20000));
    return p;
  }();
  return path;
}

std::string Config() {
  const auto bytes = velt::testing::ReadBytes(Take());
  static const std::string input = [&] {
    const std::string p = Dir().File("in.raw");
    velt::testing::WriteBytes(p, std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()));
    return p;
  }();
  return "pcm.tap { type file slave.pcm { type null } format raw file \"/dev/null\" }\n"
         "pcm.src { type file slave.pcm { type null } format raw infile \"" +
         input + "\" file \"/dev/null\" }\n";
}

void PlayLoop(benchmark::State& state) {
  const std::string config = Config();
  velt::SilentUserInterface ui;
  velt::WaveFile file(&ui);
  file.Open(Take(), velt::kOpenRead);
  double cpu = 0;
  for (auto _ : state) {
    velt::AlsaDevice device("tap", velt::StreamDirection::Playback, config);
    velt::PlayRequest request;
    request.last = file.GetLength() - 1;
    const double before = ProcessCpu();
    const velt::PlayOutcome outcome = velt::PlayRange(device, file, request, velt::Settings{}, ui);
    cpu += ProcessCpu() - before;
    if (outcome.end != velt::PlayEnd::Finished) state.SkipWithError("the play failed");
  }
  state.counters["cpu_per_audio_second"] = cpu / (static_cast<double>(state.iterations()) * kSeconds);
}

void Recorder(benchmark::State& state) {
  const std::string config = Config();
  velt::SilentUserInterface ui;
  double cpu = 0;
  for (auto _ : state) {
    velt::AlsaDevice device("src", velt::StreamDirection::Capture, config);
    velt::WaveFile file(&ui);
    file.Open(Dir().File("recorded.wav"), velt::kOpenCreateReadWrite);
    file.SetHeader(velt::WaveHeader::Pcm(2, kRate, 16));
    velt::RecordRequest request;
    request.maxFrames = std::int64_t{kRate} * kSeconds;
    const double before = ProcessCpu();
    const velt::RecordOutcome outcome = velt::Record(device, file, request, velt::Settings{}, ui);
    file.Close();
    cpu += ProcessCpu() - before;
    if (outcome.status != velt::RunStatus::Done) state.SkipWithError("the recording failed");
  }
  state.counters["cpu_per_audio_second"] = cpu / (static_cast<double>(state.iterations()) * kSeconds);
}

// Plays back from the start at the first display and again whenever the playback reached the end.
class PlayBackAgain final : public velt::RecordControl, public velt::RecordObserver {
 public:
  velt::RecordKey Poll() override {
    if (pending_ == 0) return velt::RecordKey::None;
    --pending_;
    return pending_ == 1 ? velt::RecordKey::ToStart : velt::RecordKey::Play;
  }
  void Show(const velt::RecordDisplay& display) override {
    if (!started_ && display.length > 0) {
      started_ = true;
      pending_ = 2;
    }
  }
  void Playback(bool on) override {
    if (!on) pending_ = 2;
  }

 private:
  bool started_ = false;
  int pending_ = 0;
};

void RecorderPlayingBack(benchmark::State& state) {
  const std::string played = Dir().File("played.raw");
  const std::string config =
      Config() + "pcm.keep { type file slave.pcm { type null } format raw file \"" + played + "\" }\n";
  velt::SilentUserInterface ui;
  double cpu = 0;
  double seconds = 0;
  for (auto _ : state) {
    velt::AlsaDevice device("src", velt::StreamDirection::Capture, config);
    velt::AlsaDevice player("keep", velt::StreamDirection::Playback, config);
    velt::WaveFile file(&ui);
    file.Open(Dir().File("recorded.wav"), velt::kOpenCreateReadWrite);
    file.SetHeader(velt::WaveHeader::Pcm(2, kRate, 16));
    velt::RecordRequest request;
    request.maxFrames = std::int64_t{kRate} * kSeconds;
    request.playDevice = &player;
    PlayBackAgain keys;
    const double before = ProcessCpu();
    const velt::RecordOutcome outcome =
        velt::Record(device, file, request, velt::Settings{}, ui, &keys, &keys);
    file.Close();
    cpu += ProcessCpu() - before;
    seconds += kSeconds + static_cast<double>(velt::testing::FileSize(played)) / (4.0 * kRate);
    if (outcome.status != velt::RunStatus::Done) state.SkipWithError("the recording failed");
  }
  state.counters["cpu_per_audio_second"] = cpu / seconds;
}

}  // namespace

BENCHMARK(PlayLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Recorder)->Unit(benchmark::kMillisecond);
BENCHMARK(RecorderPlayingBack)->Unit(benchmark::kMillisecond);
