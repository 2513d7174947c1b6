// The recorder against the in-memory capture device: what reaches the file, pause, overruns, a
// full disk, and the texts of the counters.
#include "audio/recorder.h"

#include <gtest/gtest.h>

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
