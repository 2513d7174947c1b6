/*
 * Converts between Settings and the fixed-layout binary settings record used by setup and group
 * files. EncodeSettingsRecord writes the current version into a zero-filled buffer, field by field
 * at the offsets of record_offset. ApplySettingsRecord reads the header, takes the record size
 * from its version, then reads each field only if that version had it. Reading goes into a copy of
 * the live settings: out-of-range values are skipped and listed in refusedValues, while an
 * unterminated text or a failed read makes the whole record damaged and leaves the live settings
 * as they were.
 */
#include "settings/settings_record.h"

#include <fmt/format.h>

#include <cmath>

#include "core/byte_io.h"

namespace velt {

namespace o = record_offset;

namespace {

std::uint16_t Flag(bool on) {
  return on ? 1 : 0;
}

// Reads the fields at their offsets; a text without a terminator makes the record damaged.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> bytes) : in_(bytes) {}
  std::uint16_t U16(std::size_t at) {
    in_.Seek(at);
    return in_.u16();
  }
  std::int16_t I16(std::size_t at) {
    in_.Seek(at);
    return in_.i16();
  }
  std::int32_t I32(std::size_t at) {
    in_.Seek(at);
    return in_.i32();
  }
  float F32(std::size_t at) {
    in_.Seek(at);
    return in_.f32();
  }
  bool On(std::size_t at) { return U16(at) != 0; }
  template <std::size_t N>
  void Bytes(std::size_t at, std::array<std::uint8_t, N>& out) {
    in_.Seek(at);
    in_.bytes(out.data(), N);
  }
  std::string Text(std::size_t at, const char* what) {
    in_.Seek(at);
    bool terminated = true;
    std::string value = in_.text(kSettingsTextSize, &terminated);
    // Only the first unterminated text is kept, so the damage message names the earliest one read,
    // which need not be the first in the record.
    if (!terminated && unterminated_.empty()) unterminated_ = what;
    return value;
  }
  bool ok() const { return in_.ok(); }
  const std::string& Unterminated() const { return unterminated_; }

 private:
  ByteReader in_;
  std::string unterminated_;
};

bool ValidTime(float seconds) {
  return std::isfinite(seconds) && seconds > 0.0f;
}

}  // namespace

std::size_t SettingsRecordSize(std::uint16_t version) {
  // Only the oldest accepted version gets the short size; every later version has the full record
  // size.
  return version <= kOldestSettingsVersion ? kVersion16RecordSize : kSettingsRecordSize;
}

std::vector<std::uint8_t> EncodeSettingsRecord(const Settings& s, std::uint16_t soundWindows,
                                               std::uint16_t detectionWindows, std::string* problem) {
  // The zero fill leaves every unwritten gap at zero.
  std::vector<std::uint8_t> bytes(kSettingsRecordSize, 0);
  ByteWriter w(bytes);
  bool texts = true;
  // Each field seeks to its own offset, so the order of most writes below does not matter.
  const auto at = [&w](std::size_t offset) -> ByteWriter& {
    w.Seek(offset);
    return w;
  };
  const auto text = [&](std::size_t offset, const std::string& value, const char* what) {
    // Only the first text that does not fit sets problem; the remaining fields are still written,
    // but the whole record is dropped at the end.
    if (!at(offset).text(value, kSettingsTextSize) && texts) {
      texts = false;
      if (problem) *problem = fmt::format("the {} is longer than {} bytes", what, kSettingsTextSize - 1);
    }
  };
  at(o::kVersion).u16(kSettingsRecordVersion);
  // Keep-names is written as 0, so a reader of this record takes its destination names.
  at(o::kKeepNames).u16(0);
  at(o::kSoundWindows).u16(soundWindows);
  at(o::kDetectionWindows).u16(detectionWindows);
  at(o::kSynchronization).u16(s.synchronization);
  at(o::kAutomaticStrip).u16(Flag(s.automaticStrip));
  at(o::kAskToSaveGroup).u16(Flag(s.askToSaveGroup));
  at(o::kCtrlSelectsBlocks).u16(Flag(s.ctrlSelectsBlocks));
  at(o::kFullPathNames).u16(Flag(s.fullPathNames));
  at(o::kSelectionStyle).u16(s.selectionStyle);
  at(o::kIgnoreBitSettings).u16(Flag(s.ignoreBitSettings));
  at(o::kAutosave).u16(Flag(s.autosave));
  text(o::kDestinationSoundfile, s.destinationSoundfile, "destination soundfile name");
  text(o::kDestinationDetection, s.destinationDetection, "destination detection file name");
  at(o::kRestorationBlock).bytes(s.restorationBlock.data(), s.restorationBlock.size());
  at(o::kUndoBufferSize).i32(s.undoBufferSize);
  at(o::kScreenSaver).u16(Flag(s.screenSaver));
  text(o::kActiveWindow, s.activeWindow, "active window's file name");
  text(o::kGroupName, s.groupName, "group name");
  at(o::kCurrentDrive).i16(s.currentDrive);
  text(o::kCurrentDirectory, s.currentDirectory, "current directory");
  // The 16-bit copies are what readers of versions 17 to 31 take.
  at(o::kPlayDevice16).i16(static_cast<std::int16_t>(s.playDevice));
  at(o::kRecordDevice16).i16(static_cast<std::int16_t>(s.recordDevice));
  at(o::kBuffersPerSecondPlay).i16(s.buffersPerSecondPlay);
  at(o::kBuffersPerSecondRecord).i16(s.buffersPerSecondRecord);
  at(o::kFakeVuDisplay).u16(Flag(s.fakeVuDisplay));
  at(o::kEqualizerState).bytes(s.equalizerState.data(), s.equalizerState.size());
  at(o::kLocalPlayTime).f32(s.localPlayTime);
  at(o::kLocalProcessingTime).f32(s.localProcessingTime);
  at(o::kTurboPlotting).u16(Flag(s.turboPlotting));
  at(o::kTimeScaleInSeconds).u16(Flag(s.timeScaleInSeconds));
  at(o::kFastFormatConversion).u16(Flag(s.fastFormatConversion));
  at(o::kTimeSync).i32(s.timeSync);
  at(o::kPlayAndShow).i32(s.playAndShow);
  // Colours and pattern-search values are written back to back, so the pattern values start at
  // kColors + 96 (24 colours of 4 bytes).
  w.Seek(o::kColors);
  for (std::int32_t colour : s.colors)
    w.i32(colour);
  for (std::int32_t value : s.patternSearch)
    w.i32(value);
  at(o::kResponseDelay).i32(s.responseDelay);
  // Devices are written twice; these 32-bit copies carry the full value that readers of version 32
  // on take.
  at(o::kPlayDevice32).i32(s.playDevice);
  at(o::kRecordDevice32).i32(s.recordDevice);
  text(o::kTemporaryFolder, s.temporaryFolder, "temporary folder");
  if (!texts) return {};
  return bytes;
}

RecordReading ApplySettingsRecord(std::span<const std::uint8_t> bytes, Settings& live, bool forceKeepNames) {
  RecordReading reading;
  FieldReader in(bytes);
  // Eight bytes cover the four 16-bit header fields (version, keep-names and the two window
  // counts) read next.
  if (bytes.size() < 8) {
    reading.damage = fmt::format("it holds {} bytes, less than a settings record begins with", bytes.size());
    return reading;
  }
  // The header is read before the version check so a too-old record still reports its version and
  // window counts.
  const std::uint16_t v = reading.version = in.U16(o::kVersion);
  reading.keepNames = in.U16(o::kKeepNames);
  reading.soundWindows = in.U16(o::kSoundWindows);
  reading.detectionWindows = in.U16(o::kDetectionWindows);
  if (v < kOldestSettingsVersion) {
    reading.state = RecordState::TooOld;
    return reading;
  }
  reading.size = SettingsRecordSize(v);
  // Only the version decides the size; bytes after it are left to the caller, such as a group's
  // window records.
  if (bytes.size() < reading.size) {
    reading.damage = fmt::format("it is cut off after {} of the {} bytes of a version {} record",
                                 bytes.size(), reading.size, v);
    return reading;
  }

  // Into a copy: a record found damaged half way must leave the live settings as they were.
  Settings s = live;
  // A refused value leaves the field as live had it, and the record is still applied: a stored
  // selection style of 5 keeps the old style and adds "selection style (5)".
  const auto refuse = [&reading](const char* what, const std::string& value) {
    reading.refusedValues.push_back(fmt::format("{} ({})", what, value));
  };
  s.synchronization = in.U16(o::kSynchronization);
  s.automaticStrip = in.On(o::kAutomaticStrip);
  s.askToSaveGroup = in.On(o::kAskToSaveGroup);
  s.ctrlSelectsBlocks = in.On(o::kCtrlSelectsBlocks);
  s.fullPathNames = in.On(o::kFullPathNames);
  if (const std::uint16_t style = in.U16(o::kSelectionStyle); style <= 2) {
    s.selectionStyle = style;
  } else {
    refuse("selection style", std::to_string(style));
  }
  s.ignoreBitSettings = in.On(o::kIgnoreBitSettings);
  s.autosave = in.On(o::kAutosave);
  if (const std::int32_t undo = in.I32(o::kUndoBufferSize); undo >= 0) {
    s.undoBufferSize = undo;
  } else {
    refuse("undo buffer size", std::to_string(undo));
  }
  s.screenSaver = in.On(o::kScreenSaver);

  // Each field is read only from the version that had it; older records leave the live value in
  // place.
  if (v > 16) {
    const auto device = [&](std::size_t at, std::int32_t& out, const char* what) {
      // For versions 17 to 31 these 16-bit devices are final; from version 32 the 32-bit copies
      // below replace them.
      if (const std::int16_t id = in.I16(at); id >= -1) {
        out = id;
      } else {
        refuse(what, std::to_string(id));
      }
    };
    device(o::kPlayDevice16, s.playDevice, "play device");
    device(o::kRecordDevice16, s.recordDevice, "record device");
    const auto buffers = [&](std::size_t at, std::int16_t& out, const char* what) {
      if (const std::int16_t count = in.I16(at); count > 0) {
        out = count;
      } else {
        refuse(what, std::to_string(count));
      }
    };
    buffers(o::kBuffersPerSecondPlay, s.buffersPerSecondPlay, "buffers per second during play");
    buffers(o::kBuffersPerSecondRecord, s.buffersPerSecondRecord, "buffers per second during record");
    s.fakeVuDisplay = in.On(o::kFakeVuDisplay);
    in.Bytes(o::kEqualizerState, s.equalizerState);
  }
  const auto time = [&](std::size_t at, float& out, const char* what) {
    // ValidTime refuses zero, negatives, infinity and NaN, and the refused value is listed as
    // printed, for example "local play time (nan)".
    if (const float seconds = in.F32(at); ValidTime(seconds)) {
      out = seconds;
    } else {
      refuse(what, fmt::format("{}", seconds));
    }
  };
  if (v > 17) time(o::kLocalPlayTime, s.localPlayTime, "local play time");
  if (v >= 20) time(o::kLocalProcessingTime, s.localProcessingTime, "local processing time");
  if (v > 20) s.turboPlotting = in.On(o::kTurboPlotting);
  if (v > 22) s.timeScaleInSeconds = in.On(o::kTimeScaleInSeconds);
  if (v > 23) s.fastFormatConversion = in.On(o::kFastFormatConversion);
  if (v > 24) s.timeSync = in.I32(o::kTimeSync);
  if (v > 25) s.playAndShow = in.I32(o::kPlayAndShow);
  if (v > 27) {
    for (std::size_t i = 0; i < s.colors.size(); ++i)
      s.colors[i] = in.I32(o::kColors + 4 * i);
  }
  if (v > 28) {
    for (std::size_t i = 0; i < s.patternSearch.size(); ++i)
      s.patternSearch[i] = in.I32(o::kPatternSearch + 4 * i);
  }
  if (v >= 30) {
    if (const std::int32_t delay = in.I32(o::kResponseDelay); delay >= 0) {
      s.responseDelay = delay;
    } else {
      refuse("response delay", std::to_string(delay));
    }
  }
  if (v >= 32) {
    const auto device = [&](std::size_t at, std::int32_t& out, const char* what) {
      if (const std::int32_t id = in.I32(at); id >= -1) {
        out = id;
      } else {
        refuse(what, std::to_string(id));
      }
    };
    device(o::kPlayDevice32, s.playDevice, "play device");
    device(o::kRecordDevice32, s.recordDevice, "record device");
  }
  if (v > 32) s.temporaryFolder = in.Text(o::kTemporaryFolder, "temporary folder");

  // The names are read even when they will be kept, so an unterminated one still marks the record
  // damaged.
  const std::string soundfileName = in.Text(o::kDestinationSoundfile, "destination soundfile name");
  const std::string detectionName = in.Text(o::kDestinationDetection, "destination detection file name");
  // A nonzero keep-names field, or forceKeepNames, keeps live's destination names.
  if (reading.keepNames == 0 && !forceKeepNames) {
    s.destinationSoundfile = soundfileName;
    s.destinationDetection = detectionName;
  }
  in.Bytes(o::kRestorationBlock, s.restorationBlock);
  if (v <= 30) {
    // Records of that age knew a shorter limit for detection alarms; 60 is what they meant.
    s.restorationBlock[kRestorationMaxAlarmOffset] = 60;
    s.restorationBlock[kRestorationMaxAlarmOffset + 1] = 0;
  }
  s.activeWindow = in.Text(o::kActiveWindow, "active window's file name");
  s.groupName = in.Text(o::kGroupName, "group name");
  s.currentDrive = in.I16(o::kCurrentDrive);
  s.currentDirectory = in.Text(o::kCurrentDirectory, "current directory");

  // Damage clears refusedValues because nothing from the record is applied.
  if (!in.Unterminated().empty()) {
    reading.damage = fmt::format("its {} has no terminating zero", in.Unterminated());
    reading.refusedValues.clear();
    return reading;
  }
  // Any failed read of the reader is reported as a cut-off record, with the same clearing.
  if (!in.ok()) {
    reading.damage = "it is cut off";
    reading.refusedValues.clear();
    return reading;
  }
  // Only a record read in full reaches live, in one assignment.
  live = s;
  reading.state = RecordState::Applied;
  return reading;
}

}  // namespace velt
