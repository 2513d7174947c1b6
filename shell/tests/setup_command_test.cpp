// velt setup and velt group show as a user runs them, and the settings reaching velt play: each test
// has a settings folder of its own (XDG_CONFIG_HOME) and plays into an ALSA file PCM ("tap").
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/group_file.h"
#include "settings/settings_record.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::Has;
using testing::ProgramOutcome;
using testing::Quoted;
using testing::ReadBytes;

class SetupCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The config defines two ALSA file PCMs over null slaves: "tap" writes whatever is played,
    // raw, into out.raw, and its hint makes it show in device lists; "src" reads recorded input
    // from in.raw and sends its own output to /dev/null.
    const std::string config = dir_.File("asound.conf");
    const std::string text = "pcm.tap { type file slave.pcm { type null } format raw file \"" +
                             File("out.raw") + "\" hint { show on description \"Velt test tap\" } }\n" +
                             "pcm.src { type file slave.pcm { type null } format raw infile \"" +
                             File("in.raw") + "\" file \"/dev/null\" }\n";
    testing::WriteBytes(config, std::vector<std::uint8_t>(text.begin(), text.end()));
    // HOME points nowhere so no real user settings are read, XDG_CONFIG_HOME puts the setup under
    // cfg/velt, and ALSA_CONFIG_PATH loads the system config first and then this test's PCMs.
    environment_ = "HOME=/nonexistent XDG_CONFIG_HOME=" + Quoted(dir_.File("cfg")) +
                   " ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + Quoted(config);
  }
  ProgramOutcome Velt(const std::string& arguments) {
    // Runs the program from the scratch folder, so relative names such as take.wav and out.raw
    // resolve there.
    return testing::RunProgram(VELT_EXECUTABLE, arguments, {dir_.path(), environment_, {}});
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // The setup file the program writes under the XDG folder; FileExists on it shows whether a
  // command saved anything.
  std::string Setup() const { return dir_.File("cfg/velt/vazivur.stp"); }
  // Collects files in cfg/velt whose names contain ".damaged-"; directory_iterator throws if that
  // folder does not exist, so this is only called after it has been made.
  std::vector<std::string> Aside() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("cfg/velt"))) {
      const std::string name = entry.path().filename().string();
      if (name.find(".damaged-") != std::string::npos) names.push_back(entry.path().string());
    }
    return names;
  }

  testing::ScratchDir dir_;
  std::string environment_;
};

TEST_F(SetupCommand, SetWritesOneSettingThatShowAndPlayThenUse) {
  ProgramOutcome run = Velt("setup set local-play-time 0.5");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "local-play-time is now 0.5 in " + Setup())) << run.out;
  run = Velt("setup set response-delay 250");
  ASSERT_EQ(run.status, 0) << run.out;

  const std::vector<std::uint8_t> bytes = ReadBytes(Setup());
  // A full setup record is 3618 bytes; the damaged-setup test expects the same size after a
  // rewrite.
  ASSERT_EQ(bytes.size(), 3618u);
  // Byte 0 is 33 here; group show reports "settings record version 33" for the same encoder, and a
  // record whose first byte is 12 is refused.
  EXPECT_EQ(bytes[0], 33);
  std::uint32_t time = 0;
  std::memcpy(&time, bytes.data() + 1640, 4);  // the machine is little-endian, as the file
  // Reading the offset as a float gives back the 0.5 just set.
  EXPECT_EQ(std::bit_cast<float>(time), 0.5f);
  // A 16-bit little-endian value: low byte first, so 250 is stored as 250 then 0.
  EXPECT_EQ(bytes[1776] | (bytes[1777] << 8), 250);
  EXPECT_EQ(bytes[536], 1);  // the restoration settings' start values, not an empty block

  run = Velt("setup show");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "local-play-time             0.5")) << run.out;
  // play-buffers-per-second was never set, so 16 here is the record's start value.
  EXPECT_TRUE(Has(run, "play-buffers-per-second     16")) << run.out;

  // Half a second around 1 s of an 8000 Hz mono file: frames 6000 to 10000 (the default would be 4000 to
  // 12000).
  testing::WriteCanonicalWave(File("take.wav"), 1, 8000, 16, testing::Noise(16000, 5, 9000));
  run = Velt("play take.wav --device tap --local 1.0");
  ASSERT_EQ(run.status, 0) << run.out;
  // Mono 16-bit: frames 6000 to 10000 inclusive are 4001 frames, so 8002 bytes reach out.raw.
  EXPECT_EQ(testing::FileSize(File("out.raw")), (10000 - 6000 + 1) * 2);

  // The play device of the setup is used unless --device names one.
  ASSERT_EQ(Velt("setup set play-device 999").status, 0);
  // A short range keeps the play brief; with no --device, the setup's device 999 matches none and
  // the play fails with status 1.
  run = Velt("play take.wav --range 0:100");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run, "No playing device available.")) << run.out;
  // The same play succeeds once --device names the tap.
  EXPECT_EQ(Velt("play take.wav --range 0:100 --device tap").status, 0);
}

TEST_F(SetupCommand, PreviewsTakeTheLocalProcessingTimeOfTheSetupUnlessGiven) {
  testing::WriteCanonicalWave(File("take.wav"), 1, 8000, 16, testing::Noise(32000, 5, 9000));
  ASSERT_EQ(Velt("setup set local-processing-time 1").status, 0);
  ProgramOutcome run = Velt("filter lowpass take.wav one.wav --cutoff 1000 --preview 2.0");
  ASSERT_EQ(run.status, 0) << run.out;
  // 8000 Hz, preview at 2.0 s = sample 16000; with local-processing-time 1 the preview spans half
  // a second each side, 12000 to 19999, 8000 samples.
  EXPECT_TRUE(Has(run, "a preview of samples 12000 to 19999")) << run.out;
  run = Velt("filter lowpass take.wav two.wav --cutoff 1000 --preview 2.0 --local-time 0.5");
  ASSERT_EQ(run.status, 0) << run.out;
  // --local-time 0.5 overrides the setup: a quarter second each side, 14000 to 17999.
  EXPECT_TRUE(Has(run, "a preview of samples 14000 to 17999")) << run.out;
}

TEST_F(SetupCommand, TemporaryFilesGoToTheSetupsFolderAndAMissingOneStopsEveryCommandButSetup) {
  ProgramOutcome run = Velt("setup set temporary-folder " + Quoted(File("nowhere")));
  // A folder that does not exist is refused with status 1, before anything is written.
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run, "The temporary folder " + File("nowhere") +
                           " does not exist: no temporary file can be made there. Set another with 'velt "
                           "setup set temporary-folder FOLDER'."))
      << run.out;
  EXPECT_FALSE(testing::FileExists(Setup()));

  std::filesystem::create_directory(File("scratch"));
  ASSERT_EQ(Velt("setup set temporary-folder " + Quoted(File("scratch"))).status, 0);
  testing::WriteCanonicalWave(File("take.wav"), 2, 8000, 16, testing::Noise(2 * 24000, 7, 9000));
  run = Velt("dehiss take.wav --test-at 1.5 --test-seconds 1");
  ASSERT_EQ(run.status, 0) << run.out;
  // With the folder set, the dehiss test run places its result inside it, under a name starting
  // with "velt".
  EXPECT_TRUE(Has(run, "the result was written to " + File("scratch") + "/velt")) << run.out;

  // The folder went away: nothing starts that could need it, and the setup can still be changed.
  std::filesystem::remove_all(File("scratch"));
  // Once the folder is gone, even a read-only command like info stops with status 1.
  run = Velt("info take.wav");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run, "The temporary folder " + File("scratch") + " does not exist")) << run.out;
  // setup show and setup set still run, so the user can repair the setting; afterwards info works
  // again.
  EXPECT_EQ(Velt("setup show").status, 0);
  ASSERT_EQ(Velt("setup set temporary-folder " + Quoted(dir_.path())).status, 0);
  EXPECT_EQ(Velt("info take.wav").status, 0);
}

TEST_F(SetupCommand, PlayHearsPreviewsTestRunsAndTakesThroughTheSetupsPlayDevice) {
  // The tap's number in the device list is what the setup keeps.
  const ProgramOutcome devices = Velt("devices");
  // The device list puts the index at the start of the line, followed by "  tap  ".
  const std::size_t at = devices.out.find("  tap  ");
  ASSERT_NE(at, std::string::npos) << devices.out;
  // If tap is on the first line, rfind returns npos and npos + 1 wraps to 0, the start of the
  // output.
  const std::size_t lineStart = devices.out.rfind('\n', at) + 1;
  const std::string index = devices.out.substr(lineStart, at - lineStart);
  ASSERT_EQ(Velt("setup set play-device " + index).status, 0);

  testing::WriteCanonicalWave(File("take.wav"), 2, 8000, 16, testing::Noise(2 * 24000, 7, 9000));
  const ProgramOutcome run =
      Velt("filter lowpass take.wav preview.wav --cutoff 1000 --preview 1.5 --local-time 1 --play");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::uint8_t> preview = ReadBytes(File("preview.wav"));
  // 1 s of stereo 16-bit at 8000 Hz is 8000 frames of 4 bytes, after the 44-byte canonical header.
  ASSERT_EQ(preview.size(), 44u + 8000 * 4) << run.out;
  // The tap received exactly the preview's samples, which shows --play went through the setup's
  // play device with no --device given.
  EXPECT_TRUE(ReadBytes(File("out.raw")) == std::vector<std::uint8_t>(preview.begin() + 44, preview.end()));

  // A test run's result is heard the same way.
  const ProgramOutcome test =
      Velt("dehiss take.wav --test-at 1.5 --test-seconds 1 --test-output test.wav --play");
  ASSERT_EQ(test.status, 0) << test.out;
  const std::vector<std::uint8_t> result = ReadBytes(File("test.wav"));
  ASSERT_GT(result.size(), 44u) << test.out;
  // out.raw is truncated per run, so it now holds only the test result's samples.
  EXPECT_TRUE(ReadBytes(File("out.raw")) == std::vector<std::uint8_t>(result.begin() + 44, result.end()));

  // A take is played back from where it began, after the recording ends.
  const auto input = testing::CanonicalWave(1, 8000, 16, testing::Noise(8000, 9, 20000));
  // in.raw is what the "src" device records: 8000 mono frames without the wave header.
  testing::WriteBytes(File("in.raw"), std::vector<std::uint8_t>(input.begin() + 44, input.end()));
  testing::WriteCanonicalWave(File("rec.wav"), 1, 8000, 16, testing::Noise(2000, 3, 1000));
  const ProgramOutcome recorded = Velt("record rec.wav --modify --at 1000 --seconds 0.5 --device src --play");
  ASSERT_EQ(recorded.status, 0) << recorded.out;
  // Half a second at 8000 Hz is 4000 frames, 8000 bytes: the played bytes are the first 4000
  // recorded input frames.
  EXPECT_TRUE(ReadBytes(File("out.raw")) ==
              std::vector<std::uint8_t>(input.begin() + 44, input.begin() + 44 + 8000))
      << recorded.out;

  const ProgramOutcome alone = Velt("filter lowpass take.wav other.wav --cutoff 1000 --play");
  // --play without --preview is a usage error, status 2.
  EXPECT_EQ(alone.status, 2) << alone.out;
  EXPECT_TRUE(Has(alone, "--play plays what --preview writes")) << alone.out;
}

TEST_F(SetupCommand, RefusedValuesAndUnknownKeysChangeNothing) {
  struct Case {
    const char* arguments;
    const char* said;
  };
  // Each refused value, including zero buffers and an unknown key, exits with status 2 and leaves
  // no setup file behind.
  for (const Case& c :
       {Case{"play-buffers-per-second 0", "Buffer count is negative or is not a number."},
        Case{"undo-buffer-size -5", "The number specifying the undo buffer size must be positive."},
        Case{"local-processing-time abc", "Play time is negative or is not a number."},
        Case{"response-delay -1", "Response time is negative or is not a number."},
        Case{"loudness 3", "There is no setting \"loudness\""}}) {
    const ProgramOutcome run = Velt(std::string("setup set ") + c.arguments);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_TRUE(Has(run, c.said)) << run.out;
    EXPECT_FALSE(testing::FileExists(Setup())) << c.arguments;
  }
  // The help for setup set lists the keys and their descriptions.
  const ProgramOutcome help = Velt("setup set --help");
  EXPECT_TRUE(Has(help, "undo-buffer-size")) << help.out;
  EXPECT_TRUE(Has(help, "Ignore bit settings in 'Find bits'")) << help.out;
}

TEST_F(SetupCommand, ADamagedSetupIsPassedOverThenKeptAsideNeverWrittenOver) {
  std::filesystem::create_directories(dir_.File("cfg/velt"));
  // Two damaged inputs: a valid record whose first byte is changed to 12, and 100 bytes of one
  // repeated value.
  std::vector<std::uint8_t> old = EncodeSettingsRecord(Settings{});
  old[0] = 12;
  const std::vector<std::uint8_t>& oldRecord = old;
  const std::vector<std::uint8_t> garbage(100, 0x41);
  // Pointers let the loop tell which input it is on to pick the expected message.
  for (const std::vector<std::uint8_t>* bytes : {&oldRecord, &garbage}) {
    testing::WriteBytes(Setup(), *bytes);
    ProgramOutcome run = Velt("setup show");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(
        Has(run, bytes == &oldRecord ? "Incorrect setup/group file. Please delete it!" : "is damaged"))
        << run.out;
    // The damaged file is passed over and start values are shown, local-play-time 1.
    EXPECT_TRUE(Has(run, "local-play-time             1")) << run.out;
    // Only reading the setup leaves the damaged file byte for byte as it was.
    EXPECT_EQ(ReadBytes(Setup()), *bytes);

    // The first write moves the damaged file aside under a ".damaged-" name and writes a fresh
    // full record in its place.
    run = Velt("setup set autosave off");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> aside = Aside();
    ASSERT_EQ(aside.size(), 1u) << run.out;
    EXPECT_EQ(ReadBytes(aside[0]), *bytes);
    EXPECT_TRUE(Has(run, "was kept as " + aside[0])) << run.out;
    EXPECT_EQ(ReadBytes(Setup()).size(), 3618u);
    // Removing the kept copy makes the next iteration's Aside() find exactly one file again.
    std::filesystem::remove(aside[0]);
  }
}

TEST_F(SetupCommand, ResetAsksBeforeItOverwritesTheSetup) {
  ASSERT_EQ(Velt("setup set record-buffers-per-second 4").status, 0);
  const std::vector<std::uint8_t> before = ReadBytes(Setup());
  ProgramOutcome run = Velt("setup reset");
  // Without --yes, reset only asks, exits with status 4 and leaves the file unchanged.
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_TRUE(Has(run, "Overwrite the current setup file?")) << run.out;
  EXPECT_EQ(ReadBytes(Setup()), before);
  run = Velt("setup reset --yes");
  ASSERT_EQ(run.status, 0) << run.out;
  // After reset, record-buffers-per-second is back to its start value of 8.
  EXPECT_TRUE(Has(Velt("setup show"), "record-buffers-per-second   8"));
}

TEST_F(SetupCommand, GroupShowListsTheWindowsOfAGroup) {
  Settings settings;
  settings.groupName = "/home/a/side-a.vgr";
  settings.fullPathNames = false;
  WindowState take;
  take.fileName = "/home/a/take.wav";
  take.cursor = 4410;
  take.markers = {100, 2000};
  WindowState clean;
  clean.fileName = "/home/a/clean.wav";
  clean.flags = kWindowProcessingSource;
  WindowState det;
  det.fileName = "/home/a/take.det";
  // Two windows and one detection window are written; the second window is marked as the
  // processing source.
  testing::WriteBytes(File("side.vgr"),
                      EncodeGroup(settings, {WindowRecord::Make(take), WindowRecord::Make(clean)},
                                  {WindowRecord::Make(det)}));
  ProgramOutcome run = Velt("group show side.vgr");
  ASSERT_EQ(run.status, 0) << run.out;
  // Each line must appear in the output; fullPathNames false is shown as off.
  for (const char* line :
       {"Group: /home/a/side-a.vgr (settings record version 33)", "Title: VeltPro 32 - side-a.vgr",
        "/home/a/take.wav", "markers at 100, 2000", "/home/a/clean.wav  [source]", "opened in the order 2, 1",
        "Detection windows: 1", "/home/a/take.det", "full-path-names             off"})
    EXPECT_TRUE(Has(run, line)) << line << "\n" << run.out;

  std::vector<std::uint8_t> cut = ReadBytes(File("side.vgr"));
  // Dropping the last 10 bytes cuts the record inside the only detection window.
  cut.resize(cut.size() - 10);
  testing::WriteBytes(File("cut.vgr"), cut);
  run = Velt("group show cut.vgr");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run, "is damaged (it is cut off inside detection window 1 of 1)")) << run.out;
  // group show reports the damage with status 1 and does not touch the file.
  EXPECT_EQ(ReadBytes(File("cut.vgr")), cut);
}

}  // namespace
}  // namespace velt
