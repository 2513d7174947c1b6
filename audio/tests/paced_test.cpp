// Playing and recording against a clock that runs in real time: a private sound server with a null
// sink and a null source (started here, on a socket of its own, and ended by its process id) reached
// through ALSA's pulse plugin. The file PCMs are instant and cannot show what a listener hears when;
// these few tests do, each within about two seconds. Without the server they are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/alsa_device.h"
#include "audio/buffer_sizes.h"
#include "audio/play_range.h"
#include "audio/recorder.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

extern char** environ;

namespace velt {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

class PacedSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir;
    const std::string runtime = dir_->File("rt");
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(dir_->File("state").c_str(), 0700);
    const std::string socket = runtime + "/native";
    std::vector<std::string> args = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--log-target=stderr",
        "--log-level=0",
        "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
        "--load=module-null-sink sink_name=nullsink norewinds=1 rate=44100 channels=2",
        "--load=module-null-source source_name=nullsrc max_latency_msec=20 rate=44100 channels=2",
    };
    std::vector<std::string> env = {"PULSE_RUNTIME_PATH=" + runtime, "XDG_RUNTIME_DIR=" + runtime,
                                    "PULSE_STATE_PATH=" + dir_->File("state"), "HOME=" + dir_->path(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      why_ = "pulseaudio cannot be started (install pulseaudio and libasound2-plugins)";
      return;
    }
    server_ = pid;
    for (int i = 0; i < 100 && !testing::FileExists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (!testing::FileExists(socket)) {
      why_ = "the sound server did not open its socket within 3 s";
      return;
    }
    server = "unix:" + socket;
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
      server_ = -1;
    }
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << why_;
  }

  // paout/pain reach the server; tappaced also keeps what was played in out, srcpaced gives in.
  std::string Config() const {
    return "pcm.paout { type pulse server \"" + server + "\" device \"nullsink\" }\n" +
           "pcm.pain { type pulse server \"" + server + "\" device \"nullsrc\" }\n" +
           "pcm.tappaced { type file slave.pcm paout file \"" + local_.File("out.raw") + "\" format raw }\n" +
           "pcm.srcpaced { type file slave.pcm pain infile \"" + local_.File("in.raw") +
           "\" file \"/dev/null\" format raw }\n";
  }
  // Skips when the plugin cannot reach the server at all.
  bool Reachable(const std::string& name, StreamDirection direction) {
    AlsaDevice probe(name, direction, Config());
    if (probe.Open({2, kRate, 16}, {}) && probe.Close()) return true;
    why_ = name + " cannot be opened: " + probe.ErrorText();
    return false;
  }

  static inline testing::ScratchDir* dir_ = nullptr;
  static inline pid_t server_ = -1;
  static inline std::string why_;
  static inline std::string server;
  testing::ScratchDir local_;
};

// Logs the cursor against the wall clock and presses one key at a chosen time.
class Timeline final : public PlayControl, public PlayObserver {
 public:
  Timeline(double keyAt, PlayKey key) : keyAt_(keyAt), key_(key) {}
  PlayKey Poll() override {
    if (pressed_ < 0 && started_ && Seconds(Clock::now() - start_) >= keyAt_) {
      pressed_ = Seconds(Clock::now() - start_);
      return key_;
    }
    return PlayKey::None;
  }
  void Cursor(std::int64_t position) override {
    if (!started_) {
      start_ = Clock::now();
      started_ = true;
    }
    log.push_back({Seconds(Clock::now() - start_), position});
  }
  // The cursor reported last before `at` seconds.
  std::int64_t CursorAt(double at) const {
    std::int64_t cursor = 0;
    for (const auto& e : log)
      if (e.first <= at) cursor = e.second;
    return cursor;
  }
  double Pressed() const { return pressed_; }
  std::vector<std::pair<double, std::int64_t>> log;

 private:
  double keyAt_;
  PlayKey key_;
  Clock::time_point start_;
  bool started_ = false;
  double pressed_ = -1;
};

TEST_F(PacedSound, TheCursorFollowsTheClockAndEnterMarksTheResponseDelayEarlier) {
  if (!Reachable("paout", StreamDirection::Playback)) GTEST_SKIP() << why_;
  const std::string wave = local_.File("take.wav");
  testing::WriteCanonicalWave(wave, 2, kRate, 16, testing::Noise(std::int64_t{kRate} * 3 / 2 * 2, 5, 8000));
  AlsaDevice device("paout", StreamDirection::Playback, Config());
  testing::ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(wave, kOpenRead));
  PlayRequest request;
  request.last = file.GetLength() - 1;
  Timeline timeline(1.0, PlayKey::Marker);
  const auto begun = Clock::now();
  const PlayOutcome outcome = PlayRange(device, file, request, Settings{}, ui, &timeline, &timeline);
  const double took = Seconds(Clock::now() - begun);
  ASSERT_EQ(outcome.end, PlayEnd::Finished) << (ui.errors.empty() ? "" : ui.errors[0]);
  EXPECT_GT(took, 1.4);  // paced: 1.5 s of sound
  EXPECT_LT(took, 2.4);

  // Between 0.4 s and 1.3 s the cursor moves as the clock does, within 80 ms (a busy machine may hold
  // the loop back a little); and it never runs ahead of the clock, as the frames handed over do by what
  // the device holds.
  const std::int64_t from = timeline.CursorAt(0.4);
  for (const auto& [at, cursor] : timeline.log) {
    EXPECT_LE(static_cast<double>(cursor), (at + 0.02) * kRate) << "at " << at << " s";
    if (at < 0.45 || at > 1.3) continue;
    const double expected = static_cast<double>(from) + (at - 0.4) * kRate;
    EXPECT_NEAR(static_cast<double>(cursor), expected, 0.08 * kRate) << "at " << at << " s";
  }
  // The marker lies the response delay (400 ms) before what was heard at the key.
  ASSERT_EQ(outcome.markers.size(), 1u);
  const double heardAtKey = static_cast<double>(timeline.CursorAt(timeline.Pressed()));
  EXPECT_NEAR(static_cast<double>(outcome.markers[0]), heardAtKey - 0.4 * kRate, 0.05 * kRate);
  EXPECT_NEAR(heardAtKey, 1.0 * kRate, 0.25 * kRate);
}

TEST_F(PacedSound, TabSwitchesTheMixInStepWithNoGapOrRepeat) {
  if (!Reachable("tappaced", StreamDirection::Playback)) GTEST_SKIP() << why_;
  const std::int64_t frames = kRate * 6 / 5;  // 1.2 s
  testing::WriteCanonicalWave(local_.File("a.wav"), 1, kRate, 16, testing::Noise(frames, 1, 9000));
  testing::WriteCanonicalWave(local_.File("b.wav"), 1, kRate, 16, testing::Noise(frames, 2, 9000));
  AlsaDevice device("tappaced", StreamDirection::Playback, Config());
  testing::ScriptedUserInterface ui;
  WaveFile a(&ui), b(&ui);
  ASSERT_TRUE(a.Open(local_.File("a.wav"), kOpenRead));
  ASSERT_TRUE(b.Open(local_.File("b.wav"), kOpenRead));
  PlayRequest request;
  request.last = frames - 1;
  request.mixWith = &b;
  Timeline timeline(0.5, PlayKey::Switch);
  const PlayOutcome outcome = PlayRange(device, a, request, Settings{}, ui, &timeline, &timeline);
  ASSERT_EQ(outcome.end, PlayEnd::Finished) << (ui.errors.empty() ? "" : ui.errors[0]);
  EXPECT_EQ(outcome.heard, 1);
  const auto played = testing::ReadBytes(local_.File("out.raw"));
  const auto first = testing::ReadBytes(local_.File("a.wav"));
  const auto second = testing::ReadBytes(local_.File("b.wav"));
  ASSERT_EQ(played.size(), static_cast<std::size_t>(frames * 2));  // nothing lost or repeated
  // a up to some frame, b from that very frame on.
  const auto split = static_cast<std::size_t>(
      std::mismatch(played.begin(), played.end(), first.begin() + 44).first - played.begin());
  EXPECT_TRUE(std::equal(played.begin() + static_cast<std::ptrdiff_t>(split), played.end(),
                         second.begin() + 44 + static_cast<std::ptrdiff_t>(split)))
      << "switched at byte " << split;
  // Tab at 0.5 s takes effect with the buffers already queued: five of 1/16 s and the server's.
  EXPECT_GT(static_cast<double>(split / 2), 0.5 * kRate);
  EXPECT_LT(static_cast<double>(split / 2), 1.1 * kRate);
}

// Pause in a recording at the clock's pace: what came in meanwhile is left out, the rest is the
// input byte for byte, and the pause lasts as long as the buffers it skipped.
class PauseAtDisplays final : public RecordControl, public RecordObserver {
 public:
  RecordKey Poll() override {
    const RecordKey key = pending_;
    pending_ = RecordKey::None;
    return key;
  }
  void Show(const RecordDisplay& display) override {
    shown.push_back(display);
    if (shown.size() == 1 || shown.size() == 2) pending_ = RecordKey::Pause;
  }
  void Paused(bool on) override { (on ? pausedAt : resumedAt) = Clock::now(); }
  std::vector<RecordDisplay> shown;
  Clock::time_point pausedAt, resumedAt;

 private:
  RecordKey pending_ = RecordKey::None;
};

TEST_F(PacedSound, PauseLeavesOutWhatCameInMeanwhileAtTheClocksPace) {
  const auto samples = testing::Noise(2 * kRate * 2, 17, 20000);
  std::vector<std::uint8_t> input;
  for (std::int16_t s : samples) {
    input.push_back(static_cast<std::uint8_t>(s & 0xff));
    input.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
  }
  testing::WriteBytes(local_.File("in.raw"), input);
  if (!Reachable("srcpaced", StreamDirection::Capture)) GTEST_SKIP() << why_;
  AlsaDevice device("srcpaced", StreamDirection::Capture, Config());
  testing::ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(local_.File("take.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, kRate, 16)));
  PauseAtDisplays keys;
  RecordRequest request;
  request.deviceName = "srcpaced";
  request.maxFrames = kRate * 3 / 4;
  const RecordOutcome outcome = Record(device, file, request, Settings{}, ui, &keys, &keys);
  ASSERT_EQ(outcome.status, RunStatus::Done) << (ui.errors.empty() ? "" : ui.errors[0]);
  EXPECT_EQ(outcome.overruns, 0);
  ASSERT_TRUE(file.Close());
  // Four buffers (22016 bytes each at eight a second) in, four left out, then on.
  const std::size_t buffer = static_cast<std::size_t>(RecordBufferBytes({2, kRate, 16}, 8));
  std::vector<std::uint8_t> expected(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(4 * buffer));
  expected.insert(expected.end(), input.begin() + static_cast<std::ptrdiff_t>(8 * buffer),
                  input.begin() + static_cast<std::ptrdiff_t>(8 * buffer + (kRate * 3 / 4 * 4 - 4 * buffer)));
  const auto take = testing::ReadBytes(local_.File("take.wav"));
  EXPECT_TRUE(std::equal(take.begin() + 44, take.end(), expected.begin()) &&
              take.size() == expected.size() + 44)
      << take.size() << " bytes";
  ASSERT_GE(keys.shown.size(), 2u);
  EXPECT_EQ(keys.shown[1].position, keys.shown[0].position);
  const double paused = Seconds(keys.resumedAt - keys.pausedAt);
  EXPECT_NEAR(paused, 4.0 * static_cast<double>(buffer / 4) / kRate, 0.15);
}

}  // namespace
}  // namespace velt
