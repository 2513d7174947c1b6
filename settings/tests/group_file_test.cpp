/*
 * Checks the group file format end to end. Window records built by WindowRecord::Make are compared
 * with a byte image laid out by hand, then EncodeGroup frames the settings record, the soundfile
 * windows each followed by their markers, and the detection windows, and DecodeGroup reads the
 * result back. Put writes little-endian integers into a buffer, Window builds a WindowState with
 * fixed geometry, and GroupSettings differs from the defaults so that a decode which skipped the
 * record would fail. Further cases cover window layouts the decoder does not know, which are kept
 * byte for byte, version-16 files, and damaged or too-old input.
 */
#include "settings/group_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low width bytes of value, least significant first; for example 352 at width 2 gives
// 0x60, 0x01.
void Put(Bytes& b, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

WindowState Window(const std::string& name, std::uint16_t flags, std::vector<std::int32_t> markers = {}) {
  WindowState w;
  w.flags = flags;
  w.fileName = name;
  w.left = 10;
  w.top = 20;
  w.width = 640;
  w.height = 200;
  w.firstVisible = 4410;
  w.framesPerPixel = 64;
  w.cursor = 8820;
  w.blockStart = 100;
  w.blockEnd = 300;
  w.channelSwitch = 1;
  w.markers = std::move(markers);
  return w;
}

Settings GroupSettings() {
  Settings s;
  s.groupName = "/home/a/side-a.vgr";
  s.activeWindow = "/home/a/clean.wav";
  s.undoBufferSize = 80000;
  s.destinationSoundfile = "CLEAN.WAV";
  return s;
}

TEST(GroupFile, WindowRecordsHaveTheirDocumentedLayout) {
  const WindowRecord record = WindowRecord::Make(Window("take.wav", kWindowProcessingSource, {1000, -1}));
  Bytes expected(352, 0);
  // The first two bytes hold the record's own length, 352. Offset 2 holds the flags, so
  // kWindowProcessingSource is expected to encode as 1.
  Put(expected, 0, 352, 2);
  Put(expected, 2, 1, 2);
  std::memcpy(expected.data() + 4, "take.wav", 8);
  Put(expected, 260, 10, 4);
  Put(expected, 264, 20, 4);
  Put(expected, 268, 640, 4);
  Put(expected, 272, 200, 4);
  Put(expected, 276, 4410, 4);
  Put(expected, 280, 64, 4);
  Put(expected, 284, 8820, 4);
  Put(expected, 288, 100, 4);
  Put(expected, 292, 300, 4);
  Put(expected, 296, 1, 2);
  // Offset 298 holds the marker count, two here; the marker values themselves are kept apart in
  // record.markers.
  Put(expected, 298, 2, 2);
  std::memcpy(expected.data() + 336, "VERSION 2.0", 11);
  EXPECT_EQ(record.bytes, expected);
  // 1000 is 0x03E8 and -1 is all ones, each stored as a little-endian int32.
  EXPECT_EQ(record.markers, (Bytes{0xE8, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(record.CurrentLayout());
  const WindowState state = record.State();
  EXPECT_EQ(state.fileName, "take.wav");
  EXPECT_EQ(state.cursor, 8820);
  EXPECT_EQ(state.markers, (std::vector<std::int32_t>{1000, -1}));
}

TEST(GroupFile, FramesTheRecordThenSoundfileWindowsWithMarkersThenDetectionWindows) {
  const std::vector<WindowRecord> sound = {WindowRecord::Make(Window("a.wav", 0, {5, 6, 7})),
                                           WindowRecord::Make(Window("b.wav", kWindowProcessingSource))};
  const std::vector<WindowRecord> detection = {WindowRecord::Make(Window("a.det", 0))};
  const Bytes bytes = EncodeGroup(GroupSettings(), sound, detection);
  // The settings record, the first window, its three markers at 4 bytes each, the second window
  // with no markers, then the detection window.
  ASSERT_EQ(bytes.size(), 3618u + 352 + 12 + 352 + 352);
  EXPECT_EQ(bytes[4], 2);  // soundfile windows
  EXPECT_EQ(bytes[6], 1);  // detection windows
  EXPECT_EQ(Bytes(bytes.begin() + 3618, bytes.begin() + 3618 + 352), sound[0].bytes);
  // Window 0's markers sit between its record and window 1, from 3618 + 352 = 3970 up to 3970 +
  // 12.
  EXPECT_EQ(Bytes(bytes.begin() + 3970, bytes.begin() + 3982), (Bytes{5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 3982, bytes.begin() + 4334), sound[1].bytes);
  EXPECT_EQ(Bytes(bytes.end() - 352, bytes.end()), detection[0].bytes);

  GroupFile group;
  ASSERT_EQ(DecodeGroup(bytes, Settings{}, group), GroupState::Loaded);
  EXPECT_EQ(group.settings, GroupSettings());
  EXPECT_EQ(group.soundWindows.size(), 2u);
  EXPECT_EQ(group.detectionWindows.size(), 1u);
  EXPECT_EQ(group.soundWindows[0].State().markers, (std::vector<std::int32_t>{5, 6, 7}));
  // The expected order opens window 1, the one flagged kWindowProcessingSource, before window 0.
  EXPECT_EQ(SoundWindowOpeningOrder(group), (std::vector<int>{1, 0}));
}

TEST(GroupFile, KeepsWindowRecordsByteForByteEvenInALayoutItDoesNotKnow) {
  WindowRecord foreign;
  // Not in the current layout; only its 2-byte length is needed to frame it.
  foreign.bytes = {7, 0, 'o', 'l', 'd', 0xFE, 0x01};  // length 7, no version text
  const std::vector<WindowRecord> sound = {foreign, WindowRecord::Make(Window("x.wav", 4, {42}))};
  WindowRecord longer = WindowRecord::Make(Window("y.det", 0));
  // Padding to 400 bytes and rewriting the length field stands in for a later, larger layout.
  longer.bytes.resize(400, 0x5A);  // a later layout with more fields after the version text
  Put(longer.bytes, 0, 400, 2);
  const Bytes bytes = EncodeGroup(GroupSettings(), sound, {longer});
  GroupFile group;
  ASSERT_EQ(DecodeGroup(bytes, Settings{}, group), GroupState::Loaded);
  EXPECT_FALSE(group.soundWindows[0].CurrentLayout());
  // Re-encoding must reproduce the input exactly, so unknown records have to pass through
  // untouched.
  EXPECT_EQ(EncodeGroup(group.settings, group.soundWindows, group.detectionWindows), bytes);
}

TEST(GroupFile, AVersion16GroupHasItsWindowsAfterA1570ByteRecord) {
  Bytes bytes = EncodeSettingsRecord(GroupSettings(), 1, 1);
  // Cuts the record to the version-16 length and rewrites its version, so the windows start at
  // byte 1570.
  bytes.resize(1570);
  Put(bytes, 0, 16, 2);
  // Markers came later: a version-16 record with a marker count has none after it.
  const WindowRecord sound = WindowRecord::Make(Window("old.wav", 0, {9}));
  const WindowRecord detection = WindowRecord::Make(Window("old.det", 0));
  bytes.insert(bytes.end(), sound.bytes.begin(), sound.bytes.end());
  bytes.insert(bytes.end(), detection.bytes.begin(), detection.bytes.end());
  GroupFile group;
  ASSERT_EQ(DecodeGroup(bytes, Settings{}, group), GroupState::Loaded);
  EXPECT_EQ(group.record.version, 16);
  ASSERT_EQ(group.soundWindows.size(), 1u);
  EXPECT_EQ(group.soundWindows[0].bytes, sound.bytes);
  EXPECT_TRUE(group.soundWindows[0].markers.empty());
  EXPECT_EQ(group.detectionWindows[0].State().fileName, "old.det");
  // The undo buffer size lies at offset 792, inside the 1570 bytes, so it is taken from the file.
  EXPECT_EQ(group.settings.undoBufferSize, 80000);
  EXPECT_EQ(group.settings.buffersPerSecondPlay, 16);  // not in a version-16 record
}

TEST(GroupFile, ADamagedGroupGivesNoWindowsAndNoSettings) {
  const std::vector<WindowRecord> sound = {WindowRecord::Make(Window("a.wav", 0, {1, 2}))};
  const Bytes whole = EncodeGroup(GroupSettings(), sound, {WindowRecord::Make(Window("a.det", 0))});
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    GroupState state;
  };
  // Each case spoils one part of an encoded group: a length cut short, an impossible window
  // length, a marker count of 17, a detection count of 2 with only one window present, and a
  // version below 16.
  const std::vector<Case> cases = {
      {"cut inside the last window", [](Bytes& b) { b.pop_back(); }, GroupState::Damaged},
      {"cut inside the markers", [](Bytes& b) { b.resize(3618 + 352 + 4); }, GroupState::Damaged},
      {"cut before a window", [](Bytes& b) { b.resize(3618); }, GroupState::Damaged},
      {"a window of length 1", [](Bytes& b) { Put(b, 3618, 1, 2); }, GroupState::Damaged},
      {"seventeen markers", [](Bytes& b) { Put(b, 3618 + 298, 17, 2); }, GroupState::Damaged},
      {"a window count past the end", [](Bytes& b) { Put(b, 6, 2, 2); }, GroupState::Damaged},
      {"version 15", [](Bytes& b) { Put(b, 0, 15, 2); }, GroupState::TooOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = whole;
    c.spoil(bytes);
    GroupFile group;
    std::string problem;
    EXPECT_EQ(DecodeGroup(bytes, Settings{}, group, &problem), c.state);
    // A failed decode must leave the start settings, here the defaults, and no windows.
    EXPECT_EQ(group.settings, Settings{});
    EXPECT_TRUE(group.soundWindows.empty() && group.detectionWindows.empty());
    if (c.state == GroupState::Damaged) {
      EXPECT_FALSE(problem.empty());
    }
  }
}

}  // namespace
}  // namespace velt
