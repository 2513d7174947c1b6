#include "desk/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "audio/fake_device.h"
#include "core/detection_file.h"
#include "desk/soundfile_window.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::desk {
namespace {

using velt::testing::ScratchDir;
using velt::testing::ScriptedUserInterface;
using velt::testing::Sine;
using velt::testing::WriteCanonicalWave;

class ForwardingDevice final : public SoundDevice {
 public:
  explicit ForwardingDevice(FakeDevice& device) : d_(device) {}
  bool Open(const AudioFormat& f, const DeviceBuffering& b) override { return d_.Open(f, b); }
  std::int64_t Write(const void* frames, std::int64_t count) override { return d_.Write(frames, count); }
  std::int64_t Read(void* frames, std::int64_t count) override { return d_.Read(frames, count); }
  int TakeOverruns() override { return d_.TakeOverruns(); }
  std::int64_t Delay() override { return d_.Delay(); }
  bool Pause() override { return d_.Pause(); }
  bool Resume() override { return d_.Resume(); }
  bool Drop() override { return d_.Drop(); }
  bool Drain() override { return d_.Drain(); }
  bool Close() override { return d_.Close(); }
  void Wait(std::int64_t frames) override { d_.Wait(frames); }
  std::string ErrorText() const override { return d_.ErrorText(); }

 private:
  FakeDevice& d_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    setenv("XDG_CACHE_HOME", dir_.File("cache").c_str(), 1);
    options_.ui = &ui_;
    options_.recentFilesPath = dir_.File("recent");
    options_.temporaryFolder = dir_.path();
    options_.settings.fullPathNames = false;
    options_.playDevice = [this](UserInterface&) -> std::unique_ptr<SoundDevice> {
      return std::make_unique<ForwardingDevice>(device_);
    };
  }
  std::string Wave(const std::string& name, int channels, int rate, std::int64_t frames,
                   std::int16_t amplitude) {
    const std::string path = dir_.File(name);
    WriteCanonicalWave(path, channels, rate, 16, Sine(frames, channels, 440, rate, amplitude));
    return path;
  }

  ScratchDir dir_;
  ScriptedUserInterface ui_;
  FakeDevice device_;
  MainWindowOptions options_;
};

TEST_F(MainWindowTest, ShowsWithItsMenus) {
  MainWindow window(options_);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(window.menuBar()->actions().isEmpty());
}

TEST_F(MainWindowTest, TheAcceleratorsAreBoundToTheirCommands) {
  MainWindow window(options_);
  struct Case {
    const char* action;
    const char* key;
    bool enabledWithoutItsWork;  // the tools and the binary window come with their own windows
  };
  const Case cases[] = {
      {"Cut", "Shift+Del", true},
      {"Copy", "Ctrl+Ins", true},
      {"Paste", "Shift+Ins", true},
      {"Paste over", "Ctrl+V", true},
      {"Paste fill", "Ctrl+B", true},
      {"DeClick...", "F2", false},
      {"DeDurev...", "F3", false},
      {"DeHiss...", "F4", false},
      {"DeHiss test...", "Shift+F4", false},
      {"DeNoise...", "F5", false},
      {"DeNoise test...", "Shift+F5", false},
      {"Set bits mode", "F6", false},
      {"Clear bits mode", "F7", false},
      {"Normal mode", "F8", false},
      {"Find bits...", "Ctrl+F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    QAction* action = window.FindAction(c.action);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(c.key));
    if (!c.enabledWithoutItsWork) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  // Edit commands need a window to work on.
  EXPECT_FALSE(window.FindAction("Cut")->isEnabled());
  window.show();
  ASSERT_NE(window.OpenSoundfile(Wave("a.wav", 1, 22050, 5000, 9000)), nullptr);
  EXPECT_TRUE(window.FindAction("Cut")->isEnabled());
}

TEST_F(MainWindowTest, SourceAndDestinationMarksShowInTheTitlesAndNameTheDestination) {
  MainWindow window(options_);
  window.show();
  SoundfileWindow* a = window.OpenSoundfile(Wave("a.wav", 2, 44100, 5000, 9000));
  SoundfileWindow* b = window.OpenSoundfile(Wave("b.wav", 2, 44100, 5000, 9000));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(window.OpenSoundfile(dir_.File("a.wav")), a) << "an open file is brought up, not opened twice";
  EXPECT_EQ(window.SoundfileWindows().size(), 2U);

  window.MarkSource(a);
  window.MarkDestination(b);
  EXPECT_EQ(a->windowTitle(), "a.wav (Source)");
  EXPECT_EQ(b->windowTitle(), "b.wav (Destination)");
  EXPECT_EQ(window.CurrentSettings().destinationSoundfile, dir_.File("b.wav"));
  EXPECT_EQ(window.CurrentSettings().destinationDetection, dir_.File("b.det"));
  b->SetChannelSwitch(ChannelSwitch::LeftOff);
  EXPECT_EQ(b->windowTitle(), "b.wav (Destination) [Right]");
  window.resize(1100, 700);
  window.FindAction("Tile")->trigger();
  a->SetBlock(1000, 2000);
  window.grab().save("/tmp/desk-views-shots/main-window.png");

  // A mark moves: one source, one destination.
  window.MarkSource(b);
  EXPECT_EQ(a->windowTitle(), "a.wav");
  EXPECT_EQ(b->windowTitle(), "b.wav (Source) [Right]");
  EXPECT_EQ(window.SourceWindow(), b);
  EXPECT_EQ(window.DestinationWindow(), nullptr);
}

TEST_F(MainWindowTest, RecentFilesAreKeptLatestFirstAndAFileThatCannotBeOpenedLeavesTheList) {
  {
    MainWindow window(options_);
    window.show();
    ASSERT_NE(window.OpenSoundfile(Wave("a.wav", 1, 22050, 3000, 9000)), nullptr);
    ASSERT_NE(window.OpenSoundfile(Wave("b.wav", 1, 22050, 3000, 9000)), nullptr);
    ASSERT_NE(window.OpenSoundfile(dir_.File("a.wav")), nullptr);
  }
  RecentFiles stored(dir_.File("recent"));
  EXPECT_EQ(stored.Entries(), (std::vector<std::string>{dir_.File("a.wav"), dir_.File("b.wav")}));

  ASSERT_EQ(::unlink(dir_.File("b.wav").c_str()), 0);
  MainWindow window(options_);
  EXPECT_EQ(window.OpenSoundfile(dir_.File("b.wav")), nullptr);
  EXPECT_FALSE(ui_.errors.empty());
  EXPECT_EQ(RecentFiles(dir_.File("recent")).Entries(), std::vector<std::string>{dir_.File("a.wav")});
}

TEST_F(MainWindowTest, PlayMixNeedsBothMarksAndTabSwitchesBetweenTheWindows) {
  MainWindow window(options_);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  SoundfileWindow* source = window.OpenSoundfile(Wave("src.wav", 1, 44100, 4 * 44100, 1000));
  SoundfileWindow* destination = window.OpenSoundfile(Wave("dst.wav", 1, 44100, 4 * 44100, 20000));
  SoundfileWindow* other = window.OpenSoundfile(Wave("other.wav", 1, 22050, 4 * 22050, 20000));
  ASSERT_TRUE(source && destination && other);

  EXPECT_FALSE(window.PlayMix());
  ASSERT_FALSE(ui_.errors.empty());
  EXPECT_EQ(ui_.errors.back(), "Indicate the source and destination soundfiles prior to using 'Play mix'.");
  window.MarkSource(source);
  window.MarkDestination(other);
  EXPECT_FALSE(window.PlayMix());
  EXPECT_EQ(ui_.errors.back(),
            "The soundfiles are not compatible (they differ in the number of channels, sampling frequency or "
            "sampling resolution).");

  window.MarkDestination(destination);
  // Tab is pressed once a second has been heard.
  bool pressed = false;
  device_.OnTransfer([source, &pressed](FakeDevice& d) {
    if (!pressed && d.Clock() >= 44100) {
      pressed = true;
      source->PressPlayKey(PlayKey::Switch);
    }
  });
  QSignalSpy switched(source, &SoundfileWindow::mixSwitched);
  QSignalSpy finished(source, &SoundfileWindow::playFinished);
  ASSERT_TRUE(window.PlayMix());
  ASSERT_TRUE(finished.wait(10000));
  ASSERT_EQ(switched.size(), 1);
  EXPECT_EQ(switched.first().at(0).toInt(), 1);
  EXPECT_EQ(window.ActiveSoundfileWindow(), destination);
  // The device heard the quiet source first and the loud destination at the end.
  const auto* played = reinterpret_cast<const std::int16_t*>(device_.Played().data());
  const std::size_t count = device_.Played().size() / 2;
  ASSERT_EQ(count, static_cast<std::size_t>(4 * 44100));
  auto peak = [played](std::size_t from, std::size_t to) {
    int p = 0;
    for (std::size_t i = from; i < to; ++i)
      p = std::max(p, std::abs(static_cast<int>(played[i])));
    return p;
  };
  EXPECT_LE(peak(0, 44100), 1000);
  EXPECT_GT(peak(count - 44100, count), 15000);
}

}  // namespace
}  // namespace velt::desk
