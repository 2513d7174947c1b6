// The binary window: the eight bit traces of a detection file, one lane per visible bit, aligned frame
// for frame with the soundfile window that shows the same recording, and the bit editing on them
// (Set/Clear/Toggle bits in the block, the Set bits and Clear bits modes) with "Undo last edit".
//
// Positions are sample frames (one detection byte each). Column x of the traces shows the frames
// [ceil(first + x * fpp), ceil(first + (x + 1) * fpp)) when a column holds a frame or more, and the
// frame under it when zoomed in further; a column is marked in a lane when any of its frames has the
// lane's bit. The file is never read whole: a view of up to four million frames is read directly in
// pieces of 64 KiB, a wider one from a summary of 4096 frames per byte made once on the first such view
// (one pass over the file) and renewed where edits change it.
//
// Edits go through the same engines as the command line (core/detection_bits.h) and keep their undo
// copy through core/edit_file.h; a drag or a run of cursor keys in an editing mode is one edit. Not
// thread-safe: Qt's user-interface thread only.
#pragma once

#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/detection_bits.h"
#include "core/edit_file.h"
#include "desk/window_group.h"

class QLabel;
class QScrollBar;
class QToolButton;

namespace velt {
class DetectionFile;
class UserInterface;
}  // namespace velt

namespace velt::desk {

// The colour of bit 0..7's marks, here and over the waveform.
QColor BitColor(int bit);

// The column a frame falls in for a view (may lie outside the window), and the frame under column x.
int ColumnOfFrame(std::int64_t frame, std::int64_t firstFrame, double framesPerPixel);
std::int64_t FrameAtColumn(int x, std::int64_t firstFrame, double framesPerPixel);

// The OR of the detection bytes of every column of a view, read in blocks.
class DetectionColumns {
 public:
  static constexpr std::int64_t kChunk = 4096;
  static constexpr std::int64_t kDirectFrames = std::int64_t{1} << 22;

  // Fills out (width bytes); false when the file could not be read (reported by the file layer).
  bool Compute(DetectionFile& file, std::int64_t firstFrame, double framesPerPixel, int width,
               std::vector<std::uint8_t>& out);
  // Frames first..last (inclusive) changed: their summary is read again when next needed.
  void Invalidate(std::int64_t first, std::int64_t last);
  // The file changed as a whole (reloaded, length changed).
  void Forget();

 private:
  bool Build(DetectionFile& file);
  bool Renew(DetectionFile& file);
  bool Direct(DetectionFile& file, std::int64_t from, std::int64_t to, std::int64_t firstFrame,
              double framesPerPixel, std::vector<std::uint8_t>& out);

  std::vector<std::uint8_t> chunks_;
  bool built_ = false;
  std::int64_t dirtyFirst_ = -1;  // chunks to read again, inclusive; -1: none
  std::int64_t dirtyLast_ = -1;
  std::vector<std::uint8_t> piece_;
};

class BinaryWindow : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { Normal, SetBits, ClearBits };

  BinaryWindow(std::string detectionPath, UserInterface& ui, QWidget* parent = nullptr);
  ~BinaryWindow() override;

  const std::string& Path() const { return path_; }
  // False when the file could not be opened (the file layer said why); the window then stays empty.
  bool IsOpen() const;
  // False when the file could only be opened for reading: edits are refused.
  bool IsWritable() const { return writable_; }
  std::int64_t Length() const { return length_; }

  std::int64_t FirstFrame() const { return first_; }
  double FramesPerPixel() const { return fpp_; }
  // The step of the cursor keys and of Find bits: one column's worth of frames, at least 1.
  std::int64_t Resolution() const;
  std::int64_t Cursor() const { return cursor_; }
  // The block, end exclusive; -1, -1 when there is none.
  std::int64_t BlockStart() const { return blockStart_; }
  std::int64_t BlockEnd() const { return blockEnd_; }

  // "Visible bits": the lanes shown. Switched on: the lanes whose bits are edited (the buttons above
  // the lanes). The active mask is both together.
  std::uint8_t VisibleBits() const { return visible_; }
  void SetVisibleBits(std::uint8_t bits);
  std::uint8_t SwitchedOnBits() const { return switchedOn_; }
  void SetSwitchedOnBits(std::uint8_t bits);
  std::uint8_t ActiveMask() const { return velt::ActiveMask(visible_, switchedOn_); }

  Mode EditMode() const { return mode_; }
  const ModifiedArea& Modified() const { return modified_; }
  // The frames an edit may save for undo (the setup's undo buffer size).
  void SetUndoBufferSize(std::int64_t frames) { undoBufferSize_ = frames; }
  // The setup's "Use CTRL to select blocks": a drag without Ctrl then only moves the cursor.
  void SetCtrlSelectsBlocks(bool on) { ctrlSelectsBlocks_ = on; }

  // Where the lanes are drawn, in this widget's coordinates, and the lane of a bit (empty when the bit
  // is not visible). Column 0 of the traces is TraceRect().left().
  QRect TraceRect() const;
  QRect LaneRect(int bit) const;
  // The widget the lanes are drawn in (mouse and keys go there).
  QWidget* TraceWidget() const { return area_; }
  // The column of a frame relative to TraceRect().left(), and the frame under such a column.
  int ColumnOf(std::int64_t frame) const { return ColumnOfFrame(frame, first_, fpp_); }
  std::int64_t FrameAt(int x) const { return FrameAtColumn(x, first_, fpp_); }
  // The window edit commands on the detection file, through the program's detection paste buffer;
  // each is one edit that UndoLastEdit takes back. Copy and Cut need the block (Cut leaves the cursor
  // where the block began), Paste insert and Paste over work at the cursor (Paste over then selects
  // what it wrote), Paste fill repeats the buffer over the block. False when nothing was changed.
  bool CopyBlock(PasteBuffer& buffer);
  bool CutBlock(PasteBuffer& buffer);
  bool PasteInsert(PasteBuffer& buffer);
  bool PasteOver(PasteBuffer& buffer);
  bool PasteFill(PasteBuffer& buffer);

  // The window as a group keeps it, and back (geometry in the parent's coordinates).
  DeskWindowState State() const;
  void RestoreState(const DeskWindowState& state);
  // The bytes of the columns as drawn now (including an edit under way); for tests and the soundfile
  // window's overlay.
  std::vector<std::uint8_t> Columns();

 public slots:
  // Follow another window; emits nothing.
  void ShowView(qint64 firstFrame, double framesPerPixel);
  void ShowBlock(qint64 start, qint64 end);
  void MoveCursorTo(qint64 frame);
  // The Find bits result: the cursor on its first frame, which comes to the middle of the view.
  void ShowFound(qint64 start, qint64 end);

  void SetMode(velt::desk::BinaryWindow::Mode mode);
  void SetBitsMode() { SetMode(Mode::SetBits); }
  void ClearBitsMode() { SetMode(Mode::ClearBits); }
  void NormalMode() { SetMode(Mode::Normal); }

  // The block commands; false when nothing was changed (and the reason was shown).
  bool SetBitsInBlock() { return EditBlock(BitOperation::Set); }
  bool ClearBitsInBlock() { return EditBlock(BitOperation::Clear); }
  bool ToggleBitsInBlock() { return EditBlock(BitOperation::Toggle); }
  bool UndoLastEdit();
  // Ends an edit of the Set bits or Clear bits mode that is still under way (a run of cursor keys
  // waits for a pause); before the file is read elsewhere.
  bool FinishEdit() { return CommitStroke(); }
  // "Select the modified area".
  void SelectModifiedArea();
  // The "Visible bits" dialog.
  void ChooseVisibleBits();
  // Reads the file again after someone else changed it (an edit of the soundfile window).
  void Reload();

 signals:
  void viewChanged(qint64 firstFrame, double framesPerPixel);
  void blockChanged(qint64 start, qint64 end);
  void cursorMoved(qint64 frame);
  void bitsChanged();
  // The visible or switched-on bits changed.
  void activeBitsChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class BinaryTraceArea;
  struct Stroke {
    bool active = false;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
  };

  bool OpenFile();
  void UpdateTitle();
  void UpdateLaneButtons();
  void UpdateStatus();
  void UpdateScrollBar();
  void SetView(std::int64_t firstFrame, double framesPerPixel, bool announce);
  void FitWholeFile();
  void Zoom(double factor, int aroundX);
  bool EditBlock(BitOperation operation);
  bool EditFile(const std::function<bool(FileEditor&)>& edit);
  bool EditRange(BitOperation operation, std::int64_t a, std::int64_t b);
  bool CommitStroke();
  void ExtendStroke(std::int64_t from, std::int64_t to);
  void SetBlockFrames(std::int64_t start, std::int64_t end, bool announce);
  int VisibleCount() const;

  // The trace area's events.
  void PaintTraces(QWidget& area);
  void PressAt(int x, Qt::KeyboardModifiers modifiers);
  void DragTo(int x);
  void Release();

  std::string path_;
  UserInterface& ui_;
  std::unique_ptr<DetectionFile> file_;
  bool writable_ = false;
  std::int64_t length_ = 0;
  DetectionColumns columns_;
  // The columns of the last view drawn, so that moving the cursor reads nothing.
  std::vector<std::uint8_t> shown_;
  std::int64_t shownFirst_ = -1;
  double shownFpp_ = 0;
  int shownWidth_ = -1;
  std::uint64_t generation_ = 0;  // grows with every change of the file
  std::uint64_t shownGeneration_ = 0;

  std::int64_t first_ = 0;
  double fpp_ = 1.0;
  bool viewGiven_ = false;
  std::int64_t cursor_ = 0;
  std::int64_t blockStart_ = -1;
  std::int64_t blockEnd_ = -1;
  std::int64_t anchor_ = -1;  // where a block drag began
  bool dragging_ = false;
  bool selecting_ = false;

  std::uint8_t visible_ = bits::kAll;
  std::uint8_t switchedOn_ = 0;
  Mode mode_ = Mode::Normal;
  Stroke stroke_;
  QTimer strokeTimer_;
  ModifiedArea modified_;
  UndoState undo_;
  std::int64_t undoBufferSize_ = kUndoBufferFrames;
  bool ctrlSelectsBlocks_ = true;

  QWidget* area_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  QLabel* status_ = nullptr;
  std::vector<QToolButton*> laneButtons_;
};

}  // namespace velt::desk
