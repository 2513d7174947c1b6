// Playing and recording through ALSA with no sound card: file PCMs defined in a private
// configuration take what is played into a file and give a prepared file as input, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "audio/alsa_device.h"
#include "audio/play_range.h"
#include "audio/recorder.h"
#include "core/sample_format.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// A playback PCM "tap" writing into `out` and a capture PCM "src" reading `in`.
std::string Config(const std::string& out, const std::string& in) {
  // Both PCMs stand on a null slave, so no sound card is touched, and `format raw` keeps the bare
  // interleaved bytes with no header; that is why every check below compares against a soundfile's
  // data chunk and never its header. The capture PCM reads `in` as its `infile` and sends its own
  // output to /dev/null.
  return "pcm.tap { type file slave.pcm { type null } format raw file \"" + out +
         "\" }\n"
         "pcm.src { type file slave.pcm { type null } format raw infile \"" +
         in + "\" file \"/dev/null\" }\n";
}

// Offsets are bytes into the data chunk, not frames, so callers scale by the block align: frames
// 100 to 199 of a stereo 16-bit file are Data(wave, 400, 800). The 44 skips the canonical header,
// so `to` is exclusive.
std::vector<std::uint8_t> Data(const std::string& wave, std::int64_t from, std::int64_t to) {
  const auto bytes = testing::ReadBytes(wave);
  return {bytes.begin() + 44 + from, bytes.begin() + 44 + to};
}

// Each case plays frames first..last inclusive through the tap and expects the tap file to hold
// exactly those stored bytes; when one channel of a stereo file is switched off, only the other
// channel's samples are expected.
TEST(AlsaFilePlay, ThePlayedBytesAreTheRangeAsStoredWithTheSwitchedOffChannelLeftOut) {
  struct Case {
    int channels, bits;
    ChannelSwitch channelSwitch;
    std::int64_t first, last;
  } cases[] = {
      {2, 16, ChannelSwitch::Both, 0, 44099},       {2, 16, ChannelSwitch::Both, 12345, 30000},
      {1, 16, ChannelSwitch::Both, 7, 44099},       {2, 16, ChannelSwitch::LeftOff, 100, 40000},
      {2, 16, ChannelSwitch::RightOff, 100, 40000}, {2, 8, ChannelSwitch::Both, 0, 44099},
      {1, 8, ChannelSwitch::Both, 999, 20000},      {2, 8, ChannelSwitch::LeftOff, 5, 30001},
  };
  // Every case gets its own scratch directory, wave, tap file and device, so nothing carries over
  // from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits, switch " +
                 std::to_string(static_cast<int>(c.channelSwitch)));
    testing::ScratchDir dir;
    const std::string wave = dir.File("take.wav");
    // One second of noise at 44100 frames, seeded with 7, so a `last` of 44099 is the file's final
    // frame.
    testing::WriteCanonicalWave(wave, c.channels, 44100, c.bits,
                                testing::Noise(44100 * c.channels, 7, 30000));
    const std::string out = dir.File("out.raw");
    // The playback device never reads none.raw; the capture PCM in the configuration merely needs
    // some input file named.
    AlsaDevice device("tap", StreamDirection::Playback, Config(out, dir.File("none.raw")));
    testing::ScriptedUserInterface ui;
    WaveFile file(&ui);
    ASSERT_TRUE(file.Open(wave, kOpenRead));
    PlayRequest request;
    request.first = c.first;
    request.last = c.last;
    request.channels = c.channelSwitch;
    // No control and no observer are passed, so nothing can stop the play before the range ends.
    const PlayOutcome outcome = PlayRange(device, file, request, Settings{}, ui);
    ASSERT_EQ(outcome.end, PlayEnd::Finished) << (ui.errors.empty() ? "" : ui.errors[0]);
    // Bytes per frame: 4 for stereo 16-bit, so the range 12345..30000 expects data bytes 49380 up
    // to 120004.
    const int align = c.channels * c.bits / 8;
    auto expected = Data(wave, c.first * align, (c.last + 1) * align);
    if (c.channels == 2 && c.channelSwitch != ChannelSwitch::Both) {
      const int sample = c.bits / 8;
      // The kept sample is the one at index `keep` in each frame: LeftOff keeps index 1 (bytes 2
      // and 3 of a 4-byte 16-bit frame), RightOff keeps index 0 (bytes 0 and 1).
      const int keep = c.channelSwitch == ChannelSwitch::LeftOff ? 1 : 0;
      std::vector<std::uint8_t> mono;
      // The loop steps one whole frame at a time and copies just the `sample` bytes of the kept
      // channel, so the expected output has half the bytes.
      for (std::size_t i = 0; i < expected.size(); i += static_cast<std::size_t>(align))
        mono.insert(mono.end(), expected.begin() + static_cast<std::ptrdiff_t>(i) + keep * sample,
                    expected.begin() + static_cast<std::ptrdiff_t>(i) + (keep + 1) * sample);
      expected = mono;
    }
    // The sizes are printed on failure because a whole-vector comparison alone does not show
    // whether bytes are missing or merely different.
    EXPECT_TRUE(testing::ReadBytes(out) == expected)
        << testing::FileSize(out) << " bytes, " << expected.size() << " expected";
    EXPECT_TRUE(file.Convert8());
  }
}

// A 24-bit, 32-bit or float soundfile plays its own bytes: the device takes the full resolution.
TEST(AlsaFilePlay, WideSoundfilesPlayTheirBytesAsStored) {
  // The three cases are 24-bit stereo at 96 kHz, 32-bit mono at 48 kHz and float stereo at 48 kHz.
  for (const WaveHeader& format :
       {WaveHeader::Pcm(2, 96000, 24), WaveHeader::Pcm(1, 48000, 32), WaveHeader::Float(2, 48000)}) {
    SCOPED_TRACE(SampleFormatName(FormatOf(format)));
    testing::ScratchDir dir;
    const std::string wave = dir.File("take.wav");
    {
      // The writer lives only inside this block, so it is gone before the same path is opened
      // again for reading.
      WaveFile out;
      ASSERT_TRUE(out.Open(wave, kOpenCreateReadWrite));
      ASSERT_TRUE(out.SetHeader(format));
      // One float per sample: 20000 frames times the channel count, filled with a sine scaled by
      // 20000 plus 0.37.
      std::vector<float> samples(static_cast<std::size_t>(20000 * format.channels));
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 20000.0F * std::sin(0.01F * static_cast<float>(i)) + 0.37F;
      // The count passed to WriteSamples is in frames, not in samples.
      ASSERT_EQ(out.WriteSamples(samples.data(), 20000), 20000);
      // The header must hold the final sizes before the file is reopened for reading.
      ASSERT_TRUE(out.FlushHeader());
    }
    const std::string out = dir.File("out.raw");
    AlsaDevice device("tap", StreamDirection::Playback, Config(out, dir.File("none.raw")));
    testing::ScriptedUserInterface ui;
    WaveFile file(&ui);
    ASSERT_TRUE(file.Open(wave, kOpenRead));
    PlayRequest request;
    request.first = 100;
    // The range covers 15000 frames; for 24-bit stereo, with a block align of 6, the expected
    // bytes run from 600 up to 90600.
    request.last = 15099;
    const PlayOutcome outcome = PlayRange(device, file, request, Settings{}, ui);
    ASSERT_EQ(outcome.end, PlayEnd::Finished) << (ui.errors.empty() ? "" : ui.errors[0]);
    EXPECT_TRUE(testing::ReadBytes(out) == Data(wave, 100 * format.blockAlign, 15100 * format.blockAlign))
        << testing::FileSize(out) << " bytes";
  }
}

// "nosuch" names no PCM in the configuration, so opening it fails; PlayRange is expected to end
// Failed and report exactly one error that starts with the request's device name.
TEST(AlsaFilePlay, AnUnknownDeviceFailsWithTheDriversText) {
  testing::ScratchDir dir;
  const std::string wave = dir.File("take.wav");
  testing::WriteCanonicalWave(wave, 1, 22050, 16, testing::Sine(22050, 1, 440, 22050, 8000));
  AlsaDevice device("nosuch", StreamDirection::Playback, Config(dir.File("o.raw"), dir.File("i.raw")));
  testing::ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(wave, kOpenRead));
  PlayRequest request;
  request.last = 22049;
  request.deviceName = "nosuch";
  EXPECT_EQ(PlayRange(device, file, request, Settings{}, ui).end, PlayEnd::Failed);
  ASSERT_EQ(ui.errors.size(), 1u);
  // rfind with a start of 0 matches only at the front, so this is a prefix test.
  EXPECT_EQ(ui.errors[0].rfind("nosuch: ", 0), 0u) << ui.errors[0];
  // "nosuch: " is 8 characters, so a size above 9 requires at least two characters of the driver's
  // own text after the prefix.
  EXPECT_GT(ui.errors[0].size(), 9u);
}

TEST(AlsaFileRecord, ARecordingOfAPreparedInputIsThatInputByteForByte) {
  struct Case {
    int channels, bits;
    std::int64_t frames, inputFrames;
  } cases[] = {
      {2, 16, 44100, 44100},
      {1, 16, 30000, 20000},  // past the end of the input the device gives silence
      {2, 8, 22050, 22050},
  };
  // Each case records `frames` frames from an input of `inputFrames`; in the 30000-from-20000 case
  // the last 10000 frames come from past the end of the input.
  for (const Case& c : cases) {
    // The trace reads as channels then bits: 216, 116 and 208.
    SCOPED_TRACE(c.channels * 100 + c.bits);
    testing::ScratchDir dir;
    const auto samples = testing::Noise(c.inputFrames * c.channels, 11, 25000);
    std::vector<std::uint8_t> input;
    for (std::int16_t s : samples) {
      if (c.bits == 8) {
        // Maps signed 16-bit to unsigned 8-bit as it is stored: -25000 / 256 truncates to -97, and
        // adding 128 gives 31.
        input.push_back(static_cast<std::uint8_t>(s / 256 + 128));
      } else {
        // Little-endian, low byte first: -2 becomes 0xfe, then 0xff.
        input.push_back(static_cast<std::uint8_t>(s & 0xff));
        input.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
      }
    }
    testing::WriteBytes(dir.File("in.raw"), input);
    AlsaDevice device("src", StreamDirection::Capture, Config(dir.File("o.raw"), dir.File("in.raw")));
    testing::ScriptedUserInterface ui;
    WaveFile file(&ui);
    ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
    // The header set here gives the channels, rate and bits of the take.
    ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(c.channels, 44100, c.bits)));
    RecordRequest request;
    // maxFrames is what ends this recording, since no control is passed to Record.
    request.maxFrames = c.frames;
    const RecordOutcome outcome = Record(device, file, request, Settings{}, ui);
    ASSERT_EQ(outcome.status, RunStatus::Done) << (ui.errors.empty() ? "" : ui.errors[0]);
    // An overrun would restart the file PCM's input from its beginning, so any overrun would also
    // spoil the byte comparison below.
    EXPECT_EQ(outcome.overruns, 0);
    ASSERT_TRUE(file.Close());
    // The header with the sizes of the recording, then the input and silence after it.
    auto expected =
        testing::CanonicalWave(c.channels, 44100, c.bits,
                               std::vector<std::int16_t>(static_cast<std::size_t>(c.frames * c.channels)));
    std::copy(input.begin(), input.end(), expected.begin() + 44);
    EXPECT_TRUE(testing::ReadBytes(dir.File("take.wav")) == expected)
        << testing::FileSize(dir.File("take.wav")) << " bytes, " << expected.size() << " expected";
  }
}

// The capture keeps its own thread and ring while what it already recorded plays back through a
// second device: the take is the input byte for byte, and the tap gets the take's own bytes from
// where it began, nothing left out or repeated. Both PCMs are instant, so the recording goes on
// (silence after the input) until the tap holds what the file held when Play was pressed. The file
// PCM's capture is taken at 20 times real time rather than at once: a ring filled within
// milliseconds would overrun, and the file PCM starts its input file again after an overrun.
class PacedCapture final : public SoundDevice {
 public:
  // Every call is forwarded unchanged except Read, which sleeps first.
  explicit PacedCapture(SoundDevice& device) : device_(device) {}
  bool Open(const AudioFormat& format, const DeviceBuffering& buffering) override {
    // The rate is taken at Open, so Read is paced for the format actually opened; before Open it
    // is 44100.
    rate_ = format.samplesPerSec;
    return device_.Open(format, buffering);
  }
  std::int64_t Write(const void* frames, std::int64_t count) override { return device_.Write(frames, count); }
  std::int64_t Read(void* frames, std::int64_t count) override {
    // A twentieth of the real time of `count` frames: 2756 frames at 44100 are 62494 microseconds,
    // so the sleep lasts 3124 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(count * 1000000 / rate_ / 20));
    return device_.Read(frames, count);
  }
  int TakeOverruns() override { return device_.TakeOverruns(); }
  std::int64_t Delay() override { return device_.Delay(); }
  bool Pause() override { return device_.Pause(); }
  bool Resume() override { return device_.Resume(); }
  bool Drop() override { return device_.Drop(); }
  bool Drain() override { return device_.Drain(); }
  bool Close() override { return device_.Close(); }
  void Wait(std::int64_t frames) override { device_.Wait(frames); }
  std::string ErrorText() const override { return device_.ErrorText(); }

 private:
  SoundDevice& device_;
  int rate_ = 44100;
};

// Serves as both the control and the observer of one recording: it asks for Play at the first
// display, and asks for Stop whenever `stopWhen_` answers true.
class PlayAtFirstDisplay final : public RecordControl, public RecordObserver {
 public:
  explicit PlayAtFirstDisplay(std::function<bool()> stopWhen) : stopWhen_(std::move(stopWhen)) {}
  RecordKey Poll() override {
    // The stop condition is checked on every poll before any pending key, so it can end the
    // recording even while Play is still waiting to be delivered.
    if (stopWhen_()) return RecordKey::Stop;
    const RecordKey key = pending_;
    // A pending key is handed out once and then cleared.
    pending_ = RecordKey::None;
    return key;
  }
  void Show(const RecordDisplay& display) override {
    // Only the first display requests Play; `heldAtPlay` keeps the length the display showed at
    // that moment, in frames.
    if (++shows == 1) {
      pending_ = RecordKey::Play;
      heldAtPlay = display.length;
    }
  }
  int shows = 0;
  std::int64_t heldAtPlay = -1;

 private:
  std::function<bool()> stopWhen_;
  RecordKey pending_ = RecordKey::None;
};

TEST(AlsaFileRecord, WhatIsRecordedPlaysBackWhileTheRecordingGoesOn) {
  testing::ScratchDir dir;
  // Two seconds of stereo noise: 176400 samples, written as 352800 bytes.
  const auto samples = testing::Noise(2 * 44100 * 2, 13, 25000);
  std::vector<std::uint8_t> input;
  for (std::int16_t s : samples) {
    input.push_back(static_cast<std::uint8_t>(s & 0xff));
    input.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
  }
  testing::WriteBytes(dir.File("in.raw"), input);
  const std::string config = Config(dir.File("out.raw"), dir.File("in.raw"));
  AlsaDevice source("src", StreamDirection::Capture, config);
  PacedCapture capture(source);
  AlsaDevice player("tap", StreamDirection::Playback, config);
  testing::ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, 44100, 16)));
  // The deadline ends the recording after ten seconds even if the tap never catches up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The lambda reaches the object it is given to through this pointer, so the pointer must be set
  // before Record first polls.
  PlayAtFirstDisplay* keysSeen = nullptr;
  PlayAtFirstDisplay keys([&] {
    // Stop once Play has been asked for and the tap file holds at least as many bytes as the file
    // held frames at that moment, four bytes per stereo 16-bit frame.
    return (keysSeen->heldAtPlay > 0 && testing::FileExists(dir.File("out.raw")) &&
            testing::FileSize(dir.File("out.raw")) >= keysSeen->heldAtPlay * 4) ||
           std::chrono::steady_clock::now() > until;
  });
  keysSeen = &keys;
  RecordRequest request;
  request.deviceName = "src";
  // The second device plays back from the take while the recording goes on.
  request.playDevice = &player;
  request.playDeviceName = "tap";
  // The capture goes through the pacing wrapper; the playback device does not, and only the
  // capture's pace matters for overruns.
  const RecordOutcome outcome = Record(capture, file, request, Settings{}, ui, &keys, &keys);
  ASSERT_EQ(outcome.status, RunStatus::Done) << (ui.errors.empty() ? "" : ui.errors[0]);
  EXPECT_TRUE(ui.errors.empty()) << ui.errors[0];
  EXPECT_EQ(outcome.overruns, 0);
  ASSERT_TRUE(file.Close());
  // The recorded frame count times four bytes is the part of the data chunk the recording wrote.
  const auto take = Data(dir.File("take.wav"), 0, outcome.recorded * 4);
  auto expected = input;
  // The input is padded with zeros to the take's length, because the recording goes on in silence
  // after the input ends.
  expected.resize(std::max(take.size(), input.size()));
  EXPECT_TRUE(std::equal(take.begin(), take.end(), expected.begin()))
      << take.size() << " bytes recorded, first difference at "
      << std::mismatch(take.begin(), take.end(), expected.begin()).first - take.begin();
  const auto played = testing::ReadBytes(dir.File("out.raw"));
  // At least everything the file held when Play was asked for was played, but never more than the
  // take holds.
  ASSERT_GE(static_cast<std::int64_t>(played.size()), keys.heldAtPlay * 4);
  ASSERT_LE(played.size(), take.size());
  // The played bytes must be the take's own bytes from its first byte on, so nothing was skipped
  // or repeated.
  EXPECT_TRUE(std::equal(played.begin(), played.end(), take.begin())) << played.size() << " bytes played";
}

}  // namespace
}  // namespace velt
