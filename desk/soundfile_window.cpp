/*
 * Shows one soundfile as a scrollable, zoomable waveform and turns mouse, wheel and key input into
 * cursor, block and marker changes, window edits and playback. SetViewInternal is the single path
 * for every view change: it clamps zoom and position, then updates the WaveformView and the scroll
 * bar and emits viewChanged. Each edit releases the window's WaveFile and DetectionFile with
 * CloseFiles, runs a fresh FileEditor, and then AfterEdit reopens everything through OpenFiles.
 * Playback runs through DeskPlayback, whose signals move the cursor. In a Play mix two windows are
 * linked through mixPartner_ and mixLeader_, so the leader drives both views and takes the
 * partner's keys.
 */
#include "desk/soundfile_window.h"

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/buffered_file.h"
#include "core/detection_file.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "desk/overview.h"
#include "desk/waveform_view.h"

namespace velt::desk {
namespace {

// Returns the text after the last '/', or the whole path when it has none. A path ending in '/'
// gives an empty name.
std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Checks existence only (F_OK), not whether the file can be read.
bool FileExistsAt(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

std::string SoundfileTitle(const std::string& path, bool fullPathNames, ProcessRole role,
                           ChannelSwitch channels) {
  std::string title = fullPathNames ? path : BaseNameOf(path);
  std::string side;
  if (channels == ChannelSwitch::RightOff) side = " [Left]";
  if (channels == ChannelSwitch::LeftOff) side = " [Right]";
  switch (role) {
    case ProcessRole::Source:
      return title + " (Source)" + side;
    case ProcessRole::Destination:
      return title + " (Destination)" + side;
    case ProcessRole::None:
      break;
  }
  return title + side;
}

// view_ and overviewTimer_ are created before OpenFiles runs, because OpenFiles draws into the
// view and StartOverview starts the timer.
SoundfileWindow::SoundfileWindow(std::string path, WindowServices services, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), services_(std::move(services)) {
  view_ = new WaveformView(this);
  scrollBar_ = new QScrollBar(Qt::Horizontal, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(scrollBar_);
  setFocusPolicy(Qt::StrongFocus);
  // Focus given to the view passes to the window, so keyPressEvent here receives the keys.
  view_->setFocusProxy(this);
  resize(720, 280);

  overviewTimer_ = new QTimer(this);
  overviewTimer_->setInterval(100);
  connect(overviewTimer_, &QTimer::timeout, this, &SoundfileWindow::PollOverview);
  // The scroll bar counts in scrollUnit_ steps, so its value times the unit gives the first frame.
  // A value that maps to the current frame does nothing.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    const qint64 first = static_cast<qint64>(value) * scrollUnit_;
    if (first != firstFrame_) SetViewInternal(first, framesPerPixel_);
  });
  connect(view_, &WaveformView::pressed, this, &SoundfileWindow::OnPressed);
  connect(view_, &WaveformView::dragged, this, &SoundfileWindow::OnDragged);
  connect(view_, &WaveformView::released, this,
          [this](qint64, Qt::KeyboardModifiers) { selecting_ = false; });
  connect(view_, &WaveformView::wheeled, this, &SoundfileWindow::OnWheeled);

  playback_ = std::make_unique<DeskPlayback>(services_.playDevice);
  connect(playback_.get(), &DeskPlayback::cursorMoved, this, &SoundfileWindow::OnPlayCursor);
  connect(playback_.get(), &DeskPlayback::finished, this, &SoundfileWindow::OnPlayFinished);
  // heard is 0 for this window's file and 1 for the partner's. Only the view being heard is marked
  // as playing.
  connect(playback_.get(), &DeskPlayback::switched, this, [this](int heard) {
    view_->SetPlaying(heard == 0);
    if (mixPartner_ != nullptr) mixPartner_->view_->SetPlaying(heard == 1);
    emit mixSwitched(heard);
  });
  // Markers placed during play are appended in the order they arrive, up to kMaxMarkers. The sort
  // and duplicate check of AddMarker are not applied here.
  connect(playback_.get(), &DeskPlayback::markerPlaced, this, [this](qint64 frame) {
    if (static_cast<int>(markers_.size()) < kMaxMarkers) {
      markers_.push_back(FileMarker{frame, kMarkerLevel});
      view_->SetMarkers(markers_);
    }
  });

  // With no temporary folder, copyPath stays empty, and the destructor has nothing to unlink.
  if (!services_.temporaryFolder.empty()) {
    TemporaryFolder folder(services_.temporaryFolder);
    undo_.copyPath = folder.NextName("wav");
  }
  OpenFiles();
  UpdateTitle();
}

// Playback and the overview task are stopped before the files close. The undo copy and its ".head"
// companion are then deleted.
SoundfileWindow::~SoundfileWindow() {
  playback_.reset();
  overviewTask_.reset();
  CloseFiles();
  if (!undo_.copyPath.empty()) {
    ::unlink(undo_.copyPath.c_str());
    ::unlink((undo_.copyPath + ".head").c_str());
  }
}

bool SoundfileWindow::IsOpen() const {
  return file_ != nullptr;
}

// On failure file_ stays null, so IsOpen is false, and the view gets no sources and a one-channel,
// empty shape. Header values are clamped so that channels and rate are at least 1 and length at
// least 0.
bool SoundfileWindow::OpenFiles() {
  CloseFiles();
  auto file = std::make_unique<WaveFile>(services_.ui);
  if (!file->Open(path_, kOpenRead)) {
    view_->SetSources(nullptr, nullptr, nullptr);
    view_->SetShape(1, 44100, 0);
    return false;
  }
  file_ = std::move(file);
  const WaveHeader& header = file_->Header();
  channels_ = std::max<int>(1, header.channels);
  samplesPerSec_ = std::max<int>(1, header.samplesPerSec);
  length_ = std::max<std::int64_t>(0, file_->GetLength());
  // Only stereo files keep a one-sided channel switch.
  if (channels_ != 2) channelSwitch_ = ChannelSwitch::Both;

  const std::string detectionPath = DetectionFileName(path_);
  if (FileExistsAt(detectionPath)) {
    auto detection = std::make_unique<DetectionFile>(services_.ui);
    if (detection->Open(detectionPath, kOpenRead)) detection_ = std::move(detection);
  }
  overview_ = std::make_unique<Overview>();
  // An overview that cannot be opened is built in the background and polled by PollOverview.
  if (!overview_->Open(path_)) StartOverview();
  view_->SetShape(channels_, samplesPerSec_, length_);
  view_->SetSources(file_.get(), overview_.get(), detection_.get());
  view_->ForgetMarks();
  view_->SetChannelSwitch(channelSwitch_);
  // Cursor and block are clamped to the new length, and a block that collapses is dropped.
  // Example: with the length cut to 500, [400,800) becomes [400,500), while [600,800) becomes
  // [500,500) and is removed.
  cursor_ = std::clamp<qint64>(cursor_, 0, length_);
  if (block_) {
    block_->first = std::clamp<qint64>(block_->first, 0, length_);
    block_->second = std::clamp<qint64>(block_->second, 0, length_);
    if (block_->first >= block_->second) block_.reset();
  }
  PushState();
  return true;
}

// The view's sources are detached first, so it holds no pointers to the objects being released.
// overview_ is only closed and stays allocated, so OverviewReady is false until it is opened
// again.
void SoundfileWindow::CloseFiles() {
  if (view_ != nullptr) view_->SetSources(nullptr, nullptr, nullptr);
  file_.reset();
  detection_.reset();
  if (overview_) overview_->Close();
}

// Any running build is dropped before the new one starts, and progress restarts at 0.
void SoundfileWindow::StartOverview() {
  overviewTask_.reset();
  overviewTask_ = std::make_unique<OverviewTask>(path_);
  view_->SetOverviewProgress(0.0);
  overviewTimer_->start();
}

// With no task the timer stops. Until the task finishes, only the progress is shown. When it
// finishes, the task is dropped and the progress bar hidden.
void SoundfileWindow::PollOverview() {
  if (!overviewTask_) {
    overviewTimer_->stop();
    return;
  }
  if (!overviewTask_->Finished()) {
    view_->SetOverviewProgress(overviewTask_->Progress());
    return;
  }
  overviewTimer_->stop();
  const OverviewBuildResult result = overviewTask_->Result();
  overviewTask_.reset();
  view_->SetOverviewProgress(std::nullopt);
  // A file changed while it was read (an edit) is simply read again.
  if (result.status == OverviewBuild::Done && !overview_->Open(path_)) StartOverview();
  view_->update();
}

bool SoundfileWindow::OverviewReady() const {
  return overview_ && overview_->IsOpen();
}

void SoundfileWindow::UpdateTitle() {
  // Without settings, full path names are used.
  const bool full = services_.settings == nullptr || services_.settings->fullPathNames;
  setWindowTitle(QString::fromStdString(SoundfileTitle(path_, full, role_, channelSwitch_)));
}

int SoundfileWindow::PlotWidth() const {
  return std::max(1, view_->width());
}

// Length over plot width, but never below kMinFramesPerPixel, and a length of 0 counts as 1.
// Example: 441000 frames at 700 px gives 630; 10 frames at 700 px gives 0.0143, raised to 0.03125.
double SoundfileWindow::WholeFileFramesPerPixel() const {
  return std::max(kMinFramesPerPixel, static_cast<double>(std::max<std::int64_t>(1, length_)) / PlotWidth());
}

void SoundfileWindow::UpdateScrollBar() {
  const double visible = PlotWidth() * framesPerPixel_;
  const std::int64_t maxFirst = std::max<std::int64_t>(0, length_ - static_cast<std::int64_t>(visible));
  // A scroll bar counts in int: long files at close zoom scroll in steps of several frames.
  scrollUnit_ = std::max<std::int64_t>(1, maxFirst / 1000000000 + 1);
  // Blocking signals keeps setValue from feeding back through valueChanged into SetViewInternal.
  const QSignalBlocker block(scrollBar_);
  scrollBar_->setRange(0, static_cast<int>(maxFirst / scrollUnit_));
  // A page step is one screen of frames in scroll units, and a single step is a twentieth of a
  // screen.
  scrollBar_->setPageStep(std::max(1, static_cast<int>(visible / static_cast<double>(scrollUnit_))));
  scrollBar_->setSingleStep(std::max(1, static_cast<int>(visible / 20 / static_cast<double>(scrollUnit_))));
  scrollBar_->setValue(static_cast<int>(firstFrame_ / scrollUnit_));
}

// Example: length 1000, width 100 px, fpp 4 gives 400 visible frames and maxFirst 600, so a
// request for 900 shows 600. wholeShown_ compares exactly with the whole-file zoom, so only a
// fully zoomed-out view counts.
void SoundfileWindow::SetViewInternal(qint64 firstFrame, double framesPerPixel) {
  framesPerPixel_ = std::clamp(framesPerPixel, kMinFramesPerPixel, WholeFileFramesPerPixel());
  wholeShown_ = framesPerPixel_ == WholeFileFramesPerPixel();
  const double visible = PlotWidth() * framesPerPixel_;
  const qint64 maxFirst = std::max<qint64>(0, length_ - static_cast<qint64>(std::floor(visible)));
  firstFrame_ = std::clamp<qint64>(firstFrame, 0, maxFirst);
  view_->SetView(static_cast<double>(firstFrame_), framesPerPixel_);
  UpdateScrollBar();
  emit viewChanged(firstFrame_, framesPerPixel_);
}

void SoundfileWindow::ShowView(qint64 firstFrame, double framesPerPixel) {
  // An unchanged view returns early and emits no viewChanged.
  if (firstFrame == firstFrame_ && framesPerPixel == framesPerPixel_) return;
  SetViewInternal(firstFrame, framesPerPixel);
}

// Sends the whole selection state to the view without emitting any window signals.
void SoundfileWindow::PushState() {
  view_->SetCursor(cursor_);
  view_->SetBlock(block_ ? std::optional<std::pair<std::int64_t, std::int64_t>>(*block_) : std::nullopt);
  view_->SetMarkers(markers_);
  view_->SetModifiedArea(
      ModifiedArea() ? std::optional<std::pair<std::int64_t, std::int64_t>>(*ModifiedArea()) : std::nullopt);
}

std::optional<std::pair<qint64, qint64>> SoundfileWindow::ModifiedArea() const {
  if (!modified_.any) return std::nullopt;
  return std::pair<qint64, qint64>{modified_.lowest, modified_.highest};
}

// Every call resets localStart_, even when the frame is unchanged. Play and the play callbacks
// save and restore it around their own cursor moves.
void SoundfileWindow::SetCursor(qint64 frame) {
  frame = std::clamp<qint64>(frame, 0, length_);
  localStart_ = -1;
  if (frame == cursor_) return;
  cursor_ = frame;
  view_->SetCursor(cursor_);
  emit cursorMoved(cursor_);
}

// Ends are clamped and ordered, and an empty range means no block. Example: length 300,
// SetBlock(500, 200) gives [200,300), while SetBlock(5, 5) clears the block. An unchanged block
// emits nothing.
void SoundfileWindow::SetBlock(qint64 start, qint64 end) {
  start = std::clamp<qint64>(start, 0, length_);
  end = std::clamp<qint64>(end, 0, length_);
  if (start > end) std::swap(start, end);
  std::optional<std::pair<qint64, qint64>> block;
  if (start < end) block = std::pair<qint64, qint64>{start, end};
  if (block == block_) return;
  block_ = block;
  PushState();
  emit blockChanged(block_ ? block_->first : -1, block_ ? block_->second : -1);
}

void SoundfileWindow::ClearBlock() {
  if (!block_) return;
  block_.reset();
  PushState();
  emit blockChanged(-1, -1);
}

// Non-stereo files are forced to Both.
void SoundfileWindow::SetChannelSwitch(ChannelSwitch channels) {
  if (channels_ != 2) channels = ChannelSwitch::Both;
  channelSwitch_ = channels;
  view_->SetChannelSwitch(channels);
  UpdateTitle();
}

void SoundfileWindow::SetRole(ProcessRole role) {
  role_ = role;
  UpdateTitle();
}

// The pivot keeps its pixel column. Example: first 1000, fpp 10, width 100 gives 1000 visible
// frames. The cursor at 1500 sits at x 50, so zooming in to fpp 5 gives first = 1500 − 50 × 5 =
// 1250, and the cursor stays at x 50.
void SoundfileWindow::ZoomAbout(double factor) {
  const double visible = PlotWidth() * framesPerPixel_;
  const bool cursorShown = cursor_ >= firstFrame_ && static_cast<double>(cursor_) < firstFrame_ + visible;
  const double pivot = cursorShown ? static_cast<double>(cursor_) : firstFrame_ + visible / 2;
  const double pivotX = (pivot - static_cast<double>(firstFrame_)) / framesPerPixel_;
  const double fpp = std::clamp(framesPerPixel_ * factor, kMinFramesPerPixel, WholeFileFramesPerPixel());
  SetViewInternal(static_cast<qint64>(std::llround(pivot - pivotX * fpp)), fpp);
}

void SoundfileWindow::ZoomIn() {
  ZoomAbout(0.5);
}

void SoundfileWindow::ZoomOut() {
  ZoomAbout(2.0);
}

void SoundfileWindow::ZoomAll() {
  SetViewInternal(0, WholeFileFramesPerPixel());
}

void SoundfileWindow::ZoomToBlock() {
  if (!block_) {
    QApplication::beep();
    return;
  }
  // Example: [1000,2000) on 500 px gives fpp 2. Blocks shorter than the minimum zoom allows are
  // widened by the clamp in SetViewInternal.
  const double fpp = static_cast<double>(block_->second - block_->first) / PlotWidth();
  SetViewInternal(block_->first, fpp);
}

void SoundfileWindow::ZoomToSamples() {
  // At 640 px this shows 40 frames, starting 20 before the cursor.
  const double fpp = 1.0 / 16;
  SetViewInternal(cursor_ - static_cast<qint64>(PlotWidth() * fpp / 2), fpp);
}

// A frame before the view moves to the left edge, and one past it to the right edge. Example:
// first 0 with 1000 visible frames, frame 1500 gives first 501.
void SoundfileWindow::EnsureVisible(qint64 frame) {
  const double visible = PlotWidth() * framesPerPixel_;
  if (frame >= firstFrame_ && static_cast<double>(frame) < firstFrame_ + visible) return;
  if (frame < firstFrame_) {
    SetViewInternal(frame, framesPerPixel_);
  } else {
    SetViewInternal(frame - static_cast<qint64>(visible) + 1, framesPerPixel_);
  }
}

void SoundfileWindow::MoveCursorTo(qint64 frame, bool extend) {
  frame = std::clamp<qint64>(frame, 0, length_);
  if (extend) {
    // The anchor is kept while it is still an end of the block, so repeated Shift moves keep
    // growing from the same end. Otherwise the extension starts at the old cursor.
    if (!block_ || (anchor_ != block_->first && anchor_ != block_->second)) anchor_ = cursor_;
    SetBlock(std::min(anchor_, frame), std::max(anchor_, frame));
  }
  SetCursor(frame);
  EnsureVisible(frame);
}

void SoundfileWindow::MoveCursorBy(qint64 frames, bool extend) {
  MoveCursorTo(cursor_ + frames, extend);
}

// A click during play only stops the play. Shift extends the block from the anchor, which is the
// cursor when there is no block.
void SoundfileWindow::OnPressed(qint64 frame, Qt::KeyboardModifiers modifiers) {
  setFocus();
  if (IsPlaying()) {
    PressPlayKey(PlayKey::Stop);
    return;
  }
  // Without settings, Ctrl mode is assumed.
  const bool ctrlMode = services_.settings == nullptr || services_.settings->ctrlSelectsBlocks;
  if ((modifiers & Qt::ShiftModifier) != 0) {
    if (!block_) anchor_ = cursor_;
    SetBlock(std::min(anchor_, frame), std::max(anchor_, frame));
    SetCursor(frame);
    selecting_ = true;
    return;
  }
  // In Ctrl mode, a plain click keeps the block and only moves the cursor, while Ctrl+click clears
  // it and starts a selection. Otherwise every click clears the block and starts one.
  const bool selects = ctrlMode ? (modifiers & Qt::ControlModifier) != 0 : true;
  if (!ctrlMode || selects) ClearBlock();
  anchor_ = frame;
  selecting_ = selects;
  SetCursor(frame);
}

// The block spans from the anchor set at the press to the dragged frame, in either order.
void SoundfileWindow::OnDragged(qint64 frame, Qt::KeyboardModifiers) {
  if (!selecting_) return;
  SetBlock(std::min(anchor_, frame), std::max(anchor_, frame));
  SetCursor(frame);
}

// With Ctrl, each step halves the frames per pixel, so positive steps zoom in and the frame under
// the pointer stays put. Otherwise each step scrolls a tenth of a screen, positive steps towards
// the start. Example: 1000 visible frames and 1 step move first back by 100.
void SoundfileWindow::OnWheeled(int steps, qint64 frame, Qt::KeyboardModifiers modifiers) {
  if ((modifiers & Qt::ControlModifier) != 0) {
    const double pivotX = (static_cast<double>(frame) - firstFrame_) / framesPerPixel_;
    const double fpp =
        std::clamp(framesPerPixel_ * std::pow(0.5, steps), kMinFramesPerPixel, WholeFileFramesPerPixel());
    SetViewInternal(static_cast<qint64>(std::llround(static_cast<double>(frame) - pivotX * fpp)), fpp);
    return;
  }
  const double visible = PlotWidth() * framesPerPixel_;
  SetViewInternal(firstFrame_ - static_cast<qint64>(steps * visible / 10), framesPerPixel_);
}

bool SoundfileWindow::focusNextPrevChild(bool next) {
  // Returning false keeps the focus here, so Qt passes the Tab press on to keyPressEvent.
  if (IsPlaying() || (mixLeader_ != nullptr && mixLeader_->IsPlaying())) return false;
  return QWidget::focusNextPrevChild(next);
}

void SoundfileWindow::keyPressEvent(QKeyEvent* event) {
  // In a mix led by another window, keys go to the leader, so the play keys work from either
  // window.
  if (mixLeader_ != nullptr && mixLeader_->IsPlaying()) return mixLeader_.data()->keyPressEvent(event);
  if (IsPlaying()) {
    switch (event->key()) {
      case Qt::Key_Space:
        PressPlayKey(PlayKey::Stop);
        return;
      case Qt::Key_Escape:
        PressPlayKey(PlayKey::Cancel);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        PressPlayKey(PlayKey::Marker);
        return;
      case Qt::Key_Tab:
        PressPlayKey(PlayKey::Switch);
        return;
      default:
        break;
    }
  }
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  // An arrow step is about one pixel and at least one frame. Example: fpp 0.03125 rounds to 0 and
  // becomes 1, while fpp 630 gives 630. Ctrl multiplies it by ten.
  const qint64 step = std::max<qint64>(1, static_cast<qint64>(std::llround(framesPerPixel_)));
  const qint64 page = std::max<qint64>(1, static_cast<qint64>(PlotWidth() * framesPerPixel_));
  switch (event->key()) {
    case Qt::Key_Left:
      MoveCursorBy((event->modifiers() & Qt::ControlModifier) != 0 ? -step * 10 : -step, shift);
      return;
    case Qt::Key_Right:
      MoveCursorBy((event->modifiers() & Qt::ControlModifier) != 0 ? step * 10 : step, shift);
      return;
    case Qt::Key_Home:
      MoveCursorTo(0, shift);
      return;
    case Qt::Key_End:
      MoveCursorTo(length_, shift);
      return;
    // The view scrolls first, so the cursor, moved by the same page, usually lands inside the view
    // and EnsureVisible does not scroll again.
    case Qt::Key_PageUp:
      SetViewInternal(firstFrame_ - page, framesPerPixel_);
      MoveCursorBy(-page, shift);
      return;
    case Qt::Key_PageDown:
      SetViewInternal(firstFrame_ + page, framesPerPixel_);
      MoveCursorBy(page, shift);
      return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomIn();
      return;
    case Qt::Key_Minus:
      ZoomOut();
      return;
    case Qt::Key_Escape:
      ClearBlock();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void SoundfileWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The first resize while visible, or any resize while the whole file is shown, refits to the
  // whole file. Otherwise the current view is clamped again for the new width.
  if ((!viewFitted_ && isVisible()) || wholeShown_) {
    viewFitted_ = true;
    ZoomAll();
  } else {
    SetViewInternal(firstFrame_, framesPerPixel_);
  }
}

// The whole file is fitted once, at the first show, unless a resize already did it.
void SoundfileWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!viewFitted_) {
    viewFitted_ = true;
    ZoomAll();
  }
}

// A full list beeps. A marker already at the cursor returns false without a beep. The list is kept
// sorted by position.
bool SoundfileWindow::AddMarker() {
  if (static_cast<int>(markers_.size()) >= kMaxMarkers) {
    QApplication::beep();
    return false;
  }
  for (const FileMarker& m : markers_) {
    if (m.position == cursor_) return false;
  }
  markers_.push_back(FileMarker{cursor_, kMarkerLevel});
  std::sort(markers_.begin(), markers_.end(),
            [](const FileMarker& a, const FileMarker& b) { return a.position < b.position; });
  view_->SetMarkers(markers_);
  return true;
}

void SoundfileWindow::ClearMarkers() {
  markers_.clear();
  view_->SetMarkers(markers_);
}

FileEditor SoundfileWindow::MakeEditor() {
  FileEditor::Settings settings;
  // A non-positive buffer size in the settings leaves the FileEditor::Settings default.
  if (services_.settings != nullptr && services_.settings->undoBufferSize > 0) {
    settings.undoBufferSize = services_.settings->undoBufferSize;
  }
  // The window's undo_ is handed to every editor it makes.
  return FileEditor(path_, false, undo_, *services_.ui, settings);
}

// Frames in the paste buffer, or 0 when there is no buffer, it holds no data, or its file cannot
// be opened. Failures report nothing because of SilentUserInterface.
std::int64_t SoundfileWindow::PasteLength() const {
  if (services_.paste == nullptr || !services_.paste->HoldsData(false)) return 0;
  SilentUserInterface quiet;
  WaveFile buffer(&quiet);
  if (!buffer.Open(services_.paste->Path(false), kOpenRead)) return 0;
  return std::max<std::int64_t>(0, buffer.GetLength());
}

void SoundfileWindow::AfterEdit(std::int64_t from, std::int64_t to) {
  // A negative from adds nothing to the modified area. The files are reopened and fileChanged is
  // emitted even after a failed edit.
  if (from >= 0 && to >= from) modified_.Include(from, to);
  OpenFiles();
  SetViewInternal(firstFrame_, framesPerPixel_);
  emit fileChanged();
}

bool SoundfileWindow::Copy() {
  if (!block_ || services_.paste == nullptr || Busy()) {
    QApplication::beep();
    return false;
  }
  FileEditor editor = MakeEditor();
  // The exclusive block end becomes the editor's inclusive last frame. Copy leaves the window's
  // files open and calls no AfterEdit.
  const bool ok = editor.Copy(block_->first, block_->second - 1, *services_.paste);
  if (!ok) QApplication::beep();
  return ok;
}

bool SoundfileWindow::Cut() {
  if (!block_ || services_.paste == nullptr || Busy()) {
    QApplication::beep();
    return false;
  }
  // The block is read before CloseFiles, and it is dropped whether or not the cut succeeds.
  const auto [lo, end] = *block_;
  CloseFiles();
  FileEditor editor = MakeEditor();
  const bool ok = editor.Cut(lo, end - 1, *services_.paste);
  block_.reset();
  if (ok) {
    cursor_ = lo;
    localStart_ = -1;
  }
  // After a cut, only the frame at the cut point is marked. Example: cutting [100,200) marks
  // 100..100.
  AfterEdit(ok ? lo : -1, ok ? lo : -1);
  emit blockChanged(-1, -1);
  emit cursorMoved(cursor_);
  return ok;
}

bool SoundfileWindow::PasteInsert() {
  const std::int64_t n = PasteLength();
  if (n <= 0 || Busy()) return false;
  CloseFiles();
  FileEditor editor = MakeEditor();
  const bool ok = editor.PasteInsert(cursor_, *services_.paste);
  // Example: cursor 1000 with 500 pasted frames marks 1000..1499 and selects [1000,1500).
  AfterEdit(ok ? cursor_ : -1, cursor_ + n - 1);
  if (ok) SetBlock(cursor_, cursor_ + n);
  return ok;
}

bool SoundfileWindow::PasteOver() {
  const std::int64_t n = PasteLength();
  if (n <= 0 || Busy()) return false;
  CloseFiles();
  FileEditor editor = MakeEditor();
  const bool ok = editor.PasteOver(cursor_, *services_.paste);
  AfterEdit(ok ? cursor_ : -1, cursor_ + n - 1);
  if (ok) SetBlock(cursor_, cursor_ + n);
  return ok;
}

bool SoundfileWindow::PasteFill() {
  if (Busy() || services_.paste == nullptr) return false;
  if (!block_) {
    // A missing block is reported as an error here, not beeped.
    services_.ui->Error(text::kNoBlockSelected);
    return false;
  }
  if (PasteLength() <= 0) return false;
  const auto [lo, end] = *block_;
  CloseFiles();
  FileEditor editor = MakeEditor();
  const bool ok = editor.PasteFill(lo, end - 1, *services_.paste);
  // The block is kept after the fill.
  AfterEdit(ok ? lo : -1, end - 1);
  return ok;
}

bool SoundfileWindow::UndoLastEdit() {
  if (Busy()) return false;
  // The bounds of the last edit are read before the editor runs.
  const std::int64_t first = undo_.editFirst;
  const std::int64_t last = undo_.editLast;
  CloseFiles();
  FileEditor editor = MakeEditor();
  const UndoResult result = editor.UndoLastEdit();
  AfterEdit(result == UndoResult::Done ? first : -1, last);
  // Only NothingToUndo beeps.
  if (result == UndoResult::NothingToUndo) QApplication::beep();
  return result == UndoResult::Done;
}

// Unlike AfterEdit, neither the modified area nor fileChanged is touched.
void SoundfileWindow::Reload() {
  OpenFiles();
  SetViewInternal(firstFrame_, framesPerPixel_);
}

bool SoundfileWindow::Busy() const {
  return IsPlaying() || (mixLeader_ != nullptr && mixLeader_->IsPlaying());
}

// The detection file is detached from the view before it is freed, while the waveform file stays
// open. ForgetMarks lets the view draw marks from the new file.
void SoundfileWindow::ReloadDetection() {
  view_->SetSources(nullptr, overview_.get(), nullptr);
  detection_.reset();
  const std::string detectionPath = DetectionFileName(path_);
  if (FileExistsAt(detectionPath)) {
    auto detection = std::make_unique<DetectionFile>(services_.ui);
    if (detection->Open(detectionPath, kOpenRead)) detection_ = std::move(detection);
  }
  view_->SetSources(file_.get(), overview_.get(), detection_.get());
  view_->ForgetMarks();
}

bool SoundfileWindow::IsPlaying() const {
  return playback_ && playback_->IsPlaying();
}

void SoundfileWindow::PressPlayKey(PlayKey key) {
  playback_->Press(key);
}

bool SoundfileWindow::StartPlay(PlayRequest request, const std::string& mixPath, bool follow) {
  // Without ui or settings nothing starts. The request always takes the current channel switch and
  // markers.
  if (Busy() || services_.ui == nullptr || services_.settings == nullptr) return false;
  request.channels = channelSwitch_;
  request.markers = markers_;
  // Following needs both the caller's request and a nonzero playAndShow.
  follow_ = follow && services_.settings->playAndShow != 0;
  const bool started = playback_->Start(path_, request, mixPath, *services_.settings, *services_.ui);
  if (started) view_->SetPlaying(true);
  return started;
}

// Each command sets an inclusive frame range, and only All and FromCursor follow the cursor.
bool SoundfileWindow::Play(PlayCommand command, bool loop) {
  if (!IsOpen()) return false;
  PlayRequest request;
  request.cursor = cursor_;
  request.loop = loop;
  const float localTime = services_.settings != nullptr ? services_.settings->localPlayTime : 1.0F;
  bool follow = false;
  switch (command) {
    case PlayCommand::All:
      request.first = 0;
      request.last = length_ - 1;
      follow = true;
      break;
    case PlayCommand::Window:
      request.first = firstFrame_;
      // Example: width 702, fpp 10, first 0 gives last 7000, capped at length − 1.
      request.last = std::min<qint64>(length_ - 1,
                                      firstFrame_ + static_cast<qint64>((PlotWidth() - 2) * framesPerPixel_));
      break;
    case PlayCommand::Block:
      if (!block_) {
        QApplication::beep();
        return false;
      }
      request.first = block_->first;
      request.last = block_->second - 1;
      break;
    case PlayCommand::FromCursor:
      request.first = cursor_;
      request.last = length_ - 1;
      follow = true;
      break;
    case PlayCommand::Local: {
      const LocalRange range = PlayLocalRange(cursor_, length_, samplesPerSec_, localTime);
      request.first = range.first;
      request.last = range.last;
      localStart_ = range.first;
      break;
    }
    case PlayCommand::NextLocal:
    case PlayCommand::PreviousLocal: {
      const std::optional<LocalRange> range =
          command == PlayCommand::NextLocal
              ? PlayNextLocalRange(localStart_, cursor_, length_, samplesPerSec_, localTime, *services_.ui)
              : PlayPreviousLocalRange(localStart_, cursor_, length_, samplesPerSec_, localTime,
                                       *services_.ui);
      // No range for the next or previous step plays nothing and leaves the cursor where it was.
      if (!range) return false;
      request.first = range->first;
      request.last = range->last;
      cursor_ = range->cursor;
      request.cursor = cursor_;
      view_->SetCursor(cursor_);
      emit cursorMoved(cursor_);
      localStart_ = range->first;
      break;
    }
  }
  // localStart_ is restored after StartPlay, so a Local range remains the base for the next
  // NextLocal or PreviousLocal.
  const std::int64_t keepLocal = localStart_;
  const bool started = StartPlay(request, {}, follow);
  localStart_ = keepLocal;
  return started;
}

// A window cannot mix with itself. Play runs from the cursor to the end of the shorter file.
// Example: lengths 1000 and 800 give last 799.
bool SoundfileWindow::PlayMix(SoundfileWindow& other) {
  if (!IsOpen() || !other.IsOpen() || &other == this) return false;
  PlayRequest request;
  request.first = cursor_;
  request.last = std::min(length_, other.length_) - 1;
  request.cursor = cursor_;
  request.heardFirst = 0;
  // The links are set before the start and undone if it fails.
  mixPartner_ = &other;
  other.mixLeader_ = this;
  const bool started = StartPlay(request, other.path_, true);
  if (!started) {
    mixPartner_ = nullptr;
    other.mixLeader_ = nullptr;
  }
  return started;
}

void SoundfileWindow::OnPlayCursor(qint64 frame) {
  const std::int64_t keepLocal = localStart_;
  cursor_ = std::clamp<qint64>(frame, 0, length_);
  view_->SetCursor(cursor_);
  emit cursorMoved(cursor_);
  if (mixPartner_ != nullptr) {
    // The partner's cursor is set directly and emits no cursorMoved.
    mixPartner_->cursor_ = std::clamp<qint64>(frame, 0, mixPartner_->length_);
    mixPartner_->view_->SetCursor(mixPartner_->cursor_);
  }
  if (follow_) {
    // Scrolled a screen at a time, so that the picture stands still while the cursor crosses it.
    const double visible = PlotWidth() * framesPerPixel_;
    if (cursor_ < firstFrame_ || static_cast<double>(cursor_) >= firstFrame_ + visible) {
      // The view jumps so that the cursor sits at the left edge, and the partner copies the view.
      SetViewInternal(cursor_, framesPerPixel_);
      if (mixPartner_ != nullptr) mixPartner_->ShowView(firstFrame_, framesPerPixel_);
    }
  }
  localStart_ = keepLocal;
}

// The partner is unlinked whatever the outcome.
void SoundfileWindow::OnPlayFinished(const PlayOutcome& outcome) {
  view_->SetPlaying(false);
  if (mixPartner_ != nullptr) {
    mixPartner_->view_->SetPlaying(false);
    mixPartner_->cursor_ = std::clamp<qint64>(outcome.cursor, 0, mixPartner_->length_);
    mixPartner_->view_->SetCursor(mixPartner_->cursor_);
    mixPartner_->mixLeader_ = nullptr;
  }
  mixPartner_ = nullptr;
  const std::int64_t keepLocal = localStart_;
  // Nothing and Failed leave the cursor where it was. Cancelled also centres the view on the
  // stopped cursor.
  if (outcome.end != PlayEnd::Nothing && outcome.end != PlayEnd::Failed) {
    cursor_ = std::clamp<qint64>(outcome.cursor, 0, length_);
    view_->SetCursor(cursor_);
    emit cursorMoved(cursor_);
    if (outcome.end == PlayEnd::Cancelled) {
      const double visible = PlotWidth() * framesPerPixel_;
      SetViewInternal(cursor_ - static_cast<qint64>(visible / 2), framesPerPixel_);
    }
  }
  localStart_ = keepLocal;
  emit playFinished();
}

}  // namespace velt::desk
