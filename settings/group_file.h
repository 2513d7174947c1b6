// Group files (".vgr"): the settings record, then a record for every soundfile window (with its
// markers) and for every detection window, so that a set of windows can be reopened as it was left.
//
// Framing: the settings record (1570 bytes up to version 16, else 3618; the counts of the two kinds of
// window at its offsets 4 and 6), then the soundfile-window records, then the detection-window records.
// Every window record begins with its own length (16-bit, the length included) and carries at byte 336
// the version text "VERSION 2.0"; from version 28 on, the markers of a soundfile window follow its
// record, 4 bytes each. A record whose version text differs is kept as it is and taken to have no
// markers (no older layout is read by this program).
//
// Window record, as this program lays it out (352 bytes):
//   0 u16 length (352)   2 u16 flags (WindowFlag)   4 256 bytes file name, zero-terminated
//   260 i32 left, top, width, height   276 i32 first visible frame   280 i32 frames per pixel
//   284 i32 cursor   288 i32 block start (-1: none)   292 i32 block end   296 u16 channel switch
//   (0 both, 1 left off, 2 right off)   298 u16 marker count (0..16)   300..335 zeros
//   336 16 bytes "VERSION 2.0", zero-padded.
// Markers: i32 frame positions.
//
// The window records are kept byte for byte: a group read and written again holds the same windows.
// Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_record.h"

namespace velt {

inline constexpr std::size_t kWindowRecordSize = 352;
inline constexpr std::size_t kWindowVersionOffset = 336;
inline constexpr const char* kWindowRecordVersion = "VERSION 2.0";
inline constexpr int kMaxWindowMarkers = 16;
// From this settings-record version on, a soundfile window's markers follow its record.
inline constexpr std::uint16_t kMarkersFromVersion = 28;

enum WindowFlag : std::uint16_t {
  kWindowProcessingSource = 0x1,
  kWindowProcessingDestination = 0x2,
  kWindowMaximized = 0x4,
};

// What a window record says, for showing it and for making one.
struct WindowState {
  std::uint16_t flags = 0;
  std::string fileName;
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  std::int32_t firstVisible = 0;
  std::int32_t framesPerPixel = 1;
  std::int32_t cursor = 0;
  std::int32_t blockStart = -1;
  std::int32_t blockEnd = -1;
  std::uint16_t channelSwitch = 0;
  std::vector<std::int32_t> markers;  // soundfile windows only
};

struct WindowRecord {
  std::vector<std::uint8_t> bytes;    // the record, its length field included
  std::vector<std::uint8_t> markers;  // the 4-byte markers that follow it

  // Whether the record carries "VERSION 2.0" at byte 336 (the layout above).
  bool CurrentLayout() const;
  // The fields of a record in the current layout.
  WindowState State() const;
  static WindowRecord Make(const WindowState& state);
};

struct GroupFile {
  Settings settings;  // the defaults with the group's record applied
  RecordReading record;
  std::vector<WindowRecord> soundWindows;
  std::vector<WindowRecord> detectionWindows;
};

enum class GroupState { Loaded, TooOld, Damaged };

// Reads a group. Damaged (with the fault in *problem) when the record or a window record is cut off,
// a window's length is below 2, or a marker count is above 16; bytes past the last window are ignored.
GroupState DecodeGroup(std::span<const std::uint8_t> bytes, const Settings& start, GroupFile& out,
                       std::string* problem = nullptr);
// The group as a file of the current version; empty with the reason when a text does not fit.
std::vector<std::uint8_t> EncodeGroup(const Settings& settings, const std::vector<WindowRecord>& soundWindows,
                                      const std::vector<WindowRecord>& detectionWindows,
                                      std::string* problem = nullptr);

// The order in which the soundfile windows are opened: those marked as processing sources first, then
// the others, each in file order (indices into soundWindows).
std::vector<int> SoundWindowOpeningOrder(const GroupFile& group);

}  // namespace velt
