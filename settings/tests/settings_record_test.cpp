/*
 * Tests the fixed-layout binary settings record. EncodeSettingsRecord lays each field at a set
 * byte offset in a 3618-byte record, and ApplySettingsRecord reads a record back into a live
 * Settings according to its version word, leaving any field that version lacks at its current
 * value. Distinct() sets every field away from its default, so round trips and byte-by-byte layout
 * checks catch a misplaced or skipped field. Put and PutText patch encoded records in place to
 * fake older versions, damage and refused values. VersionedFields acts as the reference table of
 * the oldest version that carries each field.
 */
#include "settings/settings_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_texts.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes value little-endian over width bytes: byte i gets bits 8i to 8i+7, so Put(b, 0, 0x1234,
// 2) stores 0x34 then 0x12. Indexing is unchecked, so at + width must lie inside b.
void Put(Bytes& b, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Copies only the characters and no terminator. In a zero-filled buffer, a text shorter than its
// slot therefore ends at the first zero byte that follows it.
void PutText(Bytes& b, std::size_t at, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

// Every field away from its default, so that a field read from the wrong place or not at all shows.
Settings Distinct() {
  Settings s;
  s.synchronization = 0x1234;
  s.automaticStrip = false;
  s.askToSaveGroup = true;
  s.ctrlSelectsBlocks = false;
  s.fullPathNames = false;
  s.selectionStyle = 2;
  s.ignoreBitSettings = true;
  s.autosave = false;
  s.destinationSoundfile = "OUT.WAV";
  s.destinationDetection = "OUT.DET";
  // i + 1 rather than i, so byte 0 holds 1 and can be told from zero fill. Bytes 52 and 53 become
  // 53 and 54, which the version-30 test reads back.
  for (std::size_t i = 0; i < s.restorationBlock.size(); ++i)
    s.restorationBlock[i] = static_cast<std::uint8_t>(i + 1);
  s.undoBufferSize = 123456;
  s.screenSaver = false;
  s.activeWindow = "take.wav";
  s.groupName = "/home/a/side.vgr";
  s.currentDrive = 3;
  s.currentDirectory = "/home/a";
  // -1 shows up as 0xFFFF in the 16-bit device copy and as 0xFFFFFFFF in the 32-bit field of the
  // expected record.
  s.playDevice = -1;
  s.recordDevice = 2;
  s.buffersPerSecondPlay = 20;
  s.buffersPerSecondRecord = 10;
  s.fakeVuDisplay = true;
  // 0xA0 + i for the 60 bytes the record holds runs up to 0xDB, so every value fits a byte and
  // none is zero.
  for (std::size_t i = 0; i < s.equalizerState.size(); ++i)
    s.equalizerState[i] = static_cast<std::uint8_t>(0xA0 + i);
  s.localPlayTime = 2.5f;
  s.localProcessingTime = 7.25f;
  s.turboPlotting = true;
  s.timeScaleInSeconds = false;
  s.fastFormatConversion = false;
  s.timeSync = 1;
  s.playAndShow = 1;
  // Each color differs in both its third byte and its low byte. For example, color 3 is 0x030007,
  // so a color shifted by a slot or by a byte shows up.
  for (int i = 0; i < kScreenColors; ++i)
    s.colors[static_cast<std::size_t>(i)] = 0x010000 * i + 7;
  // The negative entry shows that a signed value survives the 4-byte field.
  s.patternSearch = {11, -12, 13, 14};
  s.responseDelay = 250;
  s.temporaryFolder = "/var/tmp";
  return s;
}

// Other tests compare against Settings{}, so these defaults are what "left unchanged" means
// throughout the file, e.g. undo size 40000 and buffers 16/8.
TEST(SettingsRecord, DefaultsAreTheDocumentedOnes) {
  const Settings s;
  EXPECT_EQ(s.synchronization, 0);
  EXPECT_TRUE(s.automaticStrip && s.ctrlSelectsBlocks && s.fullPathNames && s.screenSaver && s.autosave);
  EXPECT_FALSE(s.askToSaveGroup || s.ignoreBitSettings || s.fakeVuDisplay || s.turboPlotting);
  EXPECT_TRUE(s.timeScaleInSeconds && s.fastFormatConversion);
  EXPECT_EQ(s.selectionStyle, 0);
  EXPECT_EQ(s.undoBufferSize, 40000);
  EXPECT_EQ(s.playDevice, 0);
  EXPECT_EQ(s.recordDevice, 0);
  EXPECT_EQ(s.buffersPerSecondPlay, 16);
  EXPECT_EQ(s.buffersPerSecondRecord, 8);
  EXPECT_EQ(s.localPlayTime, 1.0f);
  EXPECT_EQ(s.localProcessingTime, 5.0f);
  EXPECT_EQ(s.timeSync, 0);
  EXPECT_EQ(s.playAndShow, 0);
  EXPECT_EQ(s.responseDelay, 400);
  EXPECT_EQ(s.destinationSoundfile, "ZUDOR.WAV");
  EXPECT_EQ(s.destinationDetection, "ZUDOR.DET");
}

// Builds the expected record by hand from the layout and compares it with the encoder's output
// byte by byte, so a failure names the first wrong offset.
TEST(SettingsRecord, EncodesEveryFieldAtItsDocumentedOffset) {
  const Settings s = Distinct();
  // All gaps and the padding after each text must come out as zero, because the expected buffer
  // starts all zero.
  Bytes expected(3618, 0);
  // The version word, 33 for records this encoder writes.
  Put(expected, 0, 33, 2);
  Put(expected, 4, 2, 2);  // windows that follow in a group
  // Detection window count, the third argument given to the encoder below.
  Put(expected, 6, 1, 2);
  // Flags are 2-byte words, with booleans as 0 or 1 in the order of the Settings flags.
  Put(expected, 8, 0x1234, 2);
  Put(expected, 10, 0, 2);
  Put(expected, 12, 1, 2);
  Put(expected, 14, 0, 2);
  Put(expected, 16, 0, 2);
  Put(expected, 18, 2, 2);
  Put(expected, 20, 1, 2);
  Put(expected, 22, 0, 2);
  // The two destination names sit in 256-byte slots at 24 and 280. The 256-byte restoration block
  // follows at 536.
  PutText(expected, 24, "OUT.WAV");
  PutText(expected, 280, "OUT.DET");
  for (std::size_t i = 0; i < 256; ++i)
    expected[536 + i] = static_cast<std::uint8_t>(i + 1);
  // Undo size is the only 4-byte value before the texts at 798 and 1054.
  Put(expected, 792, 123456, 4);
  Put(expected, 796, 0, 2);
  PutText(expected, 798, "take.wav");
  PutText(expected, 1054, "/home/a/side.vgr");
  Put(expected, 1312, 3, 2);
  PutText(expected, 1314, "/home/a");
  // 16-bit copies of the play and record devices. Versions below 32 take these, as the versioned
  // test shows.
  Put(expected, 1570, 0xFFFF, 2);
  Put(expected, 1572, 2, 2);
  Put(expected, 1574, 20, 2);
  Put(expected, 1576, 10, 2);
  Put(expected, 1578, 1, 2);
  for (std::size_t i = 0; i < 60; ++i)
    expected[1580 + i] = static_cast<std::uint8_t>(0xA0 + i);
  // Floats are stored as their raw bit patterns. Bytes 1644 and 1645 between the two times stay
  // zero.
  Put(expected, 1640, std::bit_cast<std::uint32_t>(2.5f), 4);
  Put(expected, 1646, std::bit_cast<std::uint32_t>(7.25f), 4);
  Put(expected, 1650, 1, 2);
  Put(expected, 1652, 0, 2);
  Put(expected, 1654, 0, 2);
  // From here timeSync and playAndShow take 4 bytes each.
  Put(expected, 1656, 1, 4);
  Put(expected, 1660, 1, 4);
  // 24 colors of 4 bytes fill 1664 to 1759, so pattern search starts at 1760.
  for (int i = 0; i < 24; ++i)
    Put(expected, 1664 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(0x010000 * i + 7), 4);
  Put(expected, 1760, 11, 4);
  Put(expected, 1764, static_cast<std::uint32_t>(-12), 4);
  Put(expected, 1768, 13, 4);
  Put(expected, 1772, 14, 4);
  Put(expected, 1776, 250, 4);
  // 32-bit device fields: -1 as 0xFFFFFFFF, then record device 2.
  Put(expected, 1780, 0xFFFFFFFF, 4);
  Put(expected, 1784, 2, 4);
  // The temporary folder starts at 1788. Everything after its text, up to byte 3617, stays zero.
  PutText(expected, 1788, "/var/tmp");
  // The window counts 2 and 1 land at offsets 4 and 6.
  const Bytes written = EncodeSettingsRecord(s, 2, 1);
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(written[i], expected[i]) << "at byte " << i;
}

TEST(SettingsRecord, RoundTripsEveryField) {
  const Settings s = Distinct();
  Settings read;
  // Offset 2 is zero and force is false, so the destination names are taken as well and the whole
  // Settings must match.
  const RecordReading reading = ApplySettingsRecord(EncodeSettingsRecord(s, 4, 5), read, false);
  ASSERT_EQ(reading.state, RecordState::Applied);
  EXPECT_EQ(reading.version, 33);
  EXPECT_EQ(reading.soundWindows, 4);
  EXPECT_EQ(reading.detectionWindows, 5);
  // size is the length in bytes of the record that was read.
  EXPECT_EQ(reading.size, 3618u);
  EXPECT_TRUE(reading.refusedValues.empty());
  EXPECT_EQ(read, s);
}

// The fields that depend on the version, and the oldest version that carries each: a reference model
// of the rules by which a record is applied.
struct VersionedField {
  const char* name;
  // The oldest record version that holds the field. A record older than this must leave the field
  // at its current value.
  int oldest;
  // Compares the one field, or group of fields, named by name between two Settings.
  std::function<bool(const Settings&, const Settings&)> same;
};

// The restoration block and the detection destination are not in this table; other tests below
// cover them.
std::vector<VersionedField> VersionedFields() {
  return {
      {"play device", 17, [](const Settings& a, const Settings& b) { return a.playDevice == b.playDevice; }},
      {"buffers play", 17,
       [](const Settings& a, const Settings& b) { return a.buffersPerSecondPlay == b.buffersPerSecondPlay; }},
      {"buffers record", 17,
       [](const Settings& a, const Settings& b) {
         return a.buffersPerSecondRecord == b.buffersPerSecondRecord;
       }},
      {"fake VU", 17,
       [](const Settings& a, const Settings& b) { return a.fakeVuDisplay == b.fakeVuDisplay; }},
      {"equalizer", 17,
       [](const Settings& a, const Settings& b) { return a.equalizerState == b.equalizerState; }},
      {"local play time", 18,
       [](const Settings& a, const Settings& b) { return a.localPlayTime == b.localPlayTime; }},
      {"local processing time", 20,
       [](const Settings& a, const Settings& b) { return a.localProcessingTime == b.localProcessingTime; }},
      {"turbo plotting", 21,
       [](const Settings& a, const Settings& b) { return a.turboPlotting == b.turboPlotting; }},
      {"time scale", 23,
       [](const Settings& a, const Settings& b) { return a.timeScaleInSeconds == b.timeScaleInSeconds; }},
      {"fast conversion", 24,
       [](const Settings& a, const Settings& b) { return a.fastFormatConversion == b.fastFormatConversion; }},
      {"time sync", 25, [](const Settings& a, const Settings& b) { return a.timeSync == b.timeSync; }},
      {"play and show", 26,
       [](const Settings& a, const Settings& b) { return a.playAndShow == b.playAndShow; }},
      {"colors", 28, [](const Settings& a, const Settings& b) { return a.colors == b.colors; }},
      {"pattern search", 29,
       [](const Settings& a, const Settings& b) { return a.patternSearch == b.patternSearch; }},
      {"response delay", 30,
       [](const Settings& a, const Settings& b) { return a.responseDelay == b.responseDelay; }},
      {"record device", 17,
       [](const Settings& a, const Settings& b) { return a.recordDevice == b.recordDevice; }},
      {"temporary folder", 33,
       [](const Settings& a, const Settings& b) { return a.temporaryFolder == b.temporaryFolder; }},
      // Fields every version carries.
      {"undo buffer size", 16,
       [](const Settings& a, const Settings& b) { return a.undoBufferSize == b.undoBufferSize; }},
      {"flags", 16,
       [](const Settings& a, const Settings& b) {
         return a.synchronization == b.synchronization && a.automaticStrip == b.automaticStrip &&
                a.askToSaveGroup == b.askToSaveGroup && a.ctrlSelectsBlocks == b.ctrlSelectsBlocks &&
                a.fullPathNames == b.fullPathNames && a.selectionStyle == b.selectionStyle &&
                a.ignoreBitSettings == b.ignoreBitSettings && a.autosave == b.autosave &&
                a.screenSaver == b.screenSaver;
       }},
      {"names and folders", 16,
       [](const Settings& a, const Settings& b) {
         return a.destinationSoundfile == b.destinationSoundfile && a.activeWindow == b.activeWindow &&
                a.groupName == b.groupName && a.currentDrive == b.currentDrive &&
                a.currentDirectory == b.currentDirectory;
       }},
  };
}

// For each version from 16 to 34, patches the version word and checks that every table field is
// either the stored value (version >= oldest) or still the default. Version 34 is newer than the
// encoder writes, and it is applied like 33.
TEST(SettingsRecord, TakesEachFieldOnlyFromTheVersionsThatCarryIt) {
  Settings stored = Distinct();
  // The 16-bit device copies hold other ids than the 32-bit fields, to show which ones a version takes.
  Bytes record = EncodeSettingsRecord(stored);
  // The 16-bit copies get 5 and 6, while the 32-bit fields hold -1 and 2. Which pair arrives shows
  // which copy a version reads.
  Put(record, 1570, 5, 2);
  Put(record, 1572, 6, 2);
  for (int version = 16; version <= 34; ++version) {
    SCOPED_TRACE(version);
    Bytes bytes = record;
    Put(bytes, 0, static_cast<std::uint64_t>(version), 2);
    // A version 16 record ends at 1570, so truncating it shows nothing past that point is read.
    if (version == 16) bytes.resize(1570);
    Settings live;
    ASSERT_EQ(ApplySettingsRecord(bytes, live, false).state, RecordState::Applied);
    Settings expectedDevices = stored;
    if (version < 32) {
      expectedDevices.playDevice = 5;
      expectedDevices.recordDevice = 6;
    }
    for (const VersionedField& field : VersionedFields()) {
      const std::string name = field.name;
      const Settings& from = (name == "play device" || name == "record device") ? expectedDevices : stored;
      // Example, version 20: local processing time (oldest 20) must be 7.25 as stored, while turbo
      // plotting (oldest 21) must stay at its default of false.
      EXPECT_EQ(field.same(live, version >= field.oldest ? from : Settings{}), true) << field.name;
    }
  }
}

// Version 17 brings the buffer counts, but not local play time (18), local processing time (20) or
// response delay (30).
TEST(SettingsRecord, AVersion17RecordKeepsTheLaterDefaults) {
  Bytes bytes = EncodeSettingsRecord(Distinct());
  Put(bytes, 0, 17, 2);
  Settings live;
  ASSERT_EQ(ApplySettingsRecord(bytes, live, false).state, RecordState::Applied);
  EXPECT_EQ(live.localPlayTime, 1.0f);
  EXPECT_EQ(live.localProcessingTime, 5.0f);
  EXPECT_EQ(live.responseDelay, 400);
  EXPECT_EQ(live.buffersPerSecondPlay, 20);  // carried from 17 on
}

// Each case spoils a fresh copy. A refused record must change nothing at all in live, and a
// damaged one must come with a damage text.
TEST(SettingsRecord, RecordsItCannotUseChangeNothing) {
  const Bytes whole = EncodeSettingsRecord(Distinct());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    RecordState state;
  };
  const std::vector<Case> cases = {
      {"version 15", [](Bytes& b) { Put(b, 0, 15, 2); }, RecordState::TooOld},
      {"version 0", [](Bytes& b) { Put(b, 0, 0, 2); }, RecordState::TooOld},
      {"one byte short", [](Bytes& b) { b.pop_back(); }, RecordState::Damaged},
      {"version 16 one byte short of 1570",
       [](Bytes& b) {
         Put(b, 0, 16, 2);
         b.resize(1569);
       },
       RecordState::Damaged},
      {"version 17 with only 1570 bytes",
       [](Bytes& b) {
         Put(b, 0, 17, 2);
         b.resize(1570);
       },
       RecordState::Damaged},
      {"seven bytes", [](Bytes& b) { b.resize(7); }, RecordState::Damaged},
      {"a group name without a terminator", [](Bytes& b) { std::memset(b.data() + 1054, 'x', 256); },
       RecordState::Damaged},
      {"a temporary folder without a terminator", [](Bytes& b) { std::memset(b.data() + 1788, 'x', 256); },
       RecordState::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = whole;
    c.spoil(bytes);
    Settings live;
    const RecordReading reading = ApplySettingsRecord(bytes, live, false);
    EXPECT_EQ(reading.state, c.state);
    EXPECT_EQ(live, Settings{});
    if (c.state == RecordState::Damaged) {
      EXPECT_FALSE(reading.damage.empty());
    }
  }
}

TEST(SettingsRecord, DestinationNamesAreTakenOnlyWhenNothingKeepsThem) {
  const Bytes bytes = EncodeSettingsRecord(Distinct());
  Bytes keeping = bytes;
  // A non-zero word at offset 2 marks the destination names as kept, so the live ones stay.
  Put(keeping, 2, 1, 2);
  struct Case {
    const Bytes* record;
    bool force;
    bool taken;
  };
  // Three cases: a plain record takes the names, force keeps the live ones, and the offset-2 flag
  // keeps them too.
  for (const Case& c : {Case{&bytes, false, true}, Case{&bytes, true, false}, Case{&keeping, false, false}}) {
    Settings live;
    ASSERT_EQ(ApplySettingsRecord(*c.record, live, c.force).state, RecordState::Applied);
    EXPECT_EQ(live.destinationSoundfile, c.taken ? "OUT.WAV" : "ZUDOR.WAV");
    EXPECT_EQ(live.destinationDetection, c.taken ? "OUT.DET" : "ZUDOR.DET");
    EXPECT_EQ(live.groupName, "/home/a/side.vgr");  // the rest is applied either way
  }
}

// For records up to version 30, bytes 52 and 53 of the restoration block are replaced by 60. Later
// versions keep the stored 53 | 54 << 8, which is 13877.
TEST(SettingsRecord, RecordsUpToVersion30AllowLongerDetectionAlarms) {
  for (int version : {16, 30, 31, 33}) {
    Bytes bytes = EncodeSettingsRecord(Distinct());
    Put(bytes, 0, static_cast<std::uint64_t>(version), 2);
    Settings live;
    ASSERT_EQ(ApplySettingsRecord(bytes, live, false).state, RecordState::Applied);
    // A little-endian 16-bit value read from bytes 52 (low) and 53 (high).
    const int maxAlarm = live.restorationBlock[52] | (live.restorationBlock[53] << 8);
    EXPECT_EQ(maxAlarm, version <= 30 ? 60 : 53 | (54 << 8)) << version;
    EXPECT_EQ(live.restorationBlock[0], 1);  // the rest of the block as stored
  }
}

// Six fields are patched to values the setup checks refuse. Each one is listed in refusedValues
// and keeps its live value, while every other field is still applied.
TEST(SettingsRecord, ValuesTheSetupWouldRefuseKeepTheirCurrentValue) {
  Bytes bytes = EncodeSettingsRecord(Distinct());
  Put(bytes, 1574, 0, 2);  // buffers for play
  Put(bytes, 1640, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()), 4);
  Put(bytes, 1646, std::bit_cast<std::uint32_t>(-1.0f), 4);
  Put(bytes, 1776, static_cast<std::uint32_t>(-5), 4);  // response delay
  Put(bytes, 792, static_cast<std::uint32_t>(-1), 4);   // undo size
  // -7 is refused in the 32-bit field. The 16-bit copy at 1570 still holds -1 and was applied
  // first, so -1 stays.
  Put(bytes, 1780, static_cast<std::uint32_t>(-7), 4);  // play device
  Settings live;
  const RecordReading reading = ApplySettingsRecord(bytes, live, false);
  ASSERT_EQ(reading.state, RecordState::Applied);
  // The six refused values: play buffers 0, NaN play time, -1.0 processing time, delay -5, undo
  // size -1 and play device -7.
  EXPECT_EQ(reading.refusedValues.size(), 6u);
  EXPECT_EQ(live.buffersPerSecondPlay, 16);
  EXPECT_EQ(live.localPlayTime, 1.0f);
  EXPECT_EQ(live.localProcessingTime, 5.0f);
  EXPECT_EQ(live.responseDelay, 400);
  EXPECT_EQ(live.undoBufferSize, 40000);
  EXPECT_EQ(live.playDevice, -1);  // the 16-bit copy was taken first and stays
  // Record buffers were not patched and are taken as stored, which shows that refusal works field
  // by field.
  EXPECT_EQ(live.buffersPerSecondRecord, 10);
}

// 256 characters leave no room for a terminator in a 256-byte slot. The encoder then returns an
// empty record and names the field in problem, while 255 characters still give a full record.
TEST(SettingsRecord, ANameThatDoesNotFitIsNeverCut) {
  Settings s;
  s.currentDirectory = std::string(256, 'd');
  std::string problem;
  EXPECT_TRUE(EncodeSettingsRecord(s, 0, 0, &problem).empty());
  EXPECT_NE(problem.find("current directory"), std::string::npos);
  s.currentDirectory = std::string(255, 'd');
  EXPECT_EQ(EncodeSettingsRecord(s).size(), 3618u);
}

// Each case shows which message the first failing check gives. The pairs fix the order: undo size
// before buffer counts, buffer counts before the times, and the times before the response delay.
// Zero undo size and zero delay both pass.
TEST(Settings, SetupChecksRunInTheDialogsOrder) {
  struct Case {
    std::function<void(Settings&)> change;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {[](Settings&) {}, std::nullopt},
      {[](Settings& s) { s.undoBufferSize = 0; }, std::nullopt},
      {[](Settings& s) { s.responseDelay = 0; }, std::nullopt},
      {[](Settings& s) {
         s.undoBufferSize = -1;
         s.buffersPerSecondPlay = 0;
       },
       text::kUndoSizeNotPositive},
      {[](Settings& s) {
         s.buffersPerSecondRecord = 0;
         // A zero play time is also invalid here, yet the buffer message wins because buffers are
         // checked first.
         s.localPlayTime = 0;
       },
       text::kBufferCountInvalid},
      {[](Settings& s) { s.buffersPerSecondPlay = -3; }, text::kBufferCountInvalid},
      {[](Settings& s) {
         // A NaN processing time gives the play-time message.
         s.localProcessingTime = std::nanf("");
         s.responseDelay = -1;
       },
       text::kPlayTimeInvalid},
      {[](Settings& s) { s.responseDelay = -1; }, text::kResponseTimeInvalid},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Settings s;
    cases[i].change(s);
    EXPECT_EQ(CheckSetupValues(s), cases[i].message) << "case " << i;
  }
}

// The title ends with the group name, or NoName.vgr without one. With fullPathNames off it shows
// only the part after the last backslash or slash.
TEST(Settings, TitleShowsTheGroupName) {
  Settings s;
  EXPECT_EQ(MainWindowTitle(s), "VeltPro 32 - NoName.vgr");
  s.groupName = "C:\\groups\\side.vgr";
  EXPECT_EQ(MainWindowTitle(s), "VeltPro 32 - C:\\groups\\side.vgr");
  s.fullPathNames = false;
  EXPECT_EQ(MainWindowTitle(s), "VeltPro 32 - side.vgr");
  s.groupName = "/home/a/tape.vgr";
  EXPECT_EQ(MainWindowTitle(s), "VeltPro 32 - tape.vgr");
}

}  // namespace
}  // namespace velt
