/*
 * Tests how window groups are saved and loaded, using a scratch folder and a scripted user
 * interface that collects errors and warnings. One saved group is reopened and saved again, and
 * both files must have the same bytes. Other tests check that the source window comes back first,
 * that a zoom below one frame per pixel comes back at one, and that a damaged file is refused and
 * later set aside. They also check that a name without the group extension is refused, and that
 * the autogroup is written and read only while autosave is on.
 */
#include "desk/window_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings_texts.h"
#include "settings/setup_store.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt::desk {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

// Three windows as a user leaves them, in the order a group reopens them: the source first.
std::vector<DeskWindowState> Windows() {
  // Every view field gets a value that differs from its default, so the equality checks below
  // compare each one after a reload.
  DeskWindowState source;
  source.path = "/music/TAKE__00.WAV";
  source.left = 10, source.top = 20, source.width = 800, source.height = 300;
  source.firstFrame = 441000;
  source.framesPerPixel = 64;
  source.cursor = 441500;
  source.blockStart = 441200;
  source.blockEnd = 442000;
  source.channelSwitch = 2;
  source.markers = {100, 200000, 2147483000};
  // The source flag is what the ordering test depends on when it moves this window out of first
  // place.
  source.source = true;

  DeskWindowState destination;
  destination.path = "/music/TAKE__01.WAV";
  destination.left = 10, destination.top = 330, destination.width = 800, destination.height = 300;
  destination.framesPerPixel = 1;
  destination.destination = true;
  destination.maximized = true;

  DeskWindowState binary;
  binary.kind = DeskWindowState::Kind::Detection;
  binary.path = "/music/TAKE__01.DET";
  binary.left = 10, binary.top = 640, binary.width = 800, binary.height = 160;
  binary.firstFrame = 441000;
  binary.framesPerPixel = 64;
  binary.cursor = 441600;
  // The active window is the detection window, so the loaded settings must name its path as
  // activeWindow even though the saved settings never set it.
  binary.active = true;
  return {source, destination, binary};
}

TEST(WindowGroup, ReopensTheWindowsAsTheyWereAndWritesTheSameBytesAgain) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  Settings settings = DefaultSettings();
  // A value that is not the default, so the check after loading shows the settings came from the
  // file and not from the DefaultSettings passed to the load.
  settings.undoBufferSize = 123456;
  settings.groupName = dir.File("work.vgr");
  const std::vector<DeskWindowState> windows = Windows();
  ASSERT_TRUE(SaveWindowGroup(dir.File("work.vgr"), settings, windows, ui));

  const auto group = LoadWindowGroup(dir.File("work.vgr"), DefaultSettings(), ui);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->windows, windows);
  EXPECT_EQ(group->settings.undoBufferSize, 123456);
  EXPECT_EQ(group->settings.activeWindow, "/music/TAKE__01.DET");

  // Saving what was loaded must give the same bytes, so no field is lost or changed between a load
  // and a save.
  ASSERT_TRUE(SaveWindowGroup(dir.File("again.vgr"), group->settings, group->windows, ui));
  EXPECT_EQ(testing::ReadBytes(dir.File("again.vgr")), testing::ReadBytes(dir.File("work.vgr")));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.warnings.empty());
}

TEST(WindowGroup, OpensTheProcessingSourcesFirst) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  std::vector<DeskWindowState> windows = Windows();
  std::swap(windows[0], windows[1]);  // the source saved second
  ASSERT_TRUE(SaveWindowGroup(dir.File("g.vgr"), DefaultSettings(), windows, ui));
  // This LoadWindowGroup overload returns just the windows, which are compared directly with the
  // source-first order: source, destination, detection.
  const auto reopened = LoadWindowGroup(dir.File("g.vgr"), ui);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, Windows());
}

TEST(WindowGroup, AZoomFinerThanAFramePerPixelReopensAtOne) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  std::vector<DeskWindowState> windows = Windows();
  // A zoom of a quarter frame per pixel can still be saved, and the reload raises it to 1.0.
  windows[0].framesPerPixel = 0.25;
  ASSERT_TRUE(SaveWindowGroup(dir.File("g.vgr"), DefaultSettings(), windows, ui));
  const auto reopened = LoadWindowGroup(dir.File("g.vgr"), ui);
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)[0].framesPerPixel, 1.0);
}

TEST(WindowGroup, ADamagedGroupIsRefusedAndNeverWrittenOver) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  const std::string path = dir.File("work.vgr");
  ASSERT_TRUE(SaveWindowGroup(path, DefaultSettings(), Windows(), ui));
  std::vector<std::uint8_t> damaged = testing::ReadBytes(path);
  damaged.resize(damaged.size() - 100);  // cut off inside the last window
  testing::WriteBytes(path, damaged);

  // The cut file fails to load with exactly one error mentioning "damaged", and the load leaves
  // its bytes untouched.
  EXPECT_FALSE(LoadWindowGroup(path, ui));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("damaged"), std::string::npos) << ui.errors[0];
  EXPECT_EQ(testing::ReadBytes(path), damaged);

  // Saving a group under its name keeps the damaged bytes aside, under a name the user is told.
  ASSERT_TRUE(SaveWindowGroup(path, DefaultSettings(), Windows(), ui));
  std::string aside;
  // The aside file's name is only known by its prefix, so the folder is scanned for it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("work.vgr.damaged-")) aside = entry.path().string();
  }
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(testing::ReadBytes(aside), damaged);
  ASSERT_EQ(ui.warnings.size(), 1u);
  // The single warning must include the full path of the aside file, so the user can find the
  // damaged bytes.
  EXPECT_NE(ui.warnings[0].find(aside), std::string::npos) << ui.warnings[0];
  EXPECT_TRUE(LoadWindowGroup(path, ui));
}

TEST(WindowGroup, RefusesANameWithoutTheGroupExtension) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  // A name ending in ".grp" gives the required-extension error and creates no file.
  EXPECT_FALSE(SaveWindowGroup(dir.File("work.grp"), DefaultSettings(), Windows(), ui));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], text::kGroupExtensionRequired);
  EXPECT_FALSE(testing::FileExists(dir.File("work.grp")));
}

TEST(WindowGroup, TheAutogroupComesBackAtTheNextStartWhenAutosaveIsOn) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  const std::string folder = dir.File("settings");
  Settings settings = DefaultSettings();
  settings.undoBufferSize = 99000;

  settings.autosave = false;
  // With autosave off the save still reports success, but no file is written.
  ASSERT_TRUE(SaveAutogroup(settings, Windows(), ui, folder));
  EXPECT_FALSE(testing::FileExists(AutogroupPath(folder)));

  settings.autosave = true;
  ASSERT_TRUE(SaveAutogroup(settings, Windows(), ui, folder));
  // The autogroup sits directly in the settings folder under its fixed file name.
  EXPECT_EQ(AutogroupPath(folder), folder + "/" + text::kAutogroupFileName);
  // The next start: the settings come from the autogroup, and so do the windows.
  const Settings started = StartUpSettings(ui, folder);
  EXPECT_EQ(started.undoBufferSize, 99000);
  const auto group = LoadAutogroup(started, ui, folder);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->windows, Windows());

  Settings off = started;
  off.autosave = false;
  // With autosave off, loading the autogroup returns nothing, and the checks below show that no
  // error or warning is raised.
  EXPECT_FALSE(LoadAutogroup(off, ui, folder));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.warnings.empty());
}

}  // namespace
}  // namespace velt::desk
