// The settings record as it is stored: 3618 bytes, little-endian, at the head of the setup file and of
// every group file.
//
// Offsets (bytes): 0 version (written as 33), 2 keep-names flag (0 in files), 4 and 6 the counts of
// soundfile and detection windows that follow in a group file, 8 synchronization flags, 10..22 the
// 16-bit flags (automatic strip, ask to save group, Ctrl selects blocks, full path names, selection
// style, ignore bit settings, autosave), 24 and 280 the destination soundfile and detection names (256
// bytes each, zero-terminated), 536 the restoration block (256), 792 undo buffer size (int32), 796
// screen saver, 798 active window's file name (256), 1054 group name (256), 1312 current drive, 1314
// current directory (256), 1570 and 1572 16-bit copies of the play and record devices, 1574 and 1576
// buffers per second for play and record, 1578 fake VU display, 1580 equalizer state (60), 1640 local
// play time (float), 1646 local processing time (float), 1650 turbo plotting, 1652 time scale in
// seconds, 1654 fast format conversion, 1656 time sync (int32), 1660 play and show (int32), 1664 24
// int32 screen colours, 1760 four int32 pattern-search values, 1776 response delay (int32), 1780 and
// 1784 the 32-bit play and record devices, 1788 temporary folder (256); zeros to the end.
//
// Records older than version 16 are refused; version 16 records are 1570 bytes long (they end before
// the devices); a record is applied field by field, each field only from the versions that carry it,
// so that what an older record lacks keeps its current (default) value. Nothing allocates but the
// result vectors. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace velt {

inline constexpr std::size_t kSettingsRecordSize = 3618;
inline constexpr std::size_t kVersion16RecordSize = 1570;
inline constexpr std::uint16_t kSettingsRecordVersion = 33;
inline constexpr std::uint16_t kOldestSettingsVersion = 16;

// Offsets of the fields, named after the layout above.
namespace record_offset {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kKeepNames = 2;
inline constexpr std::size_t kSoundWindows = 4;
inline constexpr std::size_t kDetectionWindows = 6;
inline constexpr std::size_t kSynchronization = 8;
inline constexpr std::size_t kAutomaticStrip = 10;
inline constexpr std::size_t kAskToSaveGroup = 12;
inline constexpr std::size_t kCtrlSelectsBlocks = 14;
inline constexpr std::size_t kFullPathNames = 16;
inline constexpr std::size_t kSelectionStyle = 18;
inline constexpr std::size_t kIgnoreBitSettings = 20;
inline constexpr std::size_t kAutosave = 22;
inline constexpr std::size_t kDestinationSoundfile = 24;
inline constexpr std::size_t kDestinationDetection = 280;
inline constexpr std::size_t kRestorationBlock = 536;
inline constexpr std::size_t kUndoBufferSize = 792;
inline constexpr std::size_t kScreenSaver = 796;
inline constexpr std::size_t kActiveWindow = 798;
inline constexpr std::size_t kGroupName = 1054;
inline constexpr std::size_t kCurrentDrive = 1312;
inline constexpr std::size_t kCurrentDirectory = 1314;
inline constexpr std::size_t kPlayDevice16 = 1570;
inline constexpr std::size_t kRecordDevice16 = 1572;
inline constexpr std::size_t kBuffersPerSecondPlay = 1574;
inline constexpr std::size_t kBuffersPerSecondRecord = 1576;
inline constexpr std::size_t kFakeVuDisplay = 1578;
inline constexpr std::size_t kEqualizerState = 1580;
inline constexpr std::size_t kLocalPlayTime = 1640;
inline constexpr std::size_t kLocalProcessingTime = 1646;
inline constexpr std::size_t kTurboPlotting = 1650;
inline constexpr std::size_t kTimeScaleInSeconds = 1652;
inline constexpr std::size_t kFastFormatConversion = 1654;
inline constexpr std::size_t kTimeSync = 1656;
inline constexpr std::size_t kPlayAndShow = 1660;
inline constexpr std::size_t kColors = 1664;
inline constexpr std::size_t kPatternSearch = 1760;
inline constexpr std::size_t kResponseDelay = 1776;
inline constexpr std::size_t kPlayDevice32 = 1780;
inline constexpr std::size_t kRecordDevice32 = 1784;
inline constexpr std::size_t kTemporaryFolder = 1788;
inline constexpr std::size_t kEnd = 2044;  // zeros from here to the record's end
}  // namespace record_offset

static_assert(record_offset::kEqualizerState + kEqualizerStateSize == record_offset::kLocalPlayTime);
static_assert(record_offset::kColors + 4 * kScreenColors == record_offset::kPatternSearch);
static_assert(record_offset::kPatternSearch + 4 * kPatternSearchValues == record_offset::kResponseDelay);
static_assert(record_offset::kTemporaryFolder + kSettingsTextSize == record_offset::kEnd);
static_assert(record_offset::kEnd <= kSettingsRecordSize);
static_assert(record_offset::kCurrentDirectory + kSettingsTextSize == kVersion16RecordSize);

// The record's length for a version: 1570 bytes up to version 16, 3618 after.
std::size_t SettingsRecordSize(std::uint16_t version);

// The settings as a record of the current version. The keep-names flag is written as 0 (files) and the
// window counts as given. Empty, with the reason in *problem, when a text does not fit its 256 bytes.
std::vector<std::uint8_t> EncodeSettingsRecord(const Settings& settings, std::uint16_t soundWindows = 0,
                                               std::uint16_t detectionWindows = 0,
                                               std::string* problem = nullptr);

enum class RecordState {
  Applied,
  TooOld,   // below version 16: nothing was applied ("Incorrect setup/group file. Please delete it!")
  Damaged,  // cut off before its version's length, or a text without its terminator: nothing applied
};

struct RecordReading {
  RecordState state = RecordState::Damaged;
  std::uint16_t version = 0;
  std::uint16_t keepNames = 0;
  std::uint16_t soundWindows = 0;
  std::uint16_t detectionWindows = 0;
  std::size_t size = 0;  // the record's length for its version
  std::string damage;    // what is wrong, for Damaged
  // Values the Setup dialog would refuse (a zero buffer count, a negative time ...): each kept its
  // current value instead, and is named here.
  std::vector<std::string> refusedValues;
};

// Applies a record to the live settings. keepNames forced (the setup file at start-up) or set in the
// record keeps the live destination names. Nothing is applied unless the state is Applied.
RecordReading ApplySettingsRecord(std::span<const std::uint8_t> bytes, Settings& live, bool forceKeepNames);

}  // namespace velt
