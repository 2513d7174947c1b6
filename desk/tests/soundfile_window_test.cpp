/*
 * Tests SoundfileWindow on real widgets: how lanes, marks and zoom levels are drawn, block
 * selection with the keyboard and the mouse, cut, paste and undo on the file itself, and playback
 * through a fake device. The fixture fills WindowServices with a scripted UI, settings, a paste
 * buffer in the scratch folder and a factory that wraps the fixture's FakeDevice, so every play
 * goes to one recorder whose Played() bytes the tests inspect. Open creates and shows a window,
 * waits until it is exposed and its overview is ready, then calls ZoomAll, so each test starts
 * with the whole file across the plot. Pixel checks classify colours by comparing their channels,
 * except marks, which must equal BitColour exactly.
 */
#include "desk/soundfile_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "audio/fake_device.h"
#include "core/buffered_file.h"
#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/wave_file.h"
#include "desk/overview.h"
#include "desk/waveform_view.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::desk {
namespace {

using velt::testing::ScratchDir;
using velt::testing::ScriptedUserInterface;
using velt::testing::Sine;
using velt::testing::WriteCanonicalWave;

// Reads every frame as interleaved 16-bit samples; GetLength counts frames, so the buffer holds
// frames times channels values.
std::vector<std::int16_t> ReadAll(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  EXPECT_EQ(file.Read(samples.data(), file.GetLength()), file.GetLength());
  return samples;
}

class SoundfileWindowTest : public ::testing::Test {
 protected:
  SoundfileWindowTest() : paste_(dir_.File("paste.wav"), dir_.File("paste.det")) {
    // Points the overview cache into the scratch folder, so windows that build overviews write
    // there.
    setenv("XDG_CACHE_HOME", dir_.File("cache").c_str(), 1);
    services_.ui = &ui_;
    services_.settings = &settings_;
    services_.paste = &paste_;
    services_.temporaryFolder = dir_.path();
    // Each play makes a new ForwardingDevice around device_, so Played() keeps growing across
    // plays; tests compare against an offset or against the total.
    services_.playDevice = [this](UserInterface&) -> std::unique_ptr<SoundDevice> {
      return std::make_unique<ForwardingDevice>(device_);
    };
  }

  // A window of the file, shown at a known size with its overview ready.
  std::unique_ptr<SoundfileWindow> Open(const std::string& path, int width = 1000) {
    auto window = std::make_unique<SoundfileWindow>(path, services_);
    EXPECT_TRUE(window->IsOpen());
    window->resize(width, 320);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The view draws from the overview, so the window is used only once it is ready, waiting at
    // most 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->OverviewReady(); }, 10000));
    window->ZoomAll();
    return window;
  }

  ScratchDir dir_;
  ScriptedUserInterface ui_;
  Settings settings_;
  PasteBuffer paste_;
  FakeDevice device_;
  WindowServices services_;
};

// A full path or only the file name, then the role in parentheses, then the channel still heard:
// RightOff shows [Left], LeftOff shows [Right], and Both adds nothing.
TEST(SoundfileTitle, NamesTheRoleAndTheActiveChannel) {
  struct Case {
    bool full;
    ProcessRole role;
    ChannelSwitch channels;
    const char* title;
  };
  const Case cases[] = {
      {true, ProcessRole::None, ChannelSwitch::Both, "/a/ZUDOR.WAV"},
      {false, ProcessRole::None, ChannelSwitch::Both, "ZUDOR.WAV"},
      {false, ProcessRole::Source, ChannelSwitch::Both, "ZUDOR.WAV (Source)"},
      {false, ProcessRole::Destination, ChannelSwitch::Both, "ZUDOR.WAV (Destination)"},
      {false, ProcessRole::Source, ChannelSwitch::RightOff, "ZUDOR.WAV (Source) [Left]"},
      {false, ProcessRole::Destination, ChannelSwitch::LeftOff, "ZUDOR.WAV (Destination) [Right]"},
      {true, ProcessRole::None, ChannelSwitch::LeftOff, "/a/ZUDOR.WAV [Right]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundfileTitle("/a/ZUDOR.WAV", c.full, c.role, c.channels), c.title);
  }
}

TEST_F(SoundfileWindowTest, StereoIsDrawnAsTwoLanesEachWithItsOwnChannel) {
  // Left: a loud tone; right: silence.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * 200000));
  // The mono tone is copied only into the even (left) slots, so the right channel stays at zero.
  const std::vector<std::int16_t> tone = Sine(200000, 1, 440, 44100, 30000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    samples[2 * i] = tone[i];
  const std::string path = dir_.File("stereo.wav");
  WriteCanonicalWave(path, 2, 44100, 16, samples);
  auto window = Open(path);
  WaveformView* view = window->View();
  const QRect left = view->LaneRect(0);
  const QRect right = view->LaneRect(1);
  // The two lanes touch, right directly under left, and have nearly the same height.
  EXPECT_EQ(left.bottom() + 1, right.top());
  EXPECT_NEAR(left.height(), right.height(), 1);

  // Three scales: the whole file, 8 frames per pixel, and 0.1 frames per pixel, where single
  // samples are drawn.
  for (double fpp : {window->FramesPerPixel(), 8.0, 0.1}) {
    SCOPED_TRACE(fpp);
    window->ShowView(100, fpp);
    const QImage image = view->grab().toImage();
    image.save(QString("/tmp/desk-views-shots/stereo-%1.png").arg(fpp));
    // Waveform ink far from the zero line: in the left lane, never in the right one.
    auto inkFarFromMiddle = [&](const QRect& lane) {
      int count = 0;
      const int mid = lane.top() + lane.height() / 2;
      for (int x = 30; x < image.width() - 30; ++x) {
        // Rows start below four mark rows so that detection marks are not counted as waveform ink.
        for (int y = lane.top() + 4 * WaveformView::kMarkRow; y < lane.bottom(); ++y) {
          // The middle half of the lane is skipped, where even silence draws its line.
          if (std::abs(y - mid) < lane.height() / 4) continue;
          const QColor c = image.pixelColor(x, y);
          // Waveform ink is recognised as a clearly green pixel.
          if (c.green() > c.red() + 30 && c.green() > c.blue()) ++count;
        }
      }
      return count;
    };
    EXPECT_GT(inkFarFromMiddle(left), 20);
    EXPECT_EQ(inkFarFromMiddle(right), 0);
  }
}

TEST_F(SoundfileWindowTest, ABlockSelectedWithTheKeyboardIsCutAndTheUndoBringsItBack) {
  // 5000 stereo frames, so the interleaved vector holds 10000 samples.
  const std::vector<std::int16_t> original = Sine(5000, 2, 300, 22050, 12000);
  const std::string path = dir_.File("edit.wav");
  WriteCanonicalWave(path, 2, 22050, 16, original);
  auto window = Open(path);
  window->SetCursor(100);
  // At sample zoom one arrow key press moves one frame, so 100 presses make a block of 100 frames.
  window->ZoomToSamples();  // one key press moves one frame
  QSignalSpy blocks(window.get(), &SoundfileWindow::blockChanged);
  for (int i = 0; i < 100; ++i)
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_TRUE(window->Block().has_value());
  // The block runs from the anchor at 100 to the cursor at 200; its end is exclusive, as the cut
  // below removes frames 100 to 199.
  EXPECT_EQ(*window->Block(), (std::pair<qint64, qint64>{100, 200}));
  EXPECT_EQ(window->Cursor(), 200);
  ASSERT_FALSE(blocks.isEmpty());
  EXPECT_EQ(blocks.last().at(0).toLongLong(), 100);
  EXPECT_EQ(blocks.last().at(1).toLongLong(), 200);
  // Shift+Left shrinks it again from the moving end.
  QTest::keyClick(window.get(), Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(*window->Block(), (std::pair<qint64, qint64>{100, 199}));
  QTest::keyClick(window.get(), Qt::Key_Right, Qt::ShiftModifier);

  // Cutting 100 frames leaves 4900, clears the block and puts the cursor at the block's start.
  ASSERT_TRUE(window->Cut());
  EXPECT_EQ(window->Length(), 4900);
  EXPECT_FALSE(window->Block().has_value());
  EXPECT_EQ(window->Cursor(), 100);
  std::vector<std::int16_t> expected = original;
  // Frames 100 to 199 are interleaved samples 200 to 399.
  expected.erase(expected.begin() + 200, expected.begin() + 400);
  EXPECT_EQ(ReadAll(path), expected);
  // The paste buffer holds exactly the frames that were cut.
  EXPECT_EQ(ReadAll(paste_.Path(false)),
            std::vector<std::int16_t>(original.begin() + 200, original.begin() + 400));
  ASSERT_TRUE(window->ModifiedArea().has_value());
  EXPECT_EQ(window->ModifiedArea()->first, 100);
  window->View()->grab().save("/tmp/desk-views-shots/after-cut.png");

  ASSERT_TRUE(window->UndoLastEdit());
  EXPECT_EQ(window->Length(), 5000);
  EXPECT_EQ(ReadAll(path), original);
  // The undo history keeps a single edit, so a second undo right after the first fails.
  EXPECT_FALSE(window->UndoLastEdit()) << "only the last edit can be undone";

  // Paste insert at the cursor puts the block back in a second place and selects it.
  window->SetCursor(1000);
  // Inserting the 100 pasted frames at 1000 gives 5100 frames and selects the inserted range 1000
  // to 1100.
  ASSERT_TRUE(window->PasteInsert());
  EXPECT_EQ(window->Length(), 5100);
  EXPECT_EQ(*window->Block(), (std::pair<qint64, qint64>{1000, 1100}));
  ASSERT_TRUE(window->UndoLastEdit());
  EXPECT_EQ(ReadAll(path), original);

  // Without a block nothing is cut, and Paste fill says why.
  window->ClearBlock();
  // Cut fails silently without a block; the test checks only the last error reported to the user.
  EXPECT_FALSE(window->Cut());
  EXPECT_FALSE(window->PasteFill());
  ASSERT_FALSE(ui_.errors.empty());
  EXPECT_EQ(ui_.errors.back(), "No block selected.");
  EXPECT_EQ(ReadAll(path), original);
}

TEST_F(SoundfileWindowTest, ZoomGoesFromTheWholeFileDownToSingleSamplesAndBack) {
  const std::string path = dir_.File("zoom.wav");
  // 441000 frames, ten seconds of mono.
  WriteCanonicalWave(path, 1, 44100, 16, Sine(441000, 1, 50, 44100, 20000));
  auto window = Open(path, 900);
  const double whole = window->FramesPerPixel();
  // At the whole file each pixel of the plot covers the length divided by the plot width.
  EXPECT_NEAR(whole, 441000.0 / window->PlotWidth(), 1e-9);
  EXPECT_EQ(window->FirstFrame(), 0);
  window->ZoomOut();
  // ZoomOut stops at the whole file.
  EXPECT_DOUBLE_EQ(window->FramesPerPixel(), whole) << "never beyond the whole file";
  window->View()->grab().save("/tmp/desk-views-shots/zoom-whole.png");

  window->SetCursor(220500);
  // Forty zoom steps are enough to reach the kMinFramesPerPixel floor, where zooming stops.
  for (int i = 0; i < 40; ++i)
    window->ZoomIn();
  EXPECT_DOUBLE_EQ(window->FramesPerPixel(), SoundfileWindow::kMinFramesPerPixel);
  // The cursor stays where it was on the screen while zooming in about it.
  const double x = window->View()->FrameToX(220500);
  EXPECT_GE(x, 0);
  EXPECT_LT(x, window->PlotWidth());
  const QImage samples = window->View()->grab().toImage();
  samples.save("/tmp/desk-views-shots/zoom-samples.png");
  // Points joined by lines: the sample dots are darker than the line between them. Count columns
  // holding wave ink: at 32 pixels a sample the polyline covers every column.
  int inked = 0;
  const QRect lane = window->View()->LaneRect(0);
  for (int col = 0; col < samples.width(); ++col) {
    for (int y = lane.top(); y <= lane.bottom(); ++y) {
      const QColor c = samples.pixelColor(col, y);
      // Green clearly above red, blue under 200: a column counts as soon as one such pixel appears
      // in the lane.
      if (c.green() > c.red() + 20 && c.blue() < 200) {
        ++inked;
        break;
      }
    }
  }
  // More than nine tenths of the columns must carry ink.
  EXPECT_GT(inked, samples.width() * 9 / 10);

  window->ZoomAll();
  EXPECT_DOUBLE_EQ(window->FramesPerPixel(), whole);
  EXPECT_EQ(window->FirstFrame(), 0);

  QSignalSpy views(window.get(), &SoundfileWindow::viewChanged);
  window->ShowView(100000, 50.0);
  // A change of view emits viewChanged once, with the first frame and the frames per pixel.
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views.last().at(0).toLongLong(), 100000);
  EXPECT_DOUBLE_EQ(views.last().at(1).toDouble(), 50.0);
  // Showing the same view again emits nothing, so two windows that follow each other do not loop.
  window->ShowView(100000, 50.0);
  EXPECT_EQ(views.size(), 1) << "following a window that follows back does not echo";
}

TEST_F(SoundfileWindowTest, DetectionMarksAreDrawnAtTheirFramesInTheirBitColours) {
  const std::string path = dir_.File("marks.wav");
  WriteCanonicalWave(path, 2, 44100, 16, Sine(100000, 2, 100, 44100, 8000));
  // Alarm left at 20000..20009, manual block right at 50000..50399, speech left at 80000.
  {
    // The detection file starts with a zero byte for each of the 100000 frames.
    ASSERT_TRUE(MakeZeroDetectionFile(DetectionFileName(path), 100000, -1));
    DetectionFile det;
    ASSERT_TRUE(det.Open(DetectionFileName(path), kOpenReadWrite));
    // One byte per frame: put seeks to the frame and writes count copies of value.
    auto put = [&det](std::int64_t at, std::int64_t count, std::uint8_t value) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), value);
      det.Seek(at, SeekOrigin::Begin);
      ASSERT_EQ(det.Write(bytes.data(), count), count);
    };
    put(20000, 10, bits::kAlarmLeft);
    put(50000, 400, bits::kManualRight);
    put(80000, 1, bits::kSpeechLeft);
    det.Close();
  }
  auto window = Open(path, 1000);
  WaveformView* view = window->View();
  struct Mark {
    std::int64_t frame;
    int bit;
    int lane;
    int row;
    int away;  // the side on which no mark lies
  };
  // Each mark gives its bit, its lane (0 left, 1 right) and its row; the manual block is checked
  // at both ends, with away pointing to the side outside the block.
  const Mark marks[] = {{20000, 1, 0, 0, -1}, {50000, 4, 1, 1, -1}, {50399, 4, 1, 1, 1}, {80000, 6, 0, 2, 1}};
  // At the whole file (a pixel is many frames, summaries), at 10 frames a pixel and zoomed to samples.
  for (double fpp : {window->FramesPerPixel(), 300.0, 10.0, 0.25}) {
    for (const Mark& m : marks) {
      SCOPED_TRACE(::testing::Message() << "fpp " << fpp << " frame " << m.frame);
      // The view starts 400 pixels' worth of frames before the mark, so the mark falls near x =
      // 400; at 10 frames per pixel the mark at 20000 gives a first frame of 16000.
      window->ShowView(m.frame - static_cast<qint64>(400 * fpp), fpp);
      const QImage image = view->grab().toImage();
      const int x = static_cast<int>(std::floor(view->FrameToX(static_cast<double>(m.frame))));
      ASSERT_GE(x, 0);
      ASSERT_LT(x, image.width());
      // One pixel below the row's top lies inside the drawn mark.
      const int y = view->MarkRowY(m.lane, m.row) + 1;
      EXPECT_EQ(image.pixelColor(x, y), BitColour(m.bit));
      // Not in the other lane, and not a few pixels away from it.
      EXPECT_NE(image.pixelColor(x, view->MarkRowY(1 - m.lane, m.row) + 1), BitColour(m.bit));
      // 12 pixels at sample zoom is 3 frames at 0.25, past the one-frame speech mark; elsewhere 40
      // pixels, for example 400 frames at 10.
      const int away = x + m.away * (fpp < 1 ? 12 : 40);
      EXPECT_NE(image.pixelColor(away, y), BitColour(m.bit));
    }
  }
  window->ShowView(15000, 80.0);
  view->grab().save("/tmp/desk-views-shots/marks.png");
}

TEST_F(SoundfileWindowTest, TheMouseSelectsABlockAsTheSetupSays) {
  const std::string path = dir_.File("mouse.wav");
  WriteCanonicalWave(path, 1, 44100, 16, Sine(100000, 1, 100, 44100, 8000));
  auto window = Open(path, 1000);
  WaveformView* view = window->View();
  struct Case {
    bool ctrlSelects;
    Qt::KeyboardModifiers modifiers;
    bool selects;
  };
  const Case cases[] = {
      {true, Qt::ControlModifier, true},
      {true, Qt::NoModifier, false},
      {false, Qt::NoModifier, true},
  };
  for (const Case& c : cases) {
    // With ctrlSelectsBlocks a drag selects only while Ctrl is held, and a plain click places the
    // cursor; without it a plain drag selects.
    SCOPED_TRACE(::testing::Message() << c.ctrlSelects << " " << c.modifiers);
    settings_.ctrlSelectsBlocks = c.ctrlSelects;
    window->ClearBlock();
    const QPointF from(100, 150);
    const QPointF to(300, 150);
    // The events are sent straight to the view with sendEvent, so they are handled before the next
    // line.
    QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      c.modifiers);
    QApplication::sendEvent(view, &press);
    // During the move no button changes, but the left button is still held.
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, c.modifiers);
    QApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        c.modifiers);
    QApplication::sendEvent(view, &release);
    if (c.selects) {
      ASSERT_TRUE(window->Block().has_value());
      EXPECT_EQ(window->Block()->first, view->XToFrame(100));
      EXPECT_EQ(window->Block()->second, view->XToFrame(300));
    } else {
      EXPECT_FALSE(window->Block().has_value());
      EXPECT_EQ(window->Cursor(), view->XToFrame(100)) << "a plain click places the cursor";
    }
  }
  settings_.ctrlSelectsBlocks = true;
  window->SetBlock(20000, 30000);
  // Zooming to the block puts its start at the left edge and spreads its 10000 frames across the
  // plot width.
  window->ZoomToBlock();
  EXPECT_EQ(window->FirstFrame(), 20000);
  EXPECT_NEAR(window->FramesPerPixel(), 10000.0 / window->PlotWidth(), 1e-9);
  window->SetCursor(25000);
  window->View()->grab().save("/tmp/desk-views-shots/block.png");
}

TEST_F(SoundfileWindowTest, TheCursorFollowsTheSoundAndGoesBackWhenThePlayEnds) {
  const std::vector<std::int16_t> samples = Sine(3 * 44100, 1, 440, 44100, 10000);
  const std::string path = dir_.File("play.wav");
  WriteCanonicalWave(path, 1, 44100, 16, samples);
  // With playAndShow set, the view follows the cursor while the sound plays.
  settings_.playAndShow = 1;
  auto window = Open(path, 800);
  window->SetCursor(0);
  window->ShowView(0, 20.0);  // 16000 frames on the screen
  QSignalSpy cursors(window.get(), &SoundfileWindow::cursorMoved);
  QSignalSpy views(window.get(), &SoundfileWindow::viewChanged);
  QSignalSpy finished(window.get(), &SoundfileWindow::playFinished);
  ASSERT_TRUE(window->Play(PlayCommand::All, false));
  EXPECT_TRUE(window->IsPlaying());
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_FALSE(window->IsPlaying());

  // Every sample went to the device, in order.
  const std::vector<std::uint8_t>& played = device_.Played();
  // Mono 16-bit, so two bytes per sample, compared byte for byte with the file.
  ASSERT_EQ(played.size(), samples.size() * 2);
  EXPECT_EQ(std::memcmp(played.data(), samples.data(), played.size()), 0);

  // The cursor walked forward through the file, the view with it a screen at a time.
  ASSERT_GT(cursors.size(), 10);
  qint64 previous = 0;
  qint64 furthest = 0;
  // The last signal is the jump back to the start, so it is left out of the check that the cursor
  // only moves forward.
  for (int i = 0; i + 1 < cursors.size(); ++i) {
    const qint64 c = cursors.at(i).at(0).toLongLong();
    EXPECT_GE(c, previous);
    previous = c;
    furthest = std::max(furthest, c);
  }
  // The file has 132300 frames, and the cursor must get within one screen of 16000 frames of the
  // end.
  EXPECT_GT(furthest, 3 * 44100 - 16000);
  EXPECT_GT(views.size(), 5);
  // Played to the end: the cursor is back where it stood.
  EXPECT_EQ(cursors.last().at(0).toLongLong(), 0);
  EXPECT_EQ(window->Cursor(), 0);

  // Without Play and Show the view stays.
  settings_.playAndShow = 0;
  // The view is reset and the spy cleared, so any viewChanged from this play would show up.
  window->ShowView(0, 20.0);
  views.clear();
  ASSERT_TRUE(window->Play(PlayCommand::FromCursor, false));
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_TRUE(views.isEmpty());
}

TEST_F(SoundfileWindowTest, EscapeDuringPlayLeavesTheCursorWhereTheSoundWas) {
  const std::string path = dir_.File("esc.wav");
  WriteCanonicalWave(path, 2, 44100, 16, Sine(10 * 44100, 2, 440, 44100, 10000));
  auto window = Open(path, 800);
  window->SetCursor(1000);
  window->ShowView(0, 20.0);
  // The device presses Esc once two seconds were heard.
  SoundfileWindow* w = window.get();
  bool pressed = false;
  // The callback runs on each device transfer; pressed makes sure Cancel is sent only once, after
  // 88200 frames have been heard.
  device_.OnTransfer([w, &pressed](FakeDevice& d) {
    if (!pressed && d.Clock() >= 2 * 44100) {
      pressed = true;
      w->PressPlayKey(PlayKey::Cancel);
    }
  });
  QSignalSpy finished(window.get(), &SoundfileWindow::playFinished);
  ASSERT_TRUE(window->Play(PlayCommand::FromCursor, false));
  ASSERT_TRUE(finished.wait(10000));
  // The cursor stays where the sound was when cancelled: after 1000 + 88200 - 22050 = 67150 and
  // before 1000 + 132300 = 133300.
  EXPECT_GT(window->Cursor(), 1000 + 2 * 44100 - 44100 / 2);
  EXPECT_LT(window->Cursor(), 1000 + 3 * 44100);
  // The view is centred on it.
  const double x = window->View()->FrameToX(static_cast<double>(window->Cursor()));
  // After the cancel the cursor is centred in the plot, within 2 pixels.
  EXPECT_NEAR(x, window->PlotWidth() / 2.0, 2);
}

TEST_F(SoundfileWindowTest, EmptyAndOneFrameFilesOpenDrawAndPlayNothing) {
  struct Case {
    const char* name;
    int channels;
    std::int64_t frames;
  };
  // Zero, one and eight frames, to check the edge cases of drawing and zooming.
  for (const Case& c : {Case{"empty.wav", 1, 0}, Case{"one.wav", 2, 1}, Case{"eight.wav", 1, 8}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(c.name);
    WriteCanonicalWave(path, c.channels, 44100, 16, std::vector<std::int16_t>(c.frames * c.channels, 1000));
    auto window = Open(path, 600);
    EXPECT_EQ(window->Length(), c.frames);
    // None of the zoom commands may fail on these lengths, and the frames per pixel must stay
    // positive.
    window->ZoomIn();
    window->ZoomToSamples();
    window->ZoomOut();
    window->ZoomAll();
    EXPECT_GT(window->FramesPerPixel(), 0);
    EXPECT_FALSE(window->View()->grab().isNull());
    // Shift+End moves the cursor to the end, the position after the last frame.
    QTest::keyClick(window.get(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(window->Cursor(), c.frames);
    QSignalSpy finished(window.get(), &SoundfileWindow::playFinished);
    // Play may refuse to start, so the test waits for the end signal only when it did start.
    if (window->Play(PlayCommand::All, false)) {
      ASSERT_TRUE(finished.wait(5000));
    }
    EXPECT_EQ(window->Cursor(), c.frames);
  }
  // The device keeps every play, and 16 bytes are eight mono samples: the empty and the one-frame
  // files sent nothing.
  EXPECT_EQ(device_.Played().size(), 8 * 2U) << "only the eight-frame file plays";
}

TEST_F(SoundfileWindowTest, PlayBlockHonoursTheChannelSwitchAndLoopsUntilStopped) {
  // Left and right differ, so that what the device heard tells which one it was.
  std::vector<std::int16_t> samples(2 * 20000);
  for (std::size_t i = 0; i < samples.size() / 2; ++i) {
    // Left counts up modulo 1000 and right down modulo 700, so each channel has its own pattern.
    samples[2 * i] = static_cast<std::int16_t>(i % 1000);
    samples[2 * i + 1] = static_cast<std::int16_t>(-static_cast<int>(i % 700));
  }
  const std::string path = dir_.File("channels.wav");
  WriteCanonicalWave(path, 2, 44100, 16, samples);
  auto window = Open(path, 800);
  // The block holds 4000 frames.
  window->SetBlock(5000, 9000);
  QSignalSpy finished(window.get(), &SoundfileWindow::playFinished);

  struct Case {
    ChannelSwitch channels;
    int heard;  // the channel sent to a mono device; -1: both
  };
  for (const Case& c :
       {Case{ChannelSwitch::RightOff, 0}, Case{ChannelSwitch::LeftOff, 1}, Case{ChannelSwitch::Both, -1}}) {
    SCOPED_TRACE(c.heard);
    // Clears any transfer callback left from an earlier pass.
    device_.OnTransfer(nullptr);
    const std::size_t before = device_.Played().size();
    window->SetChannelSwitch(c.channels);
    ASSERT_TRUE(window->Play(PlayCommand::Block, false));
    ASSERT_TRUE(finished.wait(5000));
    // With one channel off the device is opened mono and receives only that channel.
    EXPECT_EQ(device_.Format().channels, c.heard < 0 ? 2 : 1);
    std::vector<std::int16_t> expected;
    for (std::size_t f = 5000; f < 9000; ++f) {
      if (c.heard != 1) expected.push_back(samples[2 * f]);
      if (c.heard != 0) expected.push_back(samples[2 * f + 1]);
    }
    const std::vector<std::uint8_t>& played = device_.Played();
    // Only the bytes written during this play, two per sample, are compared.
    ASSERT_EQ(played.size() - before, expected.size() * 2);
    EXPECT_EQ(std::memcmp(played.data() + before, expected.data(), expected.size() * 2), 0);
  }

  // With Loop the block plays again and again until Space.
  SoundfileWindow* w = window.get();
  bool stopped = false;
  device_.OnTransfer([w, &stopped](FakeDevice& d) {
    // Stop is pressed once the device has heard three full passes of 4000 frames plus 1000 more.
    if (!stopped && d.Clock() >= 3 * 4000 + 1000) {
      stopped = true;
      w->PressPlayKey(PlayKey::Stop);
    }
  });
  const std::size_t before = device_.Played().size();
  ASSERT_TRUE(window->Play(PlayCommand::Block, true));
  ASSERT_TRUE(finished.wait(5000));
  // Stereo 16-bit frames are 4 bytes each.
  const std::size_t frames = (device_.Played().size() - before) / 4;
  EXPECT_GE(frames, 3U * 4000U);
  EXPECT_LT(frames, 5U * 4000U);
  // The fourth pass starts with the block's first frame again.
  std::int16_t first[2];
  // The fourth pass begins after 3 * 4000 frames, which is 48000 bytes past where this play
  // started.
  std::memcpy(first, device_.Played().data() + before + 3 * 4000 * 4, 4);
  EXPECT_EQ(first[0], samples[2 * 5000]);
  EXPECT_EQ(first[1], samples[2 * 5000 + 1]);
  EXPECT_EQ(window->Cursor(), 0) << "Space: the cursor goes back";
}

}  // namespace
}  // namespace velt::desk
