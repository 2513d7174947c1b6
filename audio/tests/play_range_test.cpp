// PlayRange against the in-memory device: its clock stands for the time a real device takes, so the
// cursor, the keys and the markers are checked at the frames a listener would hear.
#include "audio/play_range.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "audio/buffer_sizes.h"
#include "audio/fake_device.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// At 8000 frames a second, one sixteenth of a second is a whole 500 frames and the delay of 400 ms
// is 3200 frames.
constexpr int kRate = 8000;

// The data bytes of a canonical wave file, frames [first, last].
std::vector<std::uint8_t> Stored(const std::string& path, int blockAlign, std::int64_t first,
                                 std::int64_t last) {
  // Frames are inclusive at both ends: blockAlign 4 with frames 1000..20000 takes bytes 4044 up to
  // 80048 of the file.
  const auto bytes = testing::ReadBytes(path);
  return {bytes.begin() + 44 + first * blockAlign, bytes.begin() + 44 + (last + 1) * blockAlign};
}

// Keys pressed when the device has played so far; each fires once.
class KeysAtClock final : public PlayControl {
 public:
  // The device is only read here, for its clock; the script is kept in the order of the Press
  // calls.
  explicit KeysAtClock(const FakeDevice& device) : device_(device) {}
  void Press(std::int64_t clock, PlayKey key) { script_.push_back({clock, key, false, -1}); }
  // Each poll fires at most one key: the first unfired entry whose clock the device has reached.
  // Two keys that are both due therefore come out on successive polls.
  PlayKey Poll() override {
    for (auto& entry : script_) {
      if (!entry.fired && device_.Clock() >= entry.clock) {
        entry.fired = true;
        // The clock at firing can lie past the requested clock, since the loop polls only between
        // buffers; the tests use this value, not the requested one.
        entry.firedAt = device_.Clock();
        return entry.key;
      }
    }
    return PlayKey::None;
  }
  // An entry that never fired still holds -1.
  std::int64_t FiredAt(std::size_t i) const { return script_[i].firedAt; }

 private:
  struct Entry {
    std::int64_t clock;
    PlayKey key;
    bool fired;
    std::int64_t firedAt;
  };
  const FakeDevice& device_;
  std::vector<Entry> script_;
};

// Records each cursor paired with the device clock at that moment, each switch with the bytes
// handed over so far, and counts the loops.
class Follow final : public PlayObserver {
 public:
  explicit Follow(const FakeDevice& device) : device_(device) {}
  void Cursor(std::int64_t position) override { seen.push_back({position, device_.Clock()}); }
  void Switched(int heard) override { switches.push_back({heard, device_.Played().size()}); }
  void Looped() override { ++loops; }
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // cursor, clock
  std::vector<std::pair<int, std::size_t>> switches;        // heard, bytes handed over so far
  int loops = 0;

 private:
  const FakeDevice& device_;
};

struct Fixture {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  Settings settings;
  FakeDevice device;

  std::string Wave(const std::string& name, int channels, int bits, std::int64_t frames,
                   std::uint32_t seed = 1) {
    const std::string path = dir.File(name);
    // The seed is passed through, so two files of the same length can hold different noise.
    testing::WriteCanonicalWave(path, channels, kRate, bits, testing::Noise(frames * channels, seed, 20000));
    return path;
  }
};

// The play size is rounded down to whole frames and the record size down to multiples of 256, as
// the cases trace.
TEST(BufferSizes, FollowTheRateTheSettingAndTheLimits) {
  struct Case {
    AudioFormat format;
    int perSecond;
    std::int64_t play, record;
  } cases[] = {
      {{2, 44100, 16}, 16, 11024, 11008},  // 11025 bytes: whole frames, or 256s when recording
      {{2, 44100, 16}, 8, 22048, 22016},   // the record default: 22050 rounded down to 256s
      {{2, 44100, 16}, 2, 64000, 64000},   // 88200 > 65535
      {{1, 11025, 8}, 5, 2205, 2048},     {{1, 1000, 8}, 16, 62, 256},  // never below one record block
      {{2, 3, 16}, 16, 4, 256},                                         // never below one frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.samplesPerSec * 100 + c.perSecond);
    // With 2 per second the stereo 16-bit size would be 88200 bytes; both sizes come out as 64000,
    // which is whole frames (16000 of 4 bytes) and whole 256s (250).
    EXPECT_EQ(PlayBufferBytes(c.format, c.perSecond), c.play);
    EXPECT_EQ(RecordBufferBytes(c.format, c.perSecond), c.record);
  }
}

TEST(PlayRange, TheCursorIsTheFrameBeingHeardNotTheFramesHandedOver) {
  Fixture f;
  const std::string path = f.Wave("a.wav", 2, 16, 3 * kRate);
  WaveFile file(&f.ui);
  ASSERT_TRUE(file.Open(path, kOpenRead));
  Follow follow(f.device);
  PlayRequest request;
  request.first = 1000;
  request.last = 20000;
  const PlayOutcome outcome = PlayRange(f.device, file, request, f.settings, f.ui, nullptr, &follow);
  EXPECT_EQ(outcome.end, PlayEnd::Finished);
  EXPECT_EQ(f.device.Buffering().periods, 5);
  // One sixteenth of a second of this stereo 16-bit format in frames: 32000 bytes a second divided
  // by 16, then by 4 bytes a frame, gives 500.
  EXPECT_EQ(f.device.Buffering().periodFrames, 2 * kRate * 2 / 16 / 4);
  ASSERT_GT(follow.seen.size(), 5u);
  // The range holds 19001 frames (1000..20000), so only cursors seen before the clock reaches the
  // range's length must equal first plus clock; the final cursor must be the last frame.
  for (const auto& [cursor, clock] : follow.seen) {
    if (clock < 19001) {
      EXPECT_EQ(cursor, 1000 + clock);
    }
  }
  EXPECT_EQ(follow.seen.back().first, 20000);
  // The device must have received exactly the stored bytes of the range.
  EXPECT_EQ(f.device.Played(), Stored(path, 4, 1000, 20000));
  EXPECT_FALSE(f.device.IsOpen());
}

TEST(PlayRange, EnterPlacesAMarkerTheResponseDelayBeforeThePlayPosition) {
  Fixture f;
  const std::string path = f.Wave("a.wav", 1, 16, 4 * kRate);
  WaveFile file(&f.ui);
  ASSERT_TRUE(file.Open(path, kOpenRead));
  KeysAtClock keys(f.device);
  keys.Press(100, PlayKey::Marker);        // heard 100 frames in: earlier than the delay, so frame 0
  keys.Press(2 * kRate, PlayKey::Marker);  // two seconds in
  PlayRequest request;
  request.first = 500;
  request.last = 4 * kRate - 1;
  const PlayOutcome outcome = PlayRange(f.device, file, request, f.settings, f.ui, &keys);
  ASSERT_EQ(outcome.markers.size(), 2u);
  // 400 ms at 8000 frames a second is 3200 frames.
  const std::int64_t delay = 400 * kRate / 1000;
  // The first key, heard near frame 600, would give 600 - 3200, a negative frame, so the marker is
  // expected at 0.
  EXPECT_EQ(outcome.markers[0], std::max<std::int64_t>(0, 500 + keys.FiredAt(0) - delay));
  EXPECT_EQ(outcome.markers[1], 500 + keys.FiredAt(1) - delay);
  EXPECT_GE(keys.FiredAt(1), 2 * kRate);
  // kRate / 16 is 500 frames, one play buffer at the default setting.
  EXPECT_LT(keys.FiredAt(1), 2 * kRate + kRate / 16);  // acted on within one buffer
}

TEST(PlayRange, EscapeLeavesTheCursorWhereTheSoundWasAndSpaceReturnsIt) {
  for (PlayKey key : {PlayKey::Cancel, PlayKey::Stop}) {
    Fixture f;
    const std::string path = f.Wave("a.wav", 2, 16, 5 * kRate);
    WaveFile file(&f.ui);
    ASSERT_TRUE(file.Open(path, kOpenRead));
    KeysAtClock keys(f.device);
    keys.Press(kRate, key);
    PlayRequest request;
    request.last = 5 * kRate - 1;
    request.cursor = 1234;
    // Both Cancel and Stop must end the play one second in: `reached` is the frame heard then, and
    // only Cancel leaves the cursor there, while Stop gives back the request's cursor of 1234.
    const PlayOutcome outcome = PlayRange(f.device, file, request, f.settings, f.ui, &keys);
    EXPECT_EQ(outcome.end, key == PlayKey::Cancel ? PlayEnd::Cancelled : PlayEnd::Stopped);
    EXPECT_EQ(outcome.reached, keys.FiredAt(0));
    EXPECT_EQ(outcome.cursor, key == PlayKey::Cancel ? keys.FiredAt(0) : 1234);
    // Stopped at once: what was queued is thrown away and nothing more is handed over.
    EXPECT_EQ(f.device.Drops(), 1);
    // At most five buffers of 500 frames may have been handed over beyond the heard frame: a key
    // at clock 8000 allows at most 42000 bytes.
    EXPECT_LE(static_cast<std::int64_t>(f.device.Played().size()), (keys.FiredAt(0) + 5 * kRate / 16) * 4);
  }
}

TEST(PlayRange, LoopRepeatsTheRangeWithoutAGapUntilStopped) {
  Fixture f;
  const std::string path = f.Wave("a.wav", 1, 16, kRate);
  WaveFile file(&f.ui);
  ASSERT_TRUE(file.Open(path, kOpenRead));
  KeysAtClock keys(f.device);
  const std::int64_t span = 3000;
  // A stop at clock 6100 falls inside the third pass of 3000 frames, so at least two loops must be
  // seen.
  keys.Press(2 * span + 100, PlayKey::Stop);
  Follow follow(f.device);
  PlayRequest request;
  request.first = 2000;
  request.last = 2000 + span - 1;
  request.loop = true;
  const PlayOutcome outcome = PlayRange(f.device, file, request, f.settings, f.ui, &keys, &follow);
  EXPECT_EQ(outcome.end, PlayEnd::Stopped);
  EXPECT_GE(follow.loops, 2);
  const auto once = Stored(path, 2, 2000, 2000 + span - 1);
  const auto& played = f.device.Played();
  ASSERT_GT(played.size(), 2 * once.size());
  // Each played byte matches the range taken modulo its own length, so the passes follow each
  // other with no gap or overlap.
  for (std::size_t i = 0; i < played.size(); ++i) {
    ASSERT_EQ(played[i], once[i % once.size()]) << i;
  }
  // Cursors of the second pass are positions in the range again.
  for (const auto& [cursor, clock] : follow.seen) {
    // The cursor wraps with the clock: clock 4500 is cursor 3500.
    EXPECT_EQ(cursor, 2000 + clock % span);
  }

  // Loop off: once.
  FakeDevice device;
  request.loop = false;
  EXPECT_EQ(PlayRange(device, file, request, f.settings, f.ui).end, PlayEnd::Finished);
  EXPECT_EQ(device.Played(), once);
}

TEST(PlayRange, PlayMixSwitchesFilesAtABufferWithoutAGap) {
  Fixture f;
  const std::string a = f.Wave("a.wav", 2, 16, 3 * kRate, 1);
  const std::string b = f.Wave("b.wav", 2, 16, 2 * kRate, 2);  // the shorter one ends the play
  WaveFile first(&f.ui), second(&f.ui);
  ASSERT_TRUE(first.Open(a, kOpenRead));
  ASSERT_TRUE(second.Open(b, kOpenRead));
  KeysAtClock keys(f.device);
  keys.Press(kRate / 2, PlayKey::Switch);
  keys.Press(kRate, PlayKey::Switch);
  Follow follow(f.device);
  PlayRequest request;
  request.first = 100;
  request.last = 10 * kRate;
  request.mixWith = &second;
  // The range runs from frame 100 to past the end of both files; b has only 16000 frames, so 15900
  // frames (63600 bytes) are expected.
  const PlayOutcome outcome = PlayRange(f.device, first, request, f.settings, f.ui, &keys, &follow);
  EXPECT_EQ(outcome.end, PlayEnd::Finished);
  // Two switches lead back to the first file, so `heard` ends at 0.
  EXPECT_EQ(outcome.heard, 0);
  ASSERT_EQ(follow.switches.size(), 2u);
  const auto fromA = Stored(a, 4, 100, 2 * kRate - 1);
  const auto fromB = Stored(b, 4, 100, 2 * kRate - 1);
  const auto& played = f.device.Played();
  ASSERT_EQ(played.size(), fromA.size());  // nothing lost or repeated at the switches
  const std::size_t s1 = follow.switches[0].second, s2 = follow.switches[1].second;
  for (std::size_t i = 0; i < played.size(); ++i) {
    // Both files are read from frame 100 on, so the same byte offset compares like with like: b's
    // bytes between the two switch points, a's everywhere else.
    const auto& expected = i >= s1 && i < s2 ? fromB : fromA;
    ASSERT_EQ(played[i], expected[i]) << i;
  }
}

TEST(PlayRange, MarkersTickAndEightBitFilesPlayAsStored) {
  Fixture f;
  const std::string path = f.dir.File("eight.wav");
  // 12800 is stored as 178 at 8 bits, since 12800 / 256 + 128 = 178.
  testing::WriteCanonicalWave(path, 2, kRate, 8, std::vector<std::int16_t>(2 * 4000, 12800));  // stored 178
  WaveFile file(&f.ui);
  ASSERT_TRUE(file.Open(path, kOpenRead));
  // Convert8() must answer true both before and after the play.
  ASSERT_TRUE(file.Convert8());
  PlayRequest request;
  request.last = 3999;
  request.markers = {{1500, 2560}, {1500, 2560}, {3000, 256}};
  ASSERT_EQ(PlayRange(f.device, file, request, f.settings, f.ui).end, PlayEnd::Finished);
  EXPECT_TRUE(file.Convert8());
  auto expected = Stored(path, 2, 0, 3999);
  // Each marker's second value is lowered by a factor of 256 here: 2560 takes 10 and 256 takes 1,
  // from both channels of just that one frame.
  expected[1500 * 2] = expected[1500 * 2 + 1] = 178 - 10;  // once, though two markers sit there
  expected[3000 * 2] = expected[3000 * 2 + 1] = 178 - 1;
  EXPECT_EQ(f.device.Played(), expected);
}

TEST(PlayRange, NothingToPlayAndADeviceThatCannotOpen) {
  Fixture f;
  WaveFile file(&f.ui);
  ASSERT_TRUE(file.Open(f.Wave("one.wav", 1, 16, 1), kOpenRead));
  PlayRequest all;
  all.last = 1000;
  // A one-frame file must give Nothing even though `last` reaches 1000, and the device's format
  // stays at its default because Open is never reached.
  EXPECT_EQ(PlayRange(f.device, file, all, f.settings, f.ui).end, PlayEnd::Nothing);
  EXPECT_EQ(f.device.Format().samplesPerSec, AudioFormat{}.samplesPerSec);  // never opened

  WaveFile longer(&f.ui);
  ASSERT_TRUE(longer.Open(f.Wave("two.wav", 1, 16, 100), kOpenRead));
  f.device.FailOpen("Device or resource busy");
  all.deviceName = "hw:1,0";
  EXPECT_EQ(PlayRange(f.device, longer, all, f.settings, f.ui).end, PlayEnd::Failed);
  // The error joins the request's device name, a colon and the driver's text.
  EXPECT_EQ(f.ui.errors, std::vector<std::string>{"hw:1,0: Device or resource busy"});
}

TEST(PlayRange, LocalRanges) {
  testing::ScriptedUserInterface ui;
  // L = 1.0 s x 8000 = 8000 frames; the file is 20000 frames.
  const LocalRange nearStart = PlayLocalRange(1000, 20000, kRate, 1.0f);
  EXPECT_EQ(nearStart.first, 0);
  // L is 8000 frames, so each end lies L/2 = 4000 from the cursor: 1000 - 4000 is held at 0, and
  // 1000 + 4000 gives 5000.
  EXPECT_EQ(nearStart.last, 5000);
  const LocalRange nearEnd = PlayLocalRange(19000, 20000, kRate, 1.0f);
  EXPECT_EQ(nearEnd.first, 15000);
  // 19000 + 4000 would be 23000, so the last frame is held at 19999.
  EXPECT_EQ(nearEnd.last, 19999);
  // A local play time longer than any file (a setup may hold one) is the whole file, not an overflow.
  const LocalRange whole = PlayLocalRange(9000, 20000, kRate, 3.0e38f);
  EXPECT_EQ(whole.first, 0);
  EXPECT_EQ(whole.last, 19999);

  // Next local walks on in steps of L from the last local start, then stops at the end.
  std::vector<std::int64_t> starts;
  std::int64_t localStart = -1;
  // From no local start (-1) and cursor 6000 the first range begins at 6000 - 4000 = 2000; each
  // later one begins L after the previous start, and 26000 would lie past the end, which ends the
  // loop with a message.
  while (auto next = PlayNextLocalRange(localStart, 6000, 20000, kRate, 1.0f, ui)) {
    starts.push_back(next->first);
    // The cursor sits midway between the range's ends: 2000..10000 gives 6000.
    EXPECT_EQ(next->cursor, next->first + (next->last - next->first) / 2);
    localStart = next->first;
  }
  EXPECT_EQ(starts, (std::vector<std::int64_t>{2000, 10000, 18000}));
  EXPECT_EQ(ui.information, std::vector<std::string>{"Already at the end of the file."});

  // A step of L back from the local start of 5000 would reach -3000, so the range is expected to
  // begin at 0 and end L after it, at 8000.
  const auto back = PlayPreviousLocalRange(5000, 9000, 20000, kRate, 1.0f, ui);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, 0);
  EXPECT_EQ(back->last, 8000);
  // A local start already at 0 gives no range and leaves a message instead.
  EXPECT_FALSE(PlayPreviousLocalRange(0, 9000, 20000, kRate, 1.0f, ui));
  EXPECT_EQ(ui.information.back(), "Already at the beginning of the file.");
}

}  // namespace
}  // namespace velt
