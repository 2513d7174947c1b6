// The workstation's settings record: every user setting, with the values it holds at start-up before
// any file is read.
//
// One plain struct, read by the command line and later the desktop. It is written alone as the setup
// file and, followed by the windows, as a group file (settings/settings_record.h has the byte layout).
// Three blocks belong to other tools and are kept here as the bytes they store, whole: the restoration
// settings (their first 16-bit field is 0 until start values were set, see RestorationBlockIsSet), the
// equalizer state and the pattern-search settings. Not thread-safe; copy it freely.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velt {

inline constexpr std::size_t kSettingsTextSize = 256;  // every text field, terminator included
inline constexpr std::size_t kRestorationBlockSize = 256;
inline constexpr std::size_t kEqualizerStateSize = 60;
inline constexpr int kScreenColors = 24;
inline constexpr int kPatternSearchValues = 4;

// The undo buffer size whenever no group is reopened at start-up.
inline constexpr std::int32_t kDefaultUndoBufferSize = 40000;

struct Settings {
  std::uint16_t synchronization = 0;  // bit set of the "Synchronization" dialog
  bool automaticStrip = true;
  bool askToSaveGroup = false;
  bool ctrlSelectsBlocks = true;
  bool fullPathNames = true;
  std::uint16_t selectionStyle = 0;  // 0..2
  bool ignoreBitSettings = false;    // "Ignore bit settings in 'Find bits'"
  bool autosave = true;
  std::string destinationSoundfile = "ZUDOR.WAV";
  std::string destinationDetection = "ZUDOR.DET";
  std::array<std::uint8_t, kRestorationBlockSize> restorationBlock{};
  std::int32_t undoBufferSize = kDefaultUndoBufferSize;  // frames
  bool screenSaver = true;
  std::string activeWindow;  // file name of the window that was active
  std::string groupName;     // empty: the group has no name (GroupName gives "NoName.vgr")
  std::int16_t currentDrive = 0;
  std::string currentDirectory;
  // Device indices into the list of the system's devices; -1 is the system's default device.
  std::int32_t playDevice = 0;
  std::int32_t recordDevice = 0;
  std::int16_t buffersPerSecondPlay = 16;
  std::int16_t buffersPerSecondRecord = 8;
  bool fakeVuDisplay = false;
  std::array<std::uint8_t, kEqualizerStateSize> equalizerState{};
  float localPlayTime = 1.0f;        // seconds
  float localProcessingTime = 5.0f;  // seconds
  bool turboPlotting = false;
  bool timeScaleInSeconds = true;
  bool fastFormatConversion = true;
  std::int32_t timeSync = 0;
  std::int32_t playAndShow = 0;
  std::array<std::int32_t, kScreenColors> colors{};
  std::array<std::int32_t, kPatternSearchValues> patternSearch{};
  std::int32_t responseDelay = 400;  // milliseconds
  std::string temporaryFolder;       // empty until start-up puts the system's there

  bool operator==(const Settings&) const = default;
};

// The group's name as the title shows it: "NoName.vgr" for a group without one.
std::string GroupName(const Settings& settings);
// "VeltPro 32 - <group>"; without full path names only the part after the last backslash or slash.
std::string MainWindowTitle(const Settings& settings);

// The checks of the Setup dialog, in its order; the first failure's text, nullopt when all pass.
std::optional<std::string> CheckSetupValues(const Settings& settings);

// Whether the restoration block holds settings (its first field, "initialised", is not 0), and the
// offset of its maximum length of detection alarms (16-bit), which older records reset.
bool RestorationBlockIsSet(const Settings& settings);
inline constexpr std::size_t kRestorationMaxAlarmOffset = 52;

}  // namespace velt
