/*
 * Tests how settings are loaded at start-up and how the setup file is written. StartUpSettings
 * reads the setup file from a folder and then, when autosave is on, applies the autogroup file
 * over it. A file that can't be used is reported, left untouched and skipped, and the defaults
 * stand. The fixture gives each test a scratch folder and a scripted UI whose messages Said()
 * joins for text checks. Also covered: writing the setup whole or not at all, and choosing the
 * settings folder from XDG_CONFIG_HOME or HOME.
 */
#include "settings/setup_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "settings/settings_texts.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

class SetupStore : public ::testing::Test {
 protected:
  std::string Setup() const { return dir.File("vazivur.stp"); }
  std::string Autogroup() const { return dir.File("autogrp.vgr"); }
  void WriteSetup(const Settings& s) { WriteBytes(Setup(), EncodeSettingsRecord(s)); }
  void WriteAutogroup(const Settings& s) {
    // The autogroup holds the settings plus one default window record.
    WriteBytes(Autogroup(), EncodeGroup(s, {WindowRecord::Make(WindowState{})}, {}));
  }
  // Joins errors, warnings and information in that order, one message per line.
  std::string Said() const {
    std::string all;
    for (const auto* list : {&ui.errors, &ui.warnings, &ui.information}) {
      for (const std::string& line : *list)
        all += line + "\n";
    }
    return all;
  }

  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
};

// The group overrides undo size and play time. The buffer count is the same in both, and the
// destination name comes only from the group.
TEST_F(SetupStore, StartsWithTheSetupThenTheAutogroup) {
  Settings setup;
  setup.undoBufferSize = 1000;
  setup.buffersPerSecondPlay = 30;
  setup.localPlayTime = 3.0f;
  setup.destinationSoundfile = "SETUP.WAV";
  WriteSetup(setup);
  Settings group = setup;
  group.undoBufferSize = 2000;
  group.localPlayTime = 4.0f;
  group.destinationSoundfile = "GROUP.WAV";
  WriteAutogroup(group);

  StartUpReport report;
  const Settings s = StartUpSettings(ui, dir.path(), &report);
  EXPECT_TRUE(report.setupRead);
  EXPECT_TRUE(report.groupReopened);
  EXPECT_EQ(s.buffersPerSecondPlay, 30);
  EXPECT_EQ(s.undoBufferSize, 2000);
  EXPECT_EQ(s.localPlayTime, 4.0f);
  // The setup's destination names are never taken; the group's are.
  EXPECT_EQ(s.destinationSoundfile, "GROUP.WAV");

  // Without the autogroup the setup stands alone: undo size 1000, and the destination names stay
  // at their defaults.
  std::remove(Autogroup().c_str());
  const Settings alone = StartUpSettings(ui, dir.path());
  EXPECT_EQ(alone.destinationSoundfile, "ZUDOR.WAV");
  EXPECT_EQ(alone.undoBufferSize, 1000);
  EXPECT_TRUE(Said().empty()) << Said();
}

// With autosave off, the autogroup is not reopened, and the undo size falls back to 40000 even
// though the setup holds 1000.
TEST_F(SetupStore, WithoutAutosaveTheAutogroupIsLeftAndTheUndoBufferIsTheDefault) {
  Settings setup;
  setup.autosave = false;
  setup.undoBufferSize = 1000;
  WriteSetup(setup);
  Settings group = setup;
  group.localPlayTime = 4.0f;
  WriteAutogroup(group);
  StartUpReport report;
  const Settings s = StartUpSettings(ui, dir.path(), &report);
  EXPECT_FALSE(report.groupReopened);
  EXPECT_EQ(s.undoBufferSize, 40000);
  EXPECT_EQ(s.localPlayTime, 1.0f);
}

// The same unusable bytes go into both files. The result must be the defaults, the messages must
// name the autogroup's path, and both files must be left byte for byte as they were.
TEST_F(SetupStore, AFileThatCannotBeUsedIsReportedLeftAsItIsAndPassedOver) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* said;
  };
  std::vector<std::uint8_t> old = EncodeSettingsRecord(Settings{});
  // 15 is below the oldest accepted version, 16.
  old[0] = 15;
  std::vector<std::uint8_t> cut = EncodeSettingsRecord(Settings{});
  cut.resize(2000);
  const std::vector<Case> cases = {
      {"too old", old, text::kIncorrectSetupFile},
      {"cut off", cut, "is damaged (it is cut off after 2000 of the 3618 bytes"},
      {"empty", {}, "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh UI for each case, so Said() holds only this case's messages.
    ui = testing::ScriptedUserInterface{};
    WriteBytes(Setup(), c.bytes);
    WriteBytes(Autogroup(), c.bytes);
    StartUpReport report;
    const Settings s = StartUpSettings(ui, dir.path(), &report);
    EXPECT_FALSE(report.setupRead || report.groupReopened);
    Settings expected = DefaultSettings();
    EXPECT_EQ(s, expected);
    EXPECT_NE(Said().find(c.said), std::string::npos) << Said();
    EXPECT_NE(Said().find(Autogroup()), std::string::npos) << Said();
    EXPECT_EQ(ReadBytes(Setup()), c.bytes);
    EXPECT_EQ(ReadBytes(Autogroup()), c.bytes);
  }
}

// The folders in the path are made when missing. Then a fault hook makes the write step fail with
// ENOSPC, so WriteSetupFile returns false, says "Disk full." and leaves the earlier file's bytes
// in place.
TEST_F(SetupStore, WritesTheSetupWholeOrNotAtAll) {
  const std::string path = dir.File("made/on/demand/vazivur.stp");
  Settings s = DefaultSettings();
  s.responseDelay = 120;
  ASSERT_TRUE(WriteSetupFile(path, s, ui)) << Said();
  Settings read;
  ASSERT_EQ(ReadSetupFile(path, read, false).state, StoredState::Read);
  EXPECT_EQ(read, s);

  const std::vector<std::uint8_t> before = ReadBytes(path);
  SetAtomicFaultForTesting([](AtomicStep step) { return step == AtomicStep::Write ? ENOSPC : 0; });
  s.responseDelay = 700;
  EXPECT_FALSE(WriteSetupFile(path, s, ui));
  // Clears the hook so later writes in this process are not failed.
  SetAtomicFaultForTesting(nullptr);
  EXPECT_NE(Said().find("Disk full."), std::string::npos) << Said();
  EXPECT_EQ(ReadBytes(path), before);
}

// An absolute XDG_CONFIG_HOME gets velt appended, with the trailing slash dropped: "/cfg/" gives
// "/cfg/velt". A relative one is ignored, and HOME/.config is used instead.
TEST(SettingsFolder, FollowsTheConfigurationFolderOfTheUser) {
  // The variables are put back whatever happens, for the tests that follow in this process.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
  }
  ::setenv("XDG_CONFIG_HOME", "/cfg/", 1);
  EXPECT_EQ(SettingsFolder(), "/cfg/velt");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the convention says
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(SettingsFolder(), "/home/u/.config/velt");
  // Puts each variable back, or unsets it if it was not set before.
  for (const Saved& s : saved) {
    if (s.value) {
      ::setenv(s.name, s.value->c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

}  // namespace
}  // namespace velt
