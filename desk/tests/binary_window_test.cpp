/*
 * Tests BinaryWindow and FindBitsWindow against real detection files in scratch folders. Each test
 * builds a file through the file layer with MakeDetectionFile and opens a window over it with a
 * ScriptedUserInterface that records errors and information. The test then checks the result,
 * either by reading the file's bytes back or by sampling the window's painted image. Drawing is
 * checked column by column and edits byte by byte against an expectation computed in the test.
 * Undo is checked against the bytes from before the edit, and searches against what the velt
 * command line reports for the same settings.
 */
#include "desk/binary_window.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "core/detection_file.h"
#include "core/edit_file.h"
#include "core/texts.h"
#include "desk/find_bits_window.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/scripted_user_interface.h"

namespace velt::desk {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

// A run of count frames from start whose bytes get value ORed in.
struct Mark {
  std::int64_t start;
  std::int64_t count;
  std::uint8_t value;
};

// A detection file of `length` frames with the marks ORed in (made through the file layer).
void MakeDetectionFile(const std::string& path, std::int64_t length, const std::vector<Mark>& marks) {
  // The file starts with every frame zero. Each mark is then read, ORed and written back, so
  // overlapping marks combine, as when frames 2100..2102 get 0xFF on top of an earlier run.
  ASSERT_TRUE(MakeZeroDetectionFile(path, length, -1));
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  for (const Mark& m : marks) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m.count));
    ASSERT_EQ(file.Seek(m.start, SeekOrigin::Begin), m.start);
    ASSERT_EQ(file.Read(bytes.data(), m.count), m.count);
    for (std::uint8_t& b : bytes)
      b = static_cast<std::uint8_t>(b | m.value);
    ASSERT_EQ(file.Seek(m.start, SeekOrigin::Begin), m.start);
    ASSERT_EQ(file.Write(bytes.data(), m.count), m.count);
  }
  ASSERT_TRUE(file.Close());
}

// The whole file, one byte per frame.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  DetectionFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()));
  EXPECT_EQ(file.Read(bytes.data(), file.GetLength()), file.GetLength());
  return bytes;
}

// With VELT_DESK_SHOTS set, the window's picture is kept there for a person to look at.
void KeepShot(QWidget& widget, const std::string& name) {
  if (const char* folder = std::getenv("VELT_DESK_SHOTS"))
    widget.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Shown at a fixed size, so the trace is at least as wide as the drawing cases need for their
// columns up to 799.
void Show(BinaryWindow& window) {
  window.resize(900, 420);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

// Whether column x of the traces is painted in the bit's colour, in its lane.
bool Marked(const QImage& image, const BinaryWindow& window, int bit, int x) {
  // Samples five pixels above the lane's bottom edge, one point per column, and compares its
  // colour with the bit's.
  const QRect lane = window.LaneRect(bit);
  const QPoint at(window.TraceRect().left() + x, lane.bottom() - 5);
  return image.pixelColor(at) == BitColor(bit);
}

// One view setting and the columns that each bit's marks must fill at it.
struct ViewCase {
  const char* name;
  std::int64_t length;
  std::vector<Mark> marks;
  std::int64_t first;
  double framesPerPixel;
  // bit, first and last column that must be marked; the columns either side must not be.
  std::vector<std::tuple<int, int, int>> expected;
};

TEST(BinaryWindow, DrawsEachBitInItsLaneAtTheColumnsOfItsFrames) {
  // The expectations pair these marks with lanes: kAlarmLeft with 1, kAlarmRight with 3,
  // kManualLeft with 2 and kSpeechRight with 7.
  const std::vector<Mark> marks = {{1000, 10, bits::kAlarmLeft},
                                   {1000, 5, bits::kAlarmRight},
                                   {3000, 1000, bits::kManualLeft},
                                   {5000, 1, bits::kSpeechRight}};
  // Columns follow (frame − first) / framesPerPixel. At 10 frames per column, frame 1000 is column
  // 100 and frames 3000..3999 fill 300..399. At 0.5 from 990, frames 1000..1009 fill 20..39. At
  // 37500, frame 12,000,000 is column 320 and 29,999,000 falls in column 799.
  const std::vector<ViewCase> cases = {
      {"ten frames per column",
       100000,
       marks,
       0,
       10.0,
       {{1, 100, 100}, {3, 100, 100}, {2, 300, 399}, {7, 500, 500}}},
      // Zoomed in: each frame is two columns wide.
      {"two columns per frame", 100000, marks, 990, 0.5, {{1, 20, 39}, {3, 20, 29}}},
      // An hour at 44.1 kHz, seen whole, is drawn from its summary, not read whole at every paint.
      {"a long file seen whole",
       158'760'000,
       {{12'000'000, 100, bits::kAlarmLeft}, {29'999'000, 1, bits::kSpeechLeft}},
       0,
       37500.0,
       {{1, 320, 320}, {6, 799, 799}}},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.File("take.det");
    MakeDetectionFile(path, c.length, c.marks);
    ScriptedUserInterface ui;
    BinaryWindow window(path, ui);
    Show(window);
    ASSERT_GE(window.TraceRect().width(), 800);
    window.ShowView(c.first, c.framesPerPixel);
    const QImage image = window.grab().toImage();
    KeepShot(window, std::string("binary-") + c.name);
    for (const auto& [bit, from, to] : c.expected) {
      SCOPED_TRACE(::testing::Message() << "bit " << bit);
      // FrameAt and ColumnOf must agree on the first marked column.
      EXPECT_EQ(window.ColumnOf(window.FrameAt(from)), from);
      for (int x = from; x <= to; ++x)
        EXPECT_TRUE(Marked(image, window, bit, x)) << "column " << x;
      EXPECT_FALSE(Marked(image, window, bit, from - 1));
      EXPECT_FALSE(Marked(image, window, bit, to + 1));
      // No other lane shows this bit's marks.
      for (int other = 0; other < 8; ++other) {
        if (other == bit) continue;
        EXPECT_NE(image.pixelColor(window.TraceRect().left() + from, window.LaneRect(other).bottom() - 5),
                  BitColor(bit));
      }
    }
    EXPECT_TRUE(ui.errors.empty());
  }
}

TEST(BinaryWindow, HiddenBitsHaveNoLane) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 10000, {{100, 10, bits::kAlarmLeft | bits::kAlarmRight}});
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  Show(window);
  // Only kAlarmRight stays visible, so kAlarmLeft's lane is empty and kAlarmRight's takes the
  // whole trace height; at one frame per column the run 100..109 covers column 105.
  window.SetVisibleBits(bits::kAlarmRight);
  window.ShowView(0, 1.0);
  EXPECT_TRUE(window.LaneRect(1).isEmpty());
  EXPECT_EQ(window.LaneRect(3).height(), window.TraceRect().height());
  const QImage image = window.grab().toImage();
  EXPECT_TRUE(Marked(image, window, 3, 105));
}

TEST(BinaryWindow, TheVisibleBitsDialogChoosesTheLanes) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 1000, {});
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  Show(window);
  QSignalSpy changed(&window, &BinaryWindow::activeBitsChanged);
  // The dialog is modal: it is answered once it shows, bit 0 and bit 5 unticked.
  QTimer::singleShot(0, [] {
    QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Visible bits");
    const QList<QCheckBox*> boxes = dialog->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 8);
    boxes[0]->setChecked(false);
    boxes[5]->setChecked(false);
    KeepShot(*dialog, "visible-bits");
    dialog->accept();
  });
  window.ChooseVisibleBits();
  // Unticking boxes 0 and 5 of the eight leaves 0xFF − 0x01 − 0x20 = 0xDE, and the change is
  // signalled once.
  EXPECT_EQ(window.VisibleBits(), 0xDE);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(window.LaneRect(0).isEmpty());
  EXPECT_FALSE(window.LaneRect(1).isEmpty());
}

TEST(BinaryWindow, AGroupReopensItWhereItWasLeft) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 1'000'000, {});
  ScriptedUserInterface ui;
  DeskWindowState state;
  {
    BinaryWindow window(path, ui);
    Show(window);
    window.ShowView(250'000, 16.0);
    window.MoveCursorTo(252'000);
    window.ShowBlock(251'000, 253'500);
    // The state is taken before the window is destroyed at the end of this block, so the reopened
    // window gets everything from the saved group file alone.
    state = window.State();
  }
  ASSERT_TRUE(SaveWindowGroup(dir.File("g.vgr"), Settings{}, {state}, ui));
  const auto windows = LoadWindowGroup(dir.File("g.vgr"), ui);
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  BinaryWindow again(windows->front().path, ui);
  // The state is restored before the window is shown, and the view, cursor and block must come
  // back exactly as saved.
  again.RestoreState(windows->front());
  Show(again);
  EXPECT_EQ(again.FirstFrame(), 250'000);
  EXPECT_EQ(again.FramesPerPixel(), 16.0);
  EXPECT_EQ(again.Cursor(), 252'000);
  EXPECT_EQ(again.BlockStart(), 251'000);
  EXPECT_EQ(again.BlockEnd(), 253'500);
  EXPECT_TRUE(ui.errors.empty());
}

// One block edit: the operation, the visible and switched-on bits, and the block.
struct EditCase {
  const char* name;
  BitOperation operation;
  std::uint8_t visible;
  std::uint8_t switchedOn;
  std::int64_t start, end;  // the block, end exclusive
};

TEST(BinaryWindow, BlockEditsChangeExactlyTheBlockAndUndoBringsEveryByteBack) {
  const std::vector<EditCase> cases = {
      {"set over runs that cross both edges", BitOperation::Set, bits::kAll, bits::kManualLeft, 1995, 2105},
      {"clear two bits", BitOperation::Clear, bits::kAll, bits::kAlarmLeft | bits::kAlarmRight, 1990, 2500},
      {"toggle", BitOperation::Toggle, bits::kAll, bits::kManualRight | bits::kAlarmLeft, 2050, 2052},
      // A switched-on bit that is not visible is not edited.
      {"hidden bits stay", BitOperation::Set, 0x0F, bits::kManualLeft | bits::kSpeechLeft, 0, 5000},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.File("take.det");
    MakeDetectionFile(path, 20000,
                      {{1990, 20, bits::kAlarmLeft},
                       {2000, 300, bits::kAlarmRight},
                       {2100, 3, 0xFF},
                       {2051, 1, bits::kManualRight}});
    const std::vector<std::uint8_t> before = Bytes(path);
    ScriptedUserInterface ui;
    BinaryWindow window(path, ui);
    Show(window);
    QSignalSpy changed(&window, &BinaryWindow::bitsChanged);
    window.SetVisibleBits(c.visible);
    window.SetSwitchedOnBits(c.switchedOn);
    window.ShowBlock(c.start, c.end);
    const bool done = c.operation == BitOperation::Set     ? window.SetBitsInBlock()
                      : c.operation == BitOperation::Clear ? window.ClearBitsInBlock()
                                                           : window.ToggleBitsInBlock();
    ASSERT_TRUE(done);
    EXPECT_EQ(changed.count(), 1);
    // Only bits that are both visible and switched on are edited; with visible 0x0F, kSpeechLeft
    // (lane 6 in the drawing cases) stays while kManualLeft is set.
    const std::uint8_t mask = c.visible & c.switchedOn;
    const std::vector<std::uint8_t> after = Bytes(path);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      std::uint8_t expected = before[i];
      if (static_cast<std::int64_t>(i) >= c.start && static_cast<std::int64_t>(i) < c.end) {
        expected = c.operation == BitOperation::Set     ? (expected | mask)
                   : c.operation == BitOperation::Clear ? (expected & ~mask)
                                                        : (expected ^ mask);
      }
      ASSERT_EQ(after[i], expected) << "frame " << i;
    }
    // The modified range is inclusive: block 1995..2105 reports 1995 to 2104.
    EXPECT_EQ(window.Modified().lowest, c.start);
    EXPECT_EQ(window.Modified().highest, c.end - 1);

    ASSERT_TRUE(window.UndoLastEdit());
    EXPECT_EQ(Bytes(path), before);
    // After undo the file must still open as a detection file.
    EXPECT_TRUE(DetectionFile().Open(path, kOpenRead));
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    // Only one edit is kept: a second undo has nothing left to take back.
    EXPECT_FALSE(window.UndoLastEdit());
    EXPECT_EQ(Bytes(path), before);
  }
}

// Each refusal gives one message through the interface, and no byte changes.
TEST(BinaryWindow, BlockCommandsWithoutActiveBitsOrBlockChangeNothing) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 5000, {{100, 10, bits::kAlarmLeft}});
  const std::vector<std::uint8_t> before = Bytes(path);
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  window.ShowBlock(0, 1000);
  EXPECT_FALSE(window.SetBitsInBlock());
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors.back(), text::kSelectActiveBits);
  window.SetSwitchedOnBits(bits::kManualLeft);
  // -1, -1 leaves no block.
  window.ShowBlock(-1, -1);
  EXPECT_FALSE(window.ToggleBitsInBlock());
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_EQ(ui.errors.back(), text::kNoBlockSelected);
  EXPECT_EQ(Bytes(path), before);
}

TEST(BinaryWindow, CutCopyAndPasteChangeTheFileAsTheBufferSaysAndUndoBringsItBack) {
  ScratchDir dir;
  const std::vector<Mark> marks = {{100, 50, bits::kAlarmLeft},
                                   {400, 20, 0x0A},
                                   {430, 5, 0xFF},
                                   {1000, 300, bits::kManualRight},
                                   {2990, 10, bits::kSpeechLeft}};
  // The buffer is a sound file and a detection file; only the detection file is compared here.
  PasteBuffer buffer(dir.File("paste.wav"), dir.File("paste.det"));
  std::vector<std::uint8_t> pasted;
  {
    MakeDetectionFile(dir.File("source.det"), 3000, marks);
    ScriptedUserInterface ui;
    BinaryWindow source(dir.File("source.det"), ui);
    // Frames 400..449 are copied, 50 bytes, which the source's own bytes must match.
    source.ShowBlock(400, 450);
    ASSERT_TRUE(source.CopyBlock(buffer));
    pasted = Bytes(dir.File("paste.det"));
    const std::vector<std::uint8_t> all = Bytes(dir.File("source.det"));
    ASSERT_EQ(pasted, std::vector<std::uint8_t>(all.begin() + 400, all.begin() + 450));
  }

  enum class Edit { Cut, Insert, Over, Fill };
  struct Case {
    const char* name;
    Edit edit;
    std::int64_t cursor;
    std::int64_t start, end;  // the block
  };
  // The cases share one buffer and run in order. The cut replaces the buffer with frames 90..159,
  // 70 bytes, and every paste after it uses those.
  const std::vector<Case> cases = {
      {"cut", Edit::Cut, 0, 90, 160},
      {"paste insert", Edit::Insert, 1000, -1, -1},
      {"paste over past the end", Edit::Over, 2980, -1, -1},
      {"paste fill", Edit::Fill, 0, 1200, 1330},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".det");
    MakeDetectionFile(path, 3000, marks);
    const std::vector<std::uint8_t> before = Bytes(path);
    ScriptedUserInterface ui;
    BinaryWindow window(path, ui);
    Show(window);
    window.MoveCursorTo(c.cursor);
    window.ShowBlock(c.start, c.end);
    // What the buffer holds now: a cut replaces it.
    pasted = Bytes(dir.File("paste.det"));
    std::vector<std::uint8_t> expected = before;
    const auto at = [&](std::int64_t i) { return expected.begin() + static_cast<std::ptrdiff_t>(i); };
    bool done = false;
    switch (c.edit) {
      case Edit::Cut:
        done = window.CutBlock(buffer);
        // The cut removes 70 frames, leaving 2930.
        expected.erase(at(c.start), at(c.end));
        break;
      case Edit::Insert:
        done = window.PasteInsert(buffer);
        expected.insert(at(c.cursor), pasted.begin(), pasted.end());
        break;
      case Edit::Over:
        done = window.PasteOver(buffer);
        // Pasting 70 frames over at 2980 runs 50 past the old end, so the file grows to 3050.
        expected.resize(static_cast<std::size_t>(c.cursor) + pasted.size());
        std::copy(pasted.begin(), pasted.end(), at(c.cursor));
        break;
      case Edit::Fill:
        // For block 1200..1330 that is 129 frames, 1200 to 1328: the 70 buffer frames once, then
        // the first 59 of them again.
        done = window.PasteFill(buffer);
        // From the block's first frame, as many frames as lie between its first and last, the buffer
        // over and over.
        for (std::int64_t i = 0; i < c.end - 1 - c.start; ++i)
          expected[static_cast<std::size_t>(c.start + i)] =
              pasted[static_cast<std::size_t>(i) % pasted.size()];
        break;
    }
    ASSERT_TRUE(done) << (ui.errors.empty() ? "" : ui.errors.back());
    EXPECT_EQ(Bytes(path), expected);
    EXPECT_EQ(window.Length(), static_cast<std::int64_t>(expected.size()));
    // After a cut the buffer holds exactly the cut frames, the cursor sits where the block began,
    // and no block remains.
    if (c.edit == Edit::Cut) {
      EXPECT_EQ(Bytes(dir.File("paste.det")),
                std::vector<std::uint8_t>(before.begin() + c.start, before.begin() + c.end));
      EXPECT_EQ(window.Cursor(), c.start);
      EXPECT_EQ(window.BlockStart(), -1);
    }
    // Pasting over leaves the pasted frames selected as the block.
    if (c.edit == Edit::Over) {
      EXPECT_EQ(window.BlockStart(), c.cursor);
      EXPECT_EQ(window.BlockEnd(), c.cursor + static_cast<std::int64_t>(pasted.size()));
    }
    ASSERT_TRUE(window.UndoLastEdit());
    EXPECT_EQ(Bytes(path), before);
    // Undo brings back the original 3000 frames, whether the edit grew or shrank the file.
    EXPECT_EQ(window.Length(), 3000);
    EXPECT_TRUE(ui.errors.empty());
  }
}

TEST(BinaryWindow, UndoLeavesAFileThatWasChangedSinceAlone) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 5000, {{100, 10, bits::kAlarmLeft}});
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  window.SetSwitchedOnBits(bits::kManualLeft);
  window.ShowBlock(90, 130);
  ASSERT_TRUE(window.SetBitsInBlock());
  // Someone else (the command line, a tool run) changes the file afterwards.
  {
    DetectionFile file;
    ASSERT_TRUE(file.Open(path, kOpenReadWrite));
    const std::uint8_t mark = bits::kSpeechLeft;
    ASSERT_EQ(file.Seek(4000, SeekOrigin::Begin), 4000);
    ASSERT_EQ(file.Write(&mark, 1), 1);
  }
  const std::vector<std::uint8_t> changed = Bytes(path);
  // The undo is refused with one error, because frame 4000 changed after the edit, and the outside
  // change stays.
  EXPECT_FALSE(window.UndoLastEdit());
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("has changed since"), std::string::npos) << ui.errors[0];
  EXPECT_EQ(Bytes(path), changed);
}

TEST(BinaryWindow, AFileThatCannotBeOpenedLeavesTheWindowEmptyAndRefusesEdits) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  BinaryWindow window(dir.File("missing.det"), ui);
  Show(window);
  EXPECT_FALSE(window.IsOpen());
  // The file layer's own error is the only one expected.
  ASSERT_EQ(ui.errors.size(), 1u) << "the file layer says why";
  window.SetSwitchedOnBits(bits::kManualLeft);
  window.ShowBlock(0, 10);
  EXPECT_FALSE(window.SetBitsInBlock());
  EXPECT_FALSE(window.UndoLastEdit());
  // The failed open does not create the file.
  EXPECT_FALSE(testing::FileExists(dir.File("missing.det")));
}

// Sends a mouse event at column x, halfway down the widget; the button that changes is always the
// left one, and buttons gives those held after the event.
void Mouse(QWidget* widget, QEvent::Type type, int x, Qt::MouseButtons buttons) {
  const QPointF at(x, widget->height() / 2);
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST(BinaryWindow, EditingModesSetAndClearTheFramesPassedOverAsOneEdit) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 20000, {{550, 100, bits::kAlarmLeft}});
  const std::vector<std::uint8_t> before = Bytes(path);
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  Show(window);
  // Ten frames per column from frame 0, so column x is frame 10·x.
  window.ShowView(0, 10.0);
  const QString plain = QString::fromStdString(path + " (Binary)");
  EXPECT_EQ(window.windowTitle(), plain);

  // Without an active bit the mode does not change.
  QTest::keyClick(window.TraceWidget(), Qt::Key_F6);
  EXPECT_EQ(window.EditMode(), BinaryWindow::Mode::Normal);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], text::kSelectActiveBits);

  window.SetSwitchedOnBits(bits::kManualLeft | bits::kAlarmLeft);
  QTest::keyClick(window.TraceWidget(), Qt::Key_F6);
  EXPECT_EQ(window.windowTitle(), plain + " - Set bits mode");
  // A drag from column 50 to 60 (frames 500 to 600) and back to 55.
  Mouse(window.TraceWidget(), QEvent::MouseButtonPress, 50, Qt::LeftButton);
  Mouse(window.TraceWidget(), QEvent::MouseMove, 60, Qt::LeftButton);
  Mouse(window.TraceWidget(), QEvent::MouseMove, 55, Qt::LeftButton);
  EXPECT_EQ(Bytes(path), before) << "the file changes when the drag ends";
  // The edit covers every frame passed over, 500 to 600 inclusive, though the drag ended back at
  // 55; the cursor follows to column 55, frame 550.
  Mouse(window.TraceWidget(), QEvent::MouseButtonRelease, 55, Qt::NoButton);
  std::vector<std::uint8_t> expected = before;
  for (std::int64_t i = 500; i <= 600; ++i)
    expected[static_cast<std::size_t>(i)] |= bits::kManualLeft | bits::kAlarmLeft;
  EXPECT_EQ(Bytes(path), expected);
  EXPECT_EQ(window.Cursor(), 550);

  // Keys in the Clear bits mode: from the cursor three steps of one column (10 frames) to the right.
  QTest::keyClick(window.TraceWidget(), Qt::Key_F7);
  EXPECT_EQ(window.windowTitle(), plain + " - Clear bits mode");
  for (int i = 0; i < 3; ++i)
    QTest::keyClick(window.TraceWidget(), Qt::Key_Right);
  // Each Right key moves one column, 10 frames: 550 + 30 = 580.
  EXPECT_EQ(window.Cursor(), 580);
  QTest::keyClick(window.TraceWidget(), Qt::Key_F8);  // leaving the mode ends the edit
  EXPECT_EQ(window.windowTitle(), plain);
  // The clearing covers 550 to 580, both ends included.
  for (std::int64_t i = 550; i <= 580; ++i)
    expected[static_cast<std::size_t>(i)] &=
        static_cast<std::uint8_t>(~(bits::kManualLeft | bits::kAlarmLeft));
  EXPECT_EQ(Bytes(path), expected);

  // "Select the modified area": every frame changed, widened by ten columns' worth on each side.
  QSignalSpy block(&window, &BinaryWindow::blockChanged);
  window.SelectModifiedArea();
  // The changed frames span 500 to 600 over both edits. Ten columns of 10 frames add 100 on either
  // side, and the end is exclusive, hence 701.
  EXPECT_EQ(window.BlockStart(), 500 - 100);
  EXPECT_EQ(window.BlockEnd(), 600 + 100 + 1);
  EXPECT_EQ(block.count(), 1);

  // Undo takes back the last edit, the keys' one, whole.
  ASSERT_TRUE(window.UndoLastEdit());
  std::vector<std::uint8_t> afterDrag = before;
  for (std::int64_t i = 500; i <= 600; ++i)
    afterDrag[static_cast<std::size_t>(i)] |= bits::kManualLeft | bits::kAlarmLeft;
  EXPECT_EQ(Bytes(path), afterDrag);
  // The only error is still the one from the first F6.
  EXPECT_EQ(ui.errors.size(), 1u);
}

TEST(BinaryWindow, ItsOwnScrollingAndZoomTellTheOtherWindows) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 1'000'000, {});
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  Show(window);
  QSignalSpy view(&window, &BinaryWindow::viewChanged);
  // ShowView is how a window follows another, so it sends no viewChanged.
  window.ShowView(1000, 4.0);
  EXPECT_EQ(view.count(), 0) << "following another window is not news";
  window.MoveCursorTo(2000);
  // Plus halves the frames per column from 4.0 to 2.0 and reports it as viewChanged's second
  // value.
  QTest::keyClick(window.TraceWidget(), Qt::Key_Plus);
  ASSERT_EQ(view.count(), 1);
  EXPECT_EQ(view.last()[1].toDouble(), 2.0);
  // The cursor's frame stays in its column.
  EXPECT_EQ(window.ColumnOf(2000), (2000 - 1000) / 4);
}

// One search: the start, the run length, the direction, the bits and the zoom.
struct FindCase {
  const char* name;
  std::int64_t cursor;
  int count;
  bool backward;
  std::uint8_t visible;
  std::uint8_t switchedOn;  // 0: no active bits, so any visible bit matches
  double framesPerPixel;
};

// The command line's answer: the position found, or the message it gave.
struct CommandAnswer {
  std::int64_t position = -1;
  std::string message;
};

// Runs the velt executable with the same search as JSON and pulls the position or the message out
// of its output with regular expressions.
CommandAnswer FindWithVelt(const ScratchDir& dir, const std::string& det, const FindCase& c) {
  // The resolution is the zoom rounded to whole frames, at least 1: 0.5 frames per column becomes
  // 1, 10.0 stays 10.
  std::string arguments = fmt::format(
      "bits find --json {} --from {} --count {} --resolution {}", testing::Quoted(det), c.cursor, c.count,
      std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(c.framesPerPixel))));
  if (c.backward) arguments += " --backward";
  // Lists, comma-separated and lowest first, the bit numbers whose Mask lies in the set.
  const auto list = [](std::uint8_t mask) {
    std::string out;
    for (int bit = 0; bit < 8; ++bit)
      if (mask & bits::Mask(bit)) out += (out.empty() ? "" : ",") + std::to_string(bit);
    return out;
  };
  // --visible is left out when all bits are visible, and --bits is sent only for switched-on bits
  // that are also visible.
  if (c.visible != bits::kAll) arguments += " --visible " + list(c.visible);
  if (c.switchedOn & c.visible) arguments += " --bits " + list(c.switchedOn & c.visible);
  // Its own settings folder, so that no setup of the machine's user says "ignore bit settings".
  const testing::ProgramOutcome outcome = testing::RunProgram(
      VELT_EXECUTABLE, arguments, {dir.path(), "XDG_CONFIG_HOME=" + testing::Quoted(dir.path())});
  CommandAnswer answer;
  std::smatch m;
  if (std::regex_search(outcome.out, m, std::regex("\"position\":(\\d+)")))
    answer.position = std::stoll(m[1]);
  if (std::regex_search(outcome.out, m, std::regex("\"message\":\"([^\"]*)\""))) answer.message = m[1];
  // Each run must give a position or a message.
  EXPECT_TRUE(answer.position >= 0 || !answer.message.empty()) << outcome.out;
  return answer;
}

TEST(FindBitsWindow, FindsWhatTheCommandLineFinds) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 50000,
                    {{100, 20, bits::kAlarmLeft},
                     {300, 4, bits::kManualLeft},
                     {500, 10, bits::kAlarmLeft | bits::kAlarmRight},
                     {800, 100, bits::kAlarmRight},
                     {2000, 5, bits::kSpeechLeft},
                     {40000, 10000, bits::kManualRight}});
  const std::vector<FindCase> cases = {
      {"from inside a run", 110, 5, false, bits::kAll, 0, 1.0},
      {"every switched-on bit", 0, 5, false, bits::kAll, bits::kAlarmLeft | bits::kAlarmRight, 1.0},
      {"backward", 1000, 3, true, bits::kAll, 0, 1.0},
      {"backward into a run the cursor sits in", 850, 10, true, bits::kAll, 0, 1.0},
      {"none long enough", 0, 32767, false, bits::kAll, 0, 1.0},
      {"at the end", 49999, 1, false, bits::kAll, 0, 1.0},
      {"at the beginning", 0, 1, true, bits::kAll, 0, 1.0},
      {"only the visible bits", 0, 5, false, bits::kSpeechLeft, 0, 1.0},
      {"a step of one column", 95, 5, false, bits::kAll, 0, 10.0},
      {"far, past the progress threshold", 2100, 50, false, bits::kAll, bits::kManualRight, 1.0},
  };
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  Show(window);
  // One finder serves all cases; only the window's bits, view, cursor and the count change between
  // them.
  FindBitsWindow* finder = FindBitsWindow::Open(&window, ui, false);
  ASSERT_NE(finder, nullptr);
  KeepShot(*finder, "find-bits");
  QSignalSpy found(finder, &FindBitsWindow::found);
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandAnswer expected = FindWithVelt(dir, path, c);
    window.SetVisibleBits(c.visible);
    window.SetSwitchedOnBits(c.switchedOn);
    window.ShowView(0, c.framesPerPixel);
    window.MoveCursorTo(c.cursor);
    finder->SetCount(c.count);
    // Counts the notices so far, so the not-found branch can check that exactly one more was
    // given.
    const std::size_t notices = ui.information.size() + ui.errors.size();
    found.clear();
    const bool hit = c.backward ? finder->FindBackward() : finder->FindForward();
    if (expected.position >= 0) {
      ASSERT_TRUE(hit);
      EXPECT_EQ(window.Cursor(), expected.position);
      ASSERT_EQ(found.count(), 1);
      EXPECT_EQ(found[0][0].toLongLong(), expected.position);
      EXPECT_EQ(found[0][1].toLongLong(), expected.position + c.count);
      // The stretch found comes to the middle of the view, as far as the file's start allows.
      const int middle = window.TraceRect().width() / 2;
      // When the hit lies less than half a trace from the start, first is negative; the view then
      // stays at frame 0 and the column check is skipped.
      const std::int64_t first = expected.position - static_cast<std::int64_t>(middle * c.framesPerPixel);
      EXPECT_EQ(window.FirstFrame(), std::max<std::int64_t>(first, 0));
      if (first >= 0) {
        EXPECT_NEAR(window.ColumnOf(expected.position), middle, 1);
      }
    } else {
      EXPECT_FALSE(hit);
      EXPECT_EQ(found.count(), 0);
      ASSERT_EQ(ui.information.size() + ui.errors.size(), notices + 1);
      // The window's message must match the command line's word for word.
      EXPECT_EQ(ui.information.back(), expected.message);
    }
  }
  // The finder is deleted here, by the test itself.
  delete finder;
}

TEST(FindBitsWindow, OnlyOneMayBeOpenAndItsCountIsKept) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  MakeDetectionFile(path, 1000, {});
  ScriptedUserInterface ui;
  BinaryWindow window(path, ui);
  FindBitsWindow* first = FindBitsWindow::Open(&window, ui, true);
  ASSERT_NE(first, nullptr);
  // A second Open while one finder exists returns nullptr and reports this exact error.
  EXPECT_EQ(FindBitsWindow::Open(&window, ui, true), nullptr);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "The 'Find Bits' window is already open.");
  first->SetCount(17);
  delete first;
  FindBitsWindow* second = FindBitsWindow::Open(&window, ui, true);
  ASSERT_NE(second, nullptr);
  // The count set in the first finder survives its deletion and is given to the next one.
  EXPECT_EQ(second->Count(), 17);
  delete second;
}

}  // namespace
}  // namespace velt::desk
