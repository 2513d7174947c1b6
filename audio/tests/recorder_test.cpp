// The recorder against the in-memory capture device: what reaches the file, pause, overruns, a
// full disk, and the texts of the counters.
#include "audio/recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>

#include "audio/buffer_sizes.h"
#include "audio/fake_device.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

constexpr int kRate = 11025;

std::vector<std::uint8_t> Bytes16(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  for (std::int16_t s : samples) {
    out.push_back(static_cast<std::uint8_t>(s & 0xff));
    out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
  }
  return out;
}

std::vector<std::uint8_t> DataOf(const std::string& path) {
  const auto bytes = testing::ReadBytes(path);
  return {bytes.begin() + 44, bytes.end()};
}

// Presses keys as the displays come, so the script follows the recording, not the threads' timing.
class ScriptedKeys final : public RecordControl, public RecordObserver {
 public:
  // Pause at the show numbered `on`, resume at `off` (shows are every fourth buffer).
  ScriptedKeys(int on, int off) : on_(on), off_(off) {}
  RecordKey Poll() override {
    const RecordKey key = pending_;
    pending_ = RecordKey::None;
    return key;
  }
  void Show(const RecordDisplay& display) override {
    ++shows;
    shown.push_back(display);
    if (shows == on_ || shows == off_) pending_ = RecordKey::Pause;
  }
  void Overrun(std::int64_t position) override { overrunsAt.push_back(position); }
  int shows = 0;
  std::vector<RecordDisplay> shown;
  std::vector<std::int64_t> overrunsAt;

 private:
  int on_, off_;
  RecordKey pending_ = RecordKey::None;
};

TEST(Recorder, PauseLeavesOutWhatCameInMeanwhileAndTheCounterWaits) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  const auto input = Bytes16(testing::Noise(4 * kRate * 2, 5, 20000));
  FakeDevice device(StreamDirection::Capture);
  device.SetInput(input);
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, kRate, 16)));
  ScriptedKeys keys(1, 3);
  RecordRequest request;
  request.maxFrames = 2 * kRate;
  const RecordOutcome outcome = Record(device, file, request, Settings{}, ui, &keys, &keys);
  ASSERT_EQ(outcome.status, RunStatus::Done);
  EXPECT_EQ(device.Buffering().periods, 16);
  const std::int64_t buffer = RecordBufferBytes({2, kRate, 16}, 8);  // 5376 bytes
  EXPECT_EQ(device.Buffering().periodFrames * 4, buffer);
  ASSERT_TRUE(file.Close());
  // Four buffers recorded, then paused for eight, then on to the end.
  std::vector<std::uint8_t> expected(input.begin(), input.begin() + 4 * buffer);
  expected.insert(expected.end(), input.begin() + 12 * buffer,
                  input.begin() + 12 * buffer + (2 * kRate * 4 - 4 * buffer));
  EXPECT_TRUE(DataOf(dir.File("take.wav")) == expected);
  ASSERT_GE(keys.shown.size(), 3u);
  EXPECT_EQ(keys.shown[1].position, keys.shown[0].position);  // paused: the counter stands
  EXPECT_TRUE(keys.shown[1].paused);
  EXPECT_GT(keys.shown[0].meters[0], 8);  // loud noise
}

TEST(Recorder, ModifyOverwritesFromThePositionAndGrowsOnlyPastTheEnd) {
  for (std::int64_t at : {1000, 6000}) {
    testing::ScratchDir dir;
    testing::ScriptedUserInterface ui;
    const auto old = testing::Noise(8000, 1, 1000);
    testing::WriteCanonicalWave(dir.File("take.wav"), 1, kRate, 16, old);
    const auto input = Bytes16(testing::Noise(3000, 9, 20000));
    FakeDevice device(StreamDirection::Capture);
    device.SetInput(input);
    WaveFile file(&ui);
    ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenReadWrite));
    RecordRequest request;
    request.at = at;
    request.maxFrames = 3000;
    const RecordOutcome outcome = Record(device, file, request, Settings{}, ui);
    ASSERT_EQ(outcome.status, RunStatus::Done);
    EXPECT_EQ(outcome.position, at + 3000);
    EXPECT_EQ(outcome.length, std::max<std::int64_t>(8000, at + 3000));
    ASSERT_TRUE(file.Close());
    auto expected = Bytes16(old);
    expected.resize(static_cast<std::size_t>(std::max<std::int64_t>(8000, at + 3000) * 2));
    std::copy(input.begin(), input.end(), expected.begin() + at * 2);
    EXPECT_TRUE(DataOf(dir.File("take.wav")) == expected);
    EXPECT_EQ(testing::ReadBytes(dir.File("take.wav"))[22], 1);  // still mono
  }
}

TEST(Recorder, AnOverrunIsReportedWithItsPosition) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  FakeDevice device(StreamDirection::Capture);
  device.OverrunAt(kRate);
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(1, kRate, 8)));
  ScriptedKeys keys(0, 0);
  RecordRequest request;
  request.maxFrames = 2 * kRate;
  const RecordOutcome outcome = Record(device, file, request, Settings{}, ui, &keys, &keys);
  EXPECT_EQ(outcome.status, RunStatus::Done);
  EXPECT_EQ(outcome.overruns, 1);
  ASSERT_EQ(keys.overrunsAt.size(), 1u);
  const std::int64_t buffer = RecordBufferBytes({1, kRate, 8}, 8);
  EXPECT_EQ(keys.overrunsAt[0], kRate / buffer * buffer);  // the buffer that crossed it
}

TEST(Recorder, AFullDiskStopsWithDiskFullAndLeavesAValidFileOfWholeFrames) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  const auto input = Bytes16(testing::Noise(3 * kRate * 2, 4, 20000));
  FakeDevice device(StreamDirection::Capture);
  device.SetInput(input);
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, kRate, 16)));
  RecordOutcome outcome;
  {
    // Not a whole number of frames: the last one is cut in two by the full disk.
    const testing::FileSizeLimit limit(44 + 30003);
    RecordRequest request;
    request.maxFrames = 3 * kRate;
    outcome = Record(device, file, request, Settings{}, ui);
  }
  EXPECT_EQ(outcome.status, RunStatus::DiskFull);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Disk full."});
  EXPECT_EQ(outcome.recorded, 30000 / 4);
  file.Close();
  WaveFile check(&ui);
  ASSERT_TRUE(check.Open(dir.File("take.wav"), kOpenRead))
      << testing::FileSize(dir.File("take.wav")) << " bytes; " << (ui.errors.empty() ? "" : ui.errors.back());
  EXPECT_EQ(check.GetLength(), 7500);
  EXPECT_EQ(check.Header().dataSize, 30000);
  EXPECT_EQ(testing::FileSize(dir.File("take.wav")), 44 + 30000);
  EXPECT_TRUE(DataOf(dir.File("take.wav")) ==
              std::vector<std::uint8_t>(input.begin(), input.begin() + 30000));
}

// Presses several keys at chosen displays and keeps what the displays and the playback said.
class PlayKeys final : public RecordControl, public RecordObserver {
 public:
  explicit PlayKeys(std::map<int, std::vector<RecordKey>> script) : script_(std::move(script)) {}
  RecordKey Poll() override {
    if (stopWhen && stopWhen()) return RecordKey::Stop;
    if (pending_.empty()) return RecordKey::None;
    const RecordKey key = pending_.front();
    pending_.erase(pending_.begin());
    return key;
  }
  void Show(const RecordDisplay& display) override {
    shown.push_back(display);
    const auto keys = script_.find(static_cast<int>(shown.size()));
    if (keys != script_.end()) pending_ = keys->second;
  }
  void Playback(bool on) override {
    playback.push_back(on);
    if (on) playing = true;
  }
  std::vector<RecordDisplay> shown;
  std::vector<bool> playback;
  std::atomic<bool> playing{false};
  // Stops the recording once true (checked on the recording's thread).
  std::function<bool()> stopWhen;

 private:
  std::map<int, std::vector<RecordKey>> script_;
  std::vector<RecordKey> pending_;
};

// Playing back what is already recorded while the recording goes on: the take is the input byte for
// byte, and the play device gets the file's own frames from the play counter on, with no buffer left
// out or repeated. A display comes every four buffers of 1280 frames, so the keys pressed after the
// n-th find 5120 n frames in the file. The fakes run at full speed, so the recording goes on (silence
// after the input) until the play device has had what the file held at the Play key, and stops then.
TEST(Recorder, PlaysBackFromThePlayCounterWhileTheRecordingGoesOn) {
  using K = RecordKey;
  struct Case {
    const char* name;
    std::map<int, std::vector<RecordKey>> script;
    std::int64_t from;        // the first frame played back
    std::int64_t heldBefore;  // frames in the file when Play was pressed
  } cases[] = {
      {"where the take began", {{2, {K::Play}}}, 0, 10240},
      {"to the end, one second back", {{3, {K::ToEnd, K::Rewind}}, {4, {K::Play}}}, 15359 - kRate, 20480},
      {"forward past the end stops at it", {{1, {K::Forward, K::Forward}}, {2, {K::Play}}}, 5120, 10240},
      {"back from the start stays there", {{2, {K::Rewind, K::ToStart, K::Play}}}, 0, 10240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    testing::ScriptedUserInterface ui;
    const auto input = Bytes16(testing::Noise(4 * kRate, 21, 20000));
    FakeDevice capture(StreamDirection::Capture);
    capture.SetInput(input);
    FakeDevice player(StreamDirection::Playback);
    std::atomic<std::int64_t> playedFrames{0};
    player.OnTransfer(
        [&](FakeDevice& d) { playedFrames = static_cast<std::int64_t>(d.Played().size()) / 2; });
    PlayKeys keys(c.script);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    keys.stopWhen = [&] {
      return (keys.playing && playedFrames >= c.heldBefore - c.from) ||
             std::chrono::steady_clock::now() > until;
    };
    WaveFile file(&ui);
    ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
    ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(1, kRate, 16)));
    RecordRequest request;
    request.playDevice = &player;
    const RecordOutcome outcome = Record(capture, file, request, Settings{}, ui, &keys, &keys);
    ASSERT_EQ(outcome.status, RunStatus::Done) << (ui.errors.empty() ? "" : ui.errors[0]);
    EXPECT_TRUE(ui.errors.empty()) << ui.errors[0];
    EXPECT_EQ(outcome.overruns, 0);
    ASSERT_TRUE(file.Close());
    const auto take = DataOf(dir.File("take.wav"));
    // The input, then the fake's silence, for as long as the recording went on.
    EXPECT_EQ(static_cast<std::int64_t>(take.size()), outcome.recorded * 2);
    auto expected = input;
    expected.resize(std::max(take.size(), input.size()));
    EXPECT_TRUE(std::equal(take.begin(), take.end(), expected.begin())) << take.size() << " bytes recorded";

    // Buffers of 1/16 s rounded down to 256 bytes, sixteen of them in the device.
    EXPECT_EQ(player.Buffering().periodFrames, 640);
    EXPECT_EQ(player.Buffering().periods, 16);
    EXPECT_FALSE(player.IsOpen());
    ASSERT_FALSE(keys.playback.empty());
    EXPECT_TRUE(keys.playback.front());
    const auto& played = player.Played();
    ASSERT_GE(static_cast<std::int64_t>(played.size()), (c.heldBefore - c.from) * 2);
    ASSERT_LE(played.size() + static_cast<std::size_t>(c.from * 2), take.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), take.begin() + c.from * 2))
        << played.size() << " bytes played";
  }
}

TEST(Recorder, ThePlayCounterMovesAndPlayIsRefusedAtTheEnd) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  FakeDevice capture(StreamDirection::Capture);
  FakeDevice player(StreamDirection::Playback);
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(1, kRate, 16)));
  using K = RecordKey;
  PlayKeys keys({{1, {K::ToEnd}},
                 {2, {K::Rewind}},
                 {3, {K::ToEnd, K::Forward, K::Play}},
                 {4, {K::ToStart, K::Forward}}});
  RecordRequest request;
  request.maxFrames = 3 * kRate;
  request.playDevice = &player;
  ASSERT_EQ(Record(capture, file, request, Settings{}, ui, &keys, &keys).status, RunStatus::Done);
  ASSERT_GE(keys.shown.size(), 5u);
  EXPECT_EQ(keys.shown[0].playPosition, -1);  // until a play key is used
  EXPECT_EQ(keys.shown[1].playPosition, 5119);
  EXPECT_EQ(keys.shown[2].playPosition, 0);  // one second back from 0.46 s
  EXPECT_EQ(keys.shown[3].playPosition, 15360);
  EXPECT_EQ(keys.shown[4].playPosition, kRate);
  EXPECT_EQ(ui.information,
            std::vector<std::string>{"Nothing to play back: the play counter is at the end of the file."});
  EXPECT_TRUE(keys.playback.empty());
  EXPECT_TRUE(player.Played().empty());
}

TEST(Recorder, APlayDeviceThatCannotPlayIsReportedAndTheRecordingGoesOn) {
  struct Case {
    bool device;
    const char* error;
  } cases[] = {{false, "No playing device available."}, {true, "hw:3,0: Device or resource busy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    testing::ScratchDir dir;
    testing::ScriptedUserInterface ui;
    const auto input = Bytes16(testing::Noise(2 * kRate, 2, 20000));
    FakeDevice capture(StreamDirection::Capture);
    capture.SetInput(input);
    FakeDevice player(StreamDirection::Playback);
    player.FailOpen("Device or resource busy");
    WaveFile file(&ui);
    ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
    ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(1, kRate, 16)));
    PlayKeys keys({{2, {RecordKey::Play}}});
    RecordRequest request;
    request.maxFrames = 2 * kRate;
    request.playDevice = c.device ? &player : nullptr;
    request.playDeviceName = "hw:3,0";
    ASSERT_EQ(Record(capture, file, request, Settings{}, ui, &keys, &keys).status, RunStatus::Done);
    EXPECT_EQ(ui.errors, std::vector<std::string>{c.error});
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(DataOf(dir.File("take.wav")) == input);
  }
}

TEST(Recorder, MetersAndCounters) {
  EXPECT_EQ(MeterStep(0.0), 0);
  EXPECT_EQ(MeterStep(1.0), 11);
  EXPECT_EQ(MeterStep(0.75), 11);   // -2.5 dB
  EXPECT_EQ(MeterStep(0.5), 9);     // -6.02 dB
  EXPECT_EQ(MeterStep(0.0224), 1);  // -33.0 dB
  EXPECT_EQ(MeterStep(0.02), 0);    // -34 dB
  EXPECT_EQ(MeterStep(3.0), 11);

  EXPECT_EQ(RecordedText(44100 * 125, 4, 44100), "  22050000 bytes (  2:05)");
  EXPECT_EQ(RecordedText(0, 2, 22050), "         0 bytes (  0:00)");
  EXPECT_EQ(CounterText(3723LL * 8000, 4000LL * 8000, 8000), "01:02:03");
  EXPECT_EQ(CounterText(60 * 8000, 60 * 8000, 8000), "00:00:59");  // at the end: the last frame
  EXPECT_EQ(CounterText(0, 0, 8000), "00:00:00");
  EXPECT_EQ(FreeSpaceText(1000000000, 4, 44100), "1000000000 bytes ( 94:28)");
}

}  // namespace
}  // namespace velt
