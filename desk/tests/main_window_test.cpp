/*
 * Drives MainWindow through a scripted user interface and one fake sound device, each test in its
 * own scratch folder. The tests check menus and accelerators, source and destination marks, the
 * recent-files list, play mix with switching, paste-buffer playback, and the DeClick and toolbox
 * tool runs. Scripted answers and WhenModalShows are set before the step that would block on a
 * question or dialog. What was played and the errors that were shown are read back from the fakes.
 */
#include "desk/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "audio/fake_device.h"
#include "core/detection_file.h"
#include "desk/binary_window.h"
#include "desk/soundfile_window.h"
#include "desk/tests/dialog_test_support.h"
#include "desk/tool_dialog.h"
#include "desk/tool_runner.h"
#include "desk/waveform_view.h"
#include "run/tool_registry.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::desk {
namespace {

using velt::testing::ScratchDir;
using velt::testing::ScriptedUserInterface;
using velt::testing::Sine;
using velt::testing::WriteCanonicalWave;

// Each test gets a fresh scratch folder, scripted UI, fake device and options.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    // Keeps anything written under the cache home inside this test's scratch folder.
    setenv("XDG_CACHE_HOME", dir_.File("cache").c_str(), 1);
    options_.ui = &ui_;
    options_.recentFilesPath = dir_.File("recent");
    options_.temporaryFolder = dir_.path();
    options_.settings.fullPathNames = false;
    // Every device the window asks for is a new ForwardingDevice on the same device_, so the test
    // sees all playback in one place.
    options_.playDevice = [this](UserInterface&) -> std::unique_ptr<SoundDevice> {
      return std::make_unique<ForwardingDevice>(device_);
    };
  }
  // Writes a 16-bit 440 Hz sine wave file named `name` in the scratch folder and returns its path.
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
  enum class Needs { Soundfile, Binary };
  struct Case {
    const char* action;
    const char* key;
    Needs needs;
  };
  const Case cases[] = {
      {"Cut", "Shift+Del", Needs::Soundfile},
      {"Copy", "Ctrl+Ins", Needs::Soundfile},
      {"Paste", "Shift+Ins", Needs::Soundfile},
      {"Paste over", "Ctrl+V", Needs::Soundfile},
      {"Paste fill", "Ctrl+B", Needs::Soundfile},
      {"DeClick...", "F2", Needs::Soundfile},
      {"DeDurev...", "F3", Needs::Soundfile},
      {"DeHiss...", "F4", Needs::Soundfile},
      {"DeHiss test...", "Shift+F4", Needs::Soundfile},
      {"DeNoise...", "F5", Needs::Soundfile},
      {"DeNoise test...", "Shift+F5", Needs::Soundfile},
      {"Set bits mode", "F6", Needs::Binary},
      {"Clear bits mode", "F7", Needs::Binary},
      {"Normal mode", "F8", Needs::Binary},
      {"Find bits...", "Ctrl+F", Needs::Binary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    QAction* action = window.FindAction(c.action);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(c.key));
    // With no window open, every listed command starts disabled.
    EXPECT_FALSE(action->isEnabled()) << "nothing to work on yet";
  }
  window.show();
  const std::string path = Wave("a.wav", 1, 22050, 5000, 9000);
  // A detection file of matching length (5000 frames) is written beside the wave before it opens.
  ASSERT_TRUE(MakeZeroDetectionFile(DetectionFileName(path), 5000, -1));
  SoundfileWindow* sound = window.OpenSoundfile(path);
  ASSERT_NE(sound, nullptr);
  for (const Case& c : cases) {
    // With only a soundfile window up, exactly the soundfile commands are enabled.
    EXPECT_EQ(window.FindAction(c.action)->isEnabled(), c.needs == Needs::Soundfile) << c.action;
  }
  // Once the binary window is active, the enablement flips: only the bits commands work.
  ASSERT_NE(window.OpenBinaryWindow(sound), nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(window.FindAction(c.action)->isEnabled(), c.needs == Needs::Binary) << c.action;
  }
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
  // The destination settings follow b's path, with the detection file taking the .det name.
  EXPECT_EQ(window.CurrentSettings().destinationSoundfile, dir_.File("b.wav"));
  EXPECT_EQ(window.CurrentSettings().destinationDetection, dir_.File("b.det"));
  b->SetChannelSwitch(ChannelSwitch::LeftOff);
  // Switching the left channel off adds "[Right]" to the title after the mark.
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
  // Reopening a.wav moves it back to the front, giving a, b rather than b, a.
  EXPECT_EQ(stored.Entries(), (std::vector<std::string>{dir_.File("a.wav"), dir_.File("b.wav")}));

  // With b.wav deleted, opening it fails, shows an error and drops it from the list.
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
  // other.wav runs at 22050 Hz against 44100 Hz, so the pair is refused as incompatible.
  EXPECT_FALSE(window.PlayMix());
  EXPECT_EQ(ui_.errors.back(),
            "The soundfiles are not compatible (they differ in the number of channels, sampling frequency or "
            "sampling resolution).");

  window.MarkDestination(destination);
  // Tab is pressed once a second has been heard.
  bool pressed = false;
  // At 44100 Hz mono, a clock of 44100 frames is one second in, and Switch is pressed once only.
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
  // One switch must not lengthen or shorten the mix: 4 s × 44100 Hz × 1 channel = 176400 samples.
  ASSERT_EQ(count, static_cast<std::size_t>(4 * 44100));
  auto peak = [played](std::size_t from, std::size_t to) {
    int p = 0;
    for (std::size_t i = from; i < to; ++i)
      p = std::max(p, std::abs(static_cast<int>(played[i])));
    return p;
  };
  // The first second holds the source (amplitude 1000), and the last second holds the destination
  // (amplitude 20000).
  EXPECT_LE(peak(0, 44100), 1000);
  EXPECT_GT(peak(count - 44100, count), 15000);
}

TEST_F(MainWindowTest, ThePasteBufferPlaysAsAFileWithoutAWindow) {
  MainWindow window(options_);
  window.show();
  EXPECT_FALSE(window.PlayPasteBuffer()) << "nothing copied yet";
  const std::string path = Wave("a.wav", 1, 44100, 20000, 9000);
  SoundfileWindow* a = window.OpenSoundfile(path);
  ASSERT_NE(a, nullptr);
  // The block 1000–3000 is 2000 mono 16-bit frames, so 4000 bytes should be played, equal to
  // samples[1000..3000).
  a->SetBlock(1000, 3000);
  window.FindAction("Copy")->trigger();
  QSignalSpy finished(&window.FilePlayback(), &DeskPlayback::finished);
  ASSERT_TRUE(window.PlayPasteBuffer());
  ASSERT_TRUE(finished.wait(5000));
  const std::vector<std::int16_t> samples = Sine(20000, 1, 440, 44100, 9000);
  ASSERT_EQ(device_.Played().size(), 2000U * 2);
  EXPECT_EQ(std::memcmp(device_.Played().data(), samples.data() + 1000, 2000 * 2), 0);
  EXPECT_EQ(a->Cursor(), 0) << "the window's cursor stays";
}

TEST_F(MainWindowTest, F2RunsDeClickOnTheSourceAndOpensTheResultWithItsDetectionFile) {
  MainWindow window(options_);
  window.show();
  // A quiet tone with a click every tenth of a second.
  std::vector<std::int16_t> samples = Sine(2 * 44100, 1, 300, 44100, 3000);
  // Clicks fall every 4410 samples (0.1 s at 44100 Hz), starting at 4410 and never at 0.
  for (std::size_t at = 4410; at < samples.size(); at += 4410)
    samples[at] = 30000;
  const std::string path = dir_.File("take.wav");
  WriteCanonicalWave(path, 1, 44100, 16, samples);
  SoundfileWindow* source = window.OpenSoundfile(path);
  ASSERT_NE(source, nullptr);
  window.MarkSource(source);
  // Declining registration leaves the source without a soundtree, which the end of the test relies
  // on.
  ui_.Answer("register.confirm", "&No");
  // Set before the trigger, because the trigger blocks in the dialog until Process is clicked.
  testing::WhenModalShows([](QWidget* modal) {
    auto* dialog = qobject_cast<ToolDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->ProcessButton()->click();
  });
  window.FindAction("DeClick...")->trigger();
  SoundfileWindow* result = window.ActiveSoundfileWindow();
  BinaryWindow* binary = window.ActiveBinaryWindow();
  const auto windows = window.SoundfileWindows();
  ASSERT_EQ(windows.size(), 2U);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->Path(), dir_.File("ZUDOR.DET"));
  // The window order is not assumed; the result is whichever window is not the source.
  SoundfileWindow* opened = windows[0] == source ? windows[1] : windows[0];
  EXPECT_EQ(opened->Path(), dir_.File("ZUDOR.WAV"));
  EXPECT_TRUE(result == nullptr || result == opened);
  // The result window draws the alarms DeClick left.
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened->OverviewReady(); }, 10000));
  // The view starts 200 frames before the first click, so frame 4410 is on screen.
  opened->ShowView(4410 - 200, 1.0);
  const QImage image = opened->View()->grab().toImage();
  const int x = static_cast<int>(opened->View()->FrameToX(4410));
  // One pixel below mark row (0, 0), at the click's x, must be drawn in BitColour(1).
  EXPECT_EQ(image.pixelColor(x, opened->View()->MarkRowY(0, 0) + 1), BitColour(1));
  window.grab().save("/tmp/desk-views-shots/after-declick.png");

  // The source was not registered: it has no soundtree to show.
  const std::size_t errors = ui_.errors.size();
  // Asking for the source's soundtree yields nothing and exactly one more error.
  EXPECT_EQ(window.OpenSoundtreeWindow(source), nullptr);
  EXPECT_EQ(ui_.errors.size(), errors + 1);
}

// Every tool of the registry has its menu entry; a toolbox tool runs from its dialog on the source
// window and its result opens in a window of its own.
TEST_F(MainWindowTest, EveryToolHasItsEntryAndAToolboxToolOpensItsResult) {
  MainWindow window(options_);
  window.show();
  // Each registry key's caption with "..." appended must name a menu action.
  for (const std::string& key : DeskTools().Keys()) {
    SCOPED_TRACE(key);
    const std::string caption = DeskTools().Make(key)->Caption();
    EXPECT_NE(window.FindAction(QString::fromStdString(caption) + "..."), nullptr);
  }
  const std::string path = dir_.File("take.wav");
  WriteCanonicalWave(path, 1, 44100, 16, Sine(44100, 1, 300, 44100, 3000));
  SoundfileWindow* source = window.OpenSoundfile(path);
  ASSERT_NE(source, nullptr);
  window.MarkSource(source);
  ui_.Answer("register.confirm", "&No");
  testing::WhenModalShows([](QWidget* modal) {
    auto* dialog = qobject_cast<ToolDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->ProcessButton()->click();
  });
  // Lowpass stands in for the toolbox tools here, and its action is found by the same caption
  // rule.
  const std::string caption = DeskTools().Make("lowpass")->Caption();
  QAction* lowpass = window.FindAction(QString::fromStdString(caption) + "...");
  ASSERT_NE(lowpass, nullptr);
  lowpass->trigger();
  const auto windows = window.SoundfileWindows();
  ASSERT_EQ(windows.size(), 2U);
  // The result window comes second, is a different file, is open and has the source's length.
  EXPECT_NE(windows[1]->Path(), path);
  EXPECT_TRUE(windows[1]->IsOpen());
  EXPECT_EQ(windows[1]->Length(), source->Length());
}

}  // namespace
}  // namespace velt::desk
