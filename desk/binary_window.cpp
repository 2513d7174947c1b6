/*
 * Shows a detection file, one byte per frame, as up to eight lanes of marks, one lane per bit, and
 * lets the user set, clear, cut, paste and undo those bits. DetectionColumns turns a frame range
 * into one ORed byte per screen column. It reads small ranges directly and large ones through a
 * per-chunk summary, which edits mark dirty and Renew rereads. BinaryTraceArea only forwards
 * painting and mouse input to BinaryWindow, which keeps the view (first_, fpp_), cursor, block and
 * a pending stroke. A drag or a run of cursor keys grows the stroke, and CommitStroke writes it
 * through EditRange; each reopen or edit moves generation_ on, which voids the cached row of
 * columns.
 */
#include "desk/binary_window.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/detection_file.h"
#include "core/temporary_folder.h"
#include "core/texts.h"
#include "core/user_interface.h"

namespace velt::desk {

namespace {

// The titles are printf patterns filled by fmt::sprintf in UpdateTitle. The messages below use fmt
// braces and go through fmt::runtime.
constexpr const char* kTitle = "%s (Binary)";
constexpr const char* kTitleSetBits = "%s (Binary) - Set bits mode";
constexpr const char* kTitleClearBits = "%s (Binary) - Clear bits mode";
constexpr const char* kReadOnly = "{} can only be read, so its bits cannot be changed.";
constexpr const char* kNothingToUndo = "There is no edit of {} to undo.";
constexpr const char* kChangedSince =
    "{} has changed since this window last edited it, so the undo copy no longer fits it; nothing was "
    "undone.";

// Frames read per Seek/Read in Direct and Build. Because it is a multiple of the chunk size, each
// piece in Build fills whole summary entries, and only the file's last chunk can be short.
constexpr std::int64_t kPiece = 65536;  // a multiple of the summary's chunk
static_assert(kPiece % DetectionColumns::kChunk == 0);
// At the closest zoom one frame spreads over 64 columns.
constexpr double kMinFramesPerPixel = 1.0 / 64;
// After this long without another cursor key, the stroke timer fires and commits the stroke.
constexpr int kStrokeSettleMs = 600;  // a pause in cursor keys ends one edit

// Half the int range leaves room for the +1 and -1 that callers apply to columns, so far-off
// frames land off screen without overflow.
int ClampColumn(long double x) {
  if (x < std::numeric_limits<int>::min() / 2) return std::numeric_limits<int>::min() / 2;
  if (x > std::numeric_limits<int>::max() / 2) return std::numeric_limits<int>::max() / 2;
  return static_cast<int>(x);
}

// The OR of a piece of bytes, eight at a time.
std::uint8_t OrOf(const std::uint8_t* bytes, std::int64_t count) {
  std::uint64_t wide = 0;
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    wide |= word;
  }
  // The wide OR is folded to a byte. Shifting by each of the eight byte offsets and truncating
  // gathers every byte of the word, and the fewer than eight leftover bytes are then ORed one at a
  // time.
  std::uint8_t out = 0;
  for (int shift = 0; shift < 64; shift += 8)
    out = static_cast<std::uint8_t>(out | (wide >> shift));
  for (; i < count; ++i)
    out = static_cast<std::uint8_t>(out | bytes[i]);
  return out;
}

// The columns a frame range covers in a view: from the first frame's column to the last frame's (or,
// zoomed in, to the column before the next frame's).
std::pair<int, int> ColumnsOfRange(std::int64_t lo, std::int64_t hi, std::int64_t first, double fpp) {
  // Zoomed in (fpp below 1), a frame spans several columns, so the range ends just before the next
  // frame's column. At fpp 0.25 from first frame 0, frame 3 covers columns 12 to 15.
  const int c0 = ColumnOfFrame(lo, first, fpp);
  const int c1 = std::max(ColumnOfFrame(hi, first, fpp), ColumnOfFrame(hi + 1, first, fpp) - 1);
  return {c0, c1};
}

void OrInto(std::vector<std::uint8_t>& out, int c0, int c1, std::uint8_t value) {
  const int width = static_cast<int>(out.size());
  // Columns are clipped to the row. A range entirely off screen leaves c0 > c1 and writes nothing.
  c0 = std::max(c0, 0);
  c1 = std::min(c1, width - 1);
  for (int c = c0; c <= c1; ++c)
    out[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(out[static_cast<std::size_t>(c)] | value);
}

QPixmap Swatch(int bit) {
  QPixmap pixmap(12, 12);
  pixmap.fill(BitColor(bit));
  return pixmap;
}

}  // namespace

QColor BitColor(int bit) {
  static constexpr std::array<QRgb, 8> kColors = {
      qRgb(0x70, 0x70, 0x70),  // bit 0
      qRgb(0xD8, 0x1B, 0x1B),  // alarm left
      qRgb(0xE8, 0x8A, 0x00),  // manual left
      qRgb(0x1F, 0x5F, 0xD8),  // alarm right
      qRgb(0x00, 0x9A, 0xA6),  // manual right
      qRgb(0x8E, 0x3C, 0xC8),  // bit 5
      qRgb(0x2E, 0x9B, 0x2E),  // speech left
      qRgb(0xC2, 0x2F, 0x8C),  // speech right
  };
  // bit & 7 maps any int onto the eight colours.
  return QColor(kColors[static_cast<std::size_t>(bit & 7)]);
}

int ColumnOfFrame(std::int64_t frame, std::int64_t firstFrame, double framesPerPixel) {
  // floor, not truncation, puts frames before firstFrame at negative columns: one frame early at
  // fpp 2 is column -1, not 0.
  const long double x =
      std::floor(static_cast<long double>(frame - firstFrame) / static_cast<long double>(framesPerPixel));
  return ClampColumn(x);
}

std::int64_t FrameAtColumn(int x, std::int64_t firstFrame, double framesPerPixel) {
  // The frame drawn at column x. At fpp 0.5, x = 3 gives firstFrame + 1, which covers columns 2
  // and 3.
  return firstFrame + static_cast<std::int64_t>(
                          std::floor(static_cast<long double>(x) * static_cast<long double>(framesPerPixel)));
}

// ---- DetectionColumns ----

bool DetectionColumns::Compute(DetectionFile& file, std::int64_t firstFrame, double framesPerPixel, int width,
                               std::vector<std::uint8_t>& out) {
  // out always has width zero entries first. An empty file, a non-positive width or a non-positive
  // scale returns true with that blank row.
  out.assign(static_cast<std::size_t>(std::max(width, 0)), 0);
  const std::int64_t length = file.GetLength();
  if (width <= 0 || length <= 0 || framesPerPixel <= 0) return true;
  const std::int64_t from = std::max<std::int64_t>(firstFrame, 0);
  // to is exclusive: the frames the width can show, plus one, clipped to the file length. Width
  // 100 at fpp 2.5 from frame 0 gives to = 251.
  const std::int64_t to = std::min<std::int64_t>(
      length, firstFrame + static_cast<std::int64_t>(std::ceil(width * framesPerPixel)) + 1);
  if (from >= to) return true;
  // A range of at most kDirectFrames frames is read byte by byte, without building or consulting
  // the summary.
  if (to - from <= kDirectFrames) return Direct(file, from, to, firstFrame, framesPerPixel, out);

  // The summary is built from the whole file on first need, and chunks marked by Invalidate are
  // reread before it is used.
  if (!built_ && !Build(file)) return false;
  if (dirtyFirst_ >= 0 && !Renew(file)) return false;
  // The loop is also clipped to the summary's last entry.
  const std::int64_t lastChunk =
      std::min<std::int64_t>((to - 1) / kChunk, static_cast<std::int64_t>(chunks_.size()) - 1);
  for (std::int64_t c = from / kChunk; c <= lastChunk; ++c) {
    const std::uint8_t value = chunks_[static_cast<std::size_t>(c)];
    // A zero chunk has no mark in any of its frames and costs nothing.
    if (value == 0) continue;
    // lo..hi is the part of chunk c inside the range, with hi inclusive.
    const std::int64_t lo = std::max(from, c * kChunk);
    const std::int64_t hi = std::min(to, (c + 1) * kChunk) - 1;
    const auto [c0, c1] = ColumnsOfRange(lo, hi, firstFrame, framesPerPixel);
    // A chunk that falls within one column contributes its OR to that column directly.
    if (c0 == c1) {
      OrInto(out, c0, c1, value);
      continue;
    }
    // A chunk across a column boundary is read again, so that a mark is never drawn a column early.
    if (!Direct(file, lo, hi + 1, firstFrame, framesPerPixel, out)) return false;
  }
  return true;
}

bool DetectionColumns::Direct(DetectionFile& file, std::int64_t from, std::int64_t to,
                              std::int64_t firstFrame, double framesPerPixel,
                              std::vector<std::uint8_t>& out) {
  // piece_ is shared with Build and Renew, and each resizes it to its own read size.
  piece_.resize(static_cast<std::size_t>(kPiece));
  // A short seek or read fails the whole computation, and Columns then shows a blank row.
  if (file.Seek(from, SeekOrigin::Begin) != from) return false;
  for (std::int64_t at = from; at < to;) {
    const std::int64_t n = std::min(kPiece, to - at);
    if (file.Read(piece_.data(), n) != n) return false;
    const std::uint8_t* bytes = piece_.data();
    std::int64_t i = 0;
    while (i < n) {
      // Most bytes are zero: skip them eight at a time.
      if (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word == 0) {
          i += 8;
          continue;
        }
      }
      const std::uint8_t value = bytes[i];
      if (value != 0) {
        // Each nonzero byte is ORed into every column its frame covers.
        const auto [c0, c1] = ColumnsOfRange(at + i, at + i, firstFrame, framesPerPixel);
        OrInto(out, c0, c1, value);
      }
      ++i;
    }
    at += n;
  }
  return true;
}

bool DetectionColumns::Build(DetectionFile& file) {
  const std::int64_t length = file.GetLength();
  // There is one entry per kChunk frames, rounded up so that a partial last chunk has an entry: a
  // file 2.5 chunks long gets 3.
  chunks_.assign(static_cast<std::size_t>((length + kChunk - 1) / kChunk), 0);
  piece_.resize(static_cast<std::size_t>(kPiece));
  if (file.Seek(0, SeekOrigin::Begin) != 0) return false;
  for (std::int64_t at = 0; at < length;) {
    const std::int64_t n = std::min(kPiece, length - at);
    if (file.Read(piece_.data(), n) != n) return false;
    // Since kPiece is a multiple of kChunk, at + i is always a chunk boundary, and only the final
    // piece can end in a short chunk.
    for (std::int64_t i = 0; i < n; i += kChunk)
      chunks_[static_cast<std::size_t>((at + i) / kChunk)] = OrOf(piece_.data() + i, std::min(kChunk, n - i));
    at += n;
  }
  built_ = true;
  // A fresh build covers every pending edit, so the dirty span is cleared.
  dirtyFirst_ = dirtyLast_ = -1;
  return true;
}

bool DetectionColumns::Renew(DetectionFile& file) {
  const std::int64_t length = file.GetLength();
  // Only the dirty span is reread, one chunk per seek and read.
  piece_.resize(static_cast<std::size_t>(kChunk));
  const std::int64_t last = std::min<std::int64_t>(dirtyLast_, static_cast<std::int64_t>(chunks_.size()) - 1);
  for (std::int64_t c = dirtyFirst_; c <= last; ++c) {
    // A chunk starting at or past the file's end stops the loop, and the chunks after it are not
    // reread.
    const std::int64_t n = std::min(kChunk, length - c * kChunk);
    if (n <= 0) break;
    if (file.Seek(c * kChunk, SeekOrigin::Begin) != c * kChunk || file.Read(piece_.data(), n) != n)
      return false;
    chunks_[static_cast<std::size_t>(c)] = OrOf(piece_.data(), n);
  }
  dirtyFirst_ = dirtyLast_ = -1;
  return true;
}

void DetectionColumns::Invalidate(std::int64_t first, std::int64_t last) {
  // Before the first build there is nothing to mark, because Build reads everything. Negative
  // frames count as chunk 0. Repeated calls widen one span covering them all: edits in chunks 2
  // and 7 mark chunks 2 through 7.
  if (!built_ || last < first) return;
  const std::int64_t c0 = std::max<std::int64_t>(first, 0) / kChunk;
  const std::int64_t c1 = std::max<std::int64_t>(last, 0) / kChunk;
  dirtyFirst_ = dirtyFirst_ < 0 ? c0 : std::min(dirtyFirst_, c0);
  dirtyLast_ = std::max(dirtyLast_, c1);
}

// The next large view rebuilds the summary from scratch, and shrink_to_fit gives its memory back.
void DetectionColumns::Forget() {
  built_ = false;
  chunks_.clear();
  chunks_.shrink_to_fit();
  dirtyFirst_ = dirtyLast_ = -1;
}

// ---- the lanes ----

class BinaryTraceArea final : public QWidget {
 public:
  // Strong focus lets the area take key presses, which it does not handle, so Qt passes them to
  // BinaryWindow::keyPressEvent. With mouse tracking off, mouseMoveEvent arrives only while a
  // button is held.
  explicit BinaryTraceArea(BinaryWindow& window) : QWidget(&window), window_(window) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumSize(200, 80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override { window_.PaintTraces(*this); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    window_.PressAt(static_cast<int>(event->position().x()), event->modifiers());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) window_.DragTo(static_cast<int>(event->position().x()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) window_.Release();
  }
  void wheelEvent(QWheelEvent* event) override {
    // One wheel notch is 120 units, and deltas short of a notch are dropped.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
      // Ctrl with the wheel up halves frames per pixel around the pointer. Without Ctrl, each
      // notch scrolls an eighth of the visible frames, with wheel up moving toward the start.
      window_.Zoom(steps > 0 ? 0.5 : 2.0, static_cast<int>(event->position().x()));
    } else {
      const double page = width() * window_.fpp_;
      window_.SetView(window_.first_ - static_cast<std::int64_t>(steps * page / 8), window_.fpp_, true);
    }
    event->accept();
  }

 private:
  BinaryWindow& window_;
};

// ---- BinaryWindow ----

BinaryWindow::BinaryWindow(std::string detectionPath, UserInterface& ui, QWidget* parent)
    : QWidget(parent), path_(std::move(detectionPath)), ui_(ui) {
  // The undo copy lives as long as the window; a program ended by a signal takes it along.
  undo_.copyPath = TemporaryFolder::Standard().NextName("det");
  RegisterTemporary(undo_.copyPath);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* strip = new QWidget(this);
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(4, 2, 4, 2);
  stripLayout->setSpacing(2);
  for (int bit = 0; bit < 8; ++bit) {
    auto* button = new QToolButton(strip);
    button->setCheckable(true);
    button->setText(QString("%1 %2").arg(bit).arg(BitName(bit)));
    button->setIcon(QIcon(Swatch(bit)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QString("Bit %1 (%2): switched on, it is set, cleared and toggled by the edits")
                           .arg(bit)
                           .arg(BitName(bit)));
    // Each toggle changes only its own bit of switchedOn_. UpdateLaneButtons checks the buttons
    // with their signals blocked, so its changes never come back here.
    connect(button, &QToolButton::toggled, this, [this, bit](bool on) {
      const auto mask = static_cast<std::uint8_t>(bits::Mask(bit));
      const auto bitsOn = static_cast<std::uint8_t>(on ? (switchedOn_ | mask) : (switchedOn_ & ~mask));
      if (bitsOn != switchedOn_) SetSwitchedOnBits(bitsOn);
    });
    stripLayout->addWidget(button);
    laneButtons_.push_back(button);
  }
  auto* visibleButton = new QToolButton(strip);
  visibleButton->setText("Visible bits...");
  visibleButton->setAutoRaise(true);
  visibleButton->setFocusPolicy(Qt::NoFocus);
  connect(visibleButton, &QToolButton::clicked, this, &BinaryWindow::ChooseVisibleBits);
  stripLayout->addWidget(visibleButton);
  stripLayout->addStretch(1);
  status_ = new QLabel(strip);
  stripLayout->addWidget(status_);
  layout->addWidget(strip);

  area_ = new BinaryTraceArea(*this);
  layout->addWidget(area_, 1);
  scrollBar_ = new QScrollBar(Qt::Horizontal, this);
  layout->addWidget(scrollBar_);
  // Scrolling goes through SetView with announce set, so the value is clamped to the file and
  // viewChanged is emitted.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) { SetView(value, fpp_, true); });

  strokeTimer_.setSingleShot(true);
  strokeTimer_.setInterval(kStrokeSettleMs);
  connect(&strokeTimer_, &QTimer::timeout, this, [this] { CommitStroke(); });

  setFocusProxy(area_);
  resize(900, 360);
  // The file is opened before the title, buttons, status and scroll bar are filled in, since the
  // scroll range needs length_.
  OpenFile();
  UpdateTitle();
  UpdateLaneButtons();
  UpdateStatus();
  UpdateScrollBar();
}

BinaryWindow::~BinaryWindow() {
  // A stroke of cursor keys that had not settled yet is still the user's edit.
  if (stroke_.active) {
    // The commit's signals are blocked, so bitsChanged reaches no receiver while the window is
    // being destroyed.
    const bool signalsWere = blockSignals(true);
    CommitStroke();
    blockSignals(signalsWere);
  }
  if (!undo_.copyPath.empty()) {
    ::unlink(undo_.copyPath.c_str());
    ForgetTemporary(undo_.copyPath);
  }
}

bool BinaryWindow::OpenFile() {
  // generation_ moves on both before and after the open. Cached columns are therefore void even
  // when the open fails and file_ is left null.
  ++generation_;
  file_ = std::make_unique<DetectionFile>(&ui_);
  writable_ = false;
  length_ = 0;
  // Quietly first: a file that cannot be written to is still shown.
  {
    SilentUserInterface quiet;
    DetectionFile probe(&quiet);
    // Writability needs both the access check and a trial read-write open through a silent
    // interface, so a refusal shows no message. The real open then uses the matching mode.
    writable_ = ::access(path_.c_str(), W_OK) == 0 && probe.Open(path_, kOpenReadWrite);
  }
  // On failure file_ stays null: IsOpen is false, Columns is blank and every edit returns false.
  if (!file_->Open(path_, writable_ ? kOpenReadWrite : kOpenRead)) {
    file_.reset();
    writable_ = false;
    return false;
  }
  length_ = file_->GetLength();
  ++generation_;
  return true;
}

bool BinaryWindow::IsOpen() const {
  return file_ != nullptr;
}

std::int64_t BinaryWindow::Resolution() const {
  // Frames per cursor step are the rounded scale, at least 1: one frame when zoomed in, and 4 at
  // fpp 3.6.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(fpp_)));
}

void BinaryWindow::UpdateTitle() {
  const char* pattern = mode_ == Mode::SetBits     ? kTitleSetBits
                        : mode_ == Mode::ClearBits ? kTitleClearBits
                                                   : kTitle;
  setWindowTitle(QString::fromStdString(fmt::sprintf(pattern, path_)));
}

void BinaryWindow::UpdateLaneButtons() {
  for (int bit = 0; bit < 8; ++bit) {
    QToolButton* button = laneButtons_[static_cast<std::size_t>(bit)];
    const bool signalsWere = button->blockSignals(true);
    button->setVisible((visible_ & bits::Mask(bit)) != 0);
    button->setChecked((switchedOn_ & bits::Mask(bit)) != 0);
    button->blockSignals(signalsWere);
  }
}

void BinaryWindow::UpdateStatus() {
  QString text = QString("Cursor: %1").arg(cursor_);
  if (blockStart_ >= 0)
    text +=
        QString("   Block: %1..%2 (%3 frames)").arg(blockStart_).arg(blockEnd_).arg(blockEnd_ - blockStart_);
  status_->setText(text);
}

void BinaryWindow::UpdateScrollBar() {
  // The page is the number of frames across the area, and the maximum stops the bar at the last
  // full page. Every value is capped to int for the bar. Signals are blocked so that setting the
  // value does not call SetView back.
  const double page = std::max(1.0, area_->width() * fpp_);
  const std::int64_t maximum = std::max<std::int64_t>(0, length_ - static_cast<std::int64_t>(page));
  const bool signalsWere = scrollBar_->blockSignals(true);
  scrollBar_->setRange(0, static_cast<int>(std::min<std::int64_t>(maximum, std::numeric_limits<int>::max())));
  scrollBar_->setPageStep(static_cast<int>(std::min<double>(page, std::numeric_limits<int>::max())));
  scrollBar_->setSingleStep(
      std::max(1, static_cast<int>(std::min<double>(page / 20, std::numeric_limits<int>::max()))));
  scrollBar_->setValue(
      static_cast<int>(std::clamp<std::int64_t>(first_, 0, std::numeric_limits<int>::max())));
  scrollBar_->blockSignals(signalsWere);
}

void BinaryWindow::SetView(std::int64_t firstFrame, double framesPerPixel, bool announce) {
  // Written as !(x > 0) so that NaN is refused too.
  if (!(framesPerPixel > 0)) return;
  if (announce) {
    // Our own scrolling stays within the file; a window we follow may show what it likes.
    const double page = area_->width() * framesPerPixel;
    const std::int64_t last = std::max<std::int64_t>(0, length_ - static_cast<std::int64_t>(page));
    // For example, a length of 1000 and a page of 400 frames clamp the first frame into 0..600.
    firstFrame = std::clamp<std::int64_t>(firstFrame, 0, last);
  }
  // viewChanged is emitted only for announced changes, so a view pushed in by ShowView is never
  // echoed back.
  const bool changed = firstFrame != first_ || framesPerPixel != fpp_;
  first_ = firstFrame;
  fpp_ = framesPerPixel;
  UpdateScrollBar();
  area_->update();
  if (changed && announce) emit viewChanged(first_, fpp_);
}

void BinaryWindow::ShowView(qint64 firstFrame, double framesPerPixel) {
  // viewGiven_ stops resizeEvent from refitting the whole file once a view has been given or
  // chosen.
  viewGiven_ = true;
  SetView(firstFrame, framesPerPixel, false);
}

void BinaryWindow::FitWholeFile() {
  const int width = std::max(1, area_->width());
  // The whole length over the width, but no finer than kMinFramesPerPixel; an empty file counts as
  // one frame.
  SetView(0, std::max(kMinFramesPerPixel, static_cast<double>(std::max<std::int64_t>(length_, 1)) / width),
          false);
}

void BinaryWindow::Zoom(double factor, int aroundX) {
  const int width = std::max(1, area_->width());
  // Zooming out stops at the scale that fits the file, at least one frame per pixel, and zooming
  // in stops at kMinFramesPerPixel.
  const double widest = std::max(1.0, static_cast<double>(length_) / width);
  const double fpp = std::clamp(fpp_ * factor, kMinFramesPerPixel, widest);
  const std::int64_t anchor = FrameAt(aroundX);
  viewGiven_ = true;
  // The frame FrameAt gives for aroundX stays under it: the new first frame is that frame less
  // aroundX columns at the new scale.
  SetView(anchor - static_cast<std::int64_t>(std::floor(aroundX * fpp)), fpp, true);
}

void BinaryWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!viewGiven_) FitWholeFile();
  UpdateScrollBar();
}

void BinaryWindow::ShowBlock(qint64 start, qint64 end) {
  SetBlockFrames(start, end, false);
}

void BinaryWindow::SetBlockFrames(std::int64_t start, std::int64_t end, bool announce) {
  // end is exclusive. A negative start or an empty range means no block and is stored as -1, -1.
  // Unchanged values return before any repaint or signal.
  if (start < 0 || end <= start) start = end = -1;
  if (start == blockStart_ && end == blockEnd_) return;
  blockStart_ = start;
  blockEnd_ = end;
  UpdateStatus();
  area_->update();
  if (announce) emit blockChanged(blockStart_, blockEnd_);
}

void BinaryWindow::MoveCursorTo(qint64 frame) {
  // The cursor is clamped into the file, or to 0 when the file is empty.
  cursor_ = std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, length_ - 1));
  UpdateStatus();
  area_->update();
}

void BinaryWindow::ShowFound(qint64 start, qint64 end) {
  (void)end;
  // Only start is used. The pending stroke is committed, then the cursor moves to start and the
  // view centres it at the current scale.
  CommitStroke();
  MoveCursorTo(start);
  viewGiven_ = true;
  const double half = area_->width() / 2.0 * fpp_;
  SetView(start - static_cast<std::int64_t>(half), fpp_, true);
  emit cursorMoved(cursor_);
}

int BinaryWindow::VisibleCount() const {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit)
    n += (visible_ >> bit) & 1;
  return n;
}

QRect BinaryWindow::TraceRect() const {
  return area_->geometry();
}

QRect BinaryWindow::LaneRect(int bit) const {
  // Visible lanes share the area's height in bit order, and the last takes the remainder: 3 lanes
  // in 100 pixels are 33, 33 and 34 high. The early return ensures n is at least 1 before the
  // division.
  if (bit < 0 || bit > 7 || !(visible_ & bits::Mask(bit))) return {};
  const int n = VisibleCount();
  int index = 0;
  for (int b = 0; b < bit; ++b)
    index += (visible_ >> b) & 1;
  const QRect area = TraceRect();
  const int height = area.height() / n;
  const int top = area.top() + index * height;
  const int bottom = index == n - 1 ? area.bottom() : top + height - 1;
  return QRect(QPoint(area.left(), top), QPoint(area.right(), bottom));
}

std::vector<std::uint8_t> BinaryWindow::Columns() {
  std::vector<std::uint8_t> out;
  const int width = area_->width();
  if (!file_) {
    out.assign(static_cast<std::size_t>(std::max(width, 0)), 0);
    return out;
  }
  // The row is recomputed only when the width, the view or generation_ changed; otherwise the
  // cached copy is returned. The stroke overlay is added to the returned copy each time and never
  // enters the cache.
  if (shownWidth_ == width && shownFirst_ == first_ && shownFpp_ == fpp_ && shownGeneration_ == generation_) {
    out = shown_;
  } else {
    // A failed computation shows a blank row rather than a stale one.
    if (!columns_.Compute(*file_, first_, fpp_, width, out))
      out.assign(static_cast<std::size_t>(std::max(width, 0)), 0);
    shown_ = out;
    shownWidth_ = width;
    shownFirst_ = first_;
    shownFpp_ = fpp_;
    shownGeneration_ = generation_;
  }
  if (stroke_.active) {
    // The edit under way, as it will be once the drag or the keys stop.
    const auto [c0, c1] = ColumnsOfRange(stroke_.lo, stroke_.hi, first_, fpp_);
    const std::uint8_t mask = ActiveMask();
    for (int c = std::max(c0, 0); c <= std::min(c1, width - 1); ++c) {
      std::uint8_t& value = out[static_cast<std::size_t>(c)];
      // ClearBits previews the stroke with its bits removed; any other mode previews them added.
      value = static_cast<std::uint8_t>(mode_ == Mode::ClearBits ? (value & ~mask) : (value | mask));
    }
  }
  return out;
}

void BinaryWindow::PaintTraces(QWidget& area) {
  QPainter painter(&area);
  const int width = area.width();
  const int height = area.height();
  painter.fillRect(0, 0, width, height, QColor(0xFC, 0xFC, 0xFA));
  const std::vector<std::uint8_t> columns = Columns();

  if (blockStart_ >= 0) {
    // blockEnd_ is exclusive, hence the - 1.
    const auto [x0, x1] = ColumnsOfRange(blockStart_, blockEnd_ - 1, first_, fpp_);
    const int a = std::max(x0, 0);
    const int b = std::min(x1, width - 1);
    if (a <= b) painter.fillRect(a, 0, b - a + 1, height, QColor(0xFF, 0xEC, 0xA8));
  }
  if (length_ > 0) {
    // The frames past the file's end are no part of it.
    const int end = ColumnOfFrame(length_, first_, fpp_);
    if (end < width)
      painter.fillRect(std::max(end, 0), 0, width - std::max(end, 0), height, QColor(0xE4, 0xE4, 0xE4));
  }

  QFont labelFont = painter.font();
  labelFont.setPointSizeF(std::max(7.0, labelFont.pointSizeF() - 1));
  const QRect trace = TraceRect();
  int laneIndex = 0;
  for (int bit = 0; bit < 8; ++bit) {
    QRect lane = LaneRect(bit);
    if (lane.isEmpty()) continue;
    // LaneRect is in window coordinates and is moved into the area's own coordinates for painting.
    lane.translate(-trace.left(), -trace.top());
    // Every second visible lane gets a faint shade.
    if (laneIndex++ % 2 == 1) painter.fillRect(lane, QColor(0, 0, 0, 10));
    painter.setPen(QColor(0xC8, 0xC8, 0xC8));
    painter.drawLine(lane.left(), lane.bottom(), lane.right(), lane.bottom());

    // The lane's name in a band of its own above the marks, so that it never hides one; bold when its
    // bit is switched on for editing. A lane too low for both shows the marks alone.
    const std::uint8_t mask = bits::Mask(bit);
    const QColor color = BitColor(bit);
    QFont font = labelFont;
    font.setBold((switchedOn_ & mask) != 0);
    painter.setFont(font);
    const int band = painter.fontMetrics().height() + 1;
    // A name band is drawn only when the lane holds two bands plus 8 pixels; otherwise the marks
    // start just below a small inset.
    const bool named = lane.height() >= 2 * band + 8;
    if (named) {
      painter.setPen(color.darker(140));
      painter.drawText(QRect(lane.left() + 4, lane.top(), lane.width() - 8, band),
                       Qt::AlignLeft | Qt::AlignVCenter, QString("%1 %2").arg(bit).arg(BitName(bit)));
    }
    const int inset = lane.height() >= 12 ? 3 : 1;
    const int top = lane.top() + (named ? band : inset);
    const int markHeight = std::max(1, lane.bottom() - inset - top);
    // Each run of adjacent columns carrying the bit is filled as one rectangle.
    for (int x = 0; x < width;) {
      if (!(columns[static_cast<std::size_t>(x)] & mask)) {
        ++x;
        continue;
      }
      int end = x + 1;
      while (end < width && (columns[static_cast<std::size_t>(end)] & mask))
        ++end;
      painter.fillRect(x, top, end - x, markHeight, color);
      x = end;
    }
  }

  if (length_ > 0) {
    // The cursor line is drawn only when its column is on screen.
    const int x = ColumnOfFrame(cursor_, first_, fpp_);
    if (x >= 0 && x < width) {
      painter.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
      painter.drawLine(x, 0, x, height - 1);
    }
  }
  if (area.hasFocus()) {
    painter.setPen(QPen(QColor(0x40, 0x70, 0xC0), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width - 1, height - 1);
  }
}

void BinaryWindow::SetVisibleBits(std::uint8_t bits) {
  if (bits == visible_) return;
  visible_ = bits;
  UpdateLaneButtons();
  area_->update();
  emit activeBitsChanged();
}

void BinaryWindow::SetSwitchedOnBits(std::uint8_t bits) {
  if (bits == switchedOn_) return;
  // The pending stroke is committed before switchedOn_ changes, since EditRange reads ActiveMask()
  // at commit time.
  CommitStroke();
  switchedOn_ = bits;
  UpdateLaneButtons();
  area_->update();
  emit activeBitsChanged();
}

void BinaryWindow::SetMode(Mode mode) {
  if (mode == mode_) return;
  CommitStroke();
  // An edit mode needs a nonzero ActiveMask(); without one the mode stays as it was, after the
  // stroke was already committed.
  if (mode != Mode::Normal && ActiveMask() == 0) {
    ui_.Error(text::kSelectActiveBits);
    return;
  }
  mode_ = mode;
  UpdateTitle();
}

bool BinaryWindow::EditBlock(BitOperation operation) {
  CommitStroke();
  if (ActiveMask() == 0) {
    ui_.Error(text::kSelectActiveBits);
    return false;
  }
  if (blockStart_ < 0) {
    ui_.Error(text::kNoBlockSelected);
    return false;
  }
  // The exclusive block end becomes the inclusive last frame.
  return EditRange(operation, blockStart_, blockEnd_ - 1);
}

bool BinaryWindow::EditRange(BitOperation operation, std::int64_t a, std::int64_t b) {
  if (!file_) return false;
  const std::uint8_t mask = ActiveMask();
  if (mask == 0) {
    ui_.Error(text::kSelectActiveBits);
    return false;
  }
  if (!writable_) {
    ui_.Error(fmt::format(fmt::runtime(kReadOnly), path_));
    return false;
  }
  // a and b may come in either order. They are clipped to the file as lo..hi inclusive, and a
  // range wholly outside it returns false.
  const std::int64_t lo = std::max<std::int64_t>(0, std::min(a, b));
  const std::int64_t hi = std::min(length_ - 1, std::max(a, b));
  if (lo > hi) return false;
  FileEditor editor(path_, true, undo_, ui_, FileEditor::Settings{undoBufferSize_, nullptr, nullptr});
  // The undo copy is on the disk before a byte changes; without it the edit is not made.
  if (!editor.BeginOverwrite(lo, hi)) return false;
  const BitEditResult result = EditBits(*file_, operation, mask, lo, hi, modified_);
  editor.EndOverwrite();
  // The summary chunks over lo..hi are marked dirty, and generation_ voids the cached row. The
  // repaint and bitsChanged follow whatever EditBits returned, but only Done counts as success.
  columns_.Invalidate(lo, hi);
  ++generation_;
  area_->update();
  emit bitsChanged();
  return result == BitEditResult::Done;
}

bool BinaryWindow::EditFile(const std::function<bool(FileEditor&)>& edit) {
  CommitStroke();
  if (!file_) return false;
  if (!writable_) {
    ui_.Error(fmt::format(fmt::runtime(kReadOnly), path_));
    return false;
  }
  // Cut and Paste insert put a new file in the old one's place: ours is opened again afterwards.
  file_.reset();
  FileEditor editor(path_, true, undo_, ui_, FileEditor::Settings{undoBufferSize_, nullptr, nullptr});
  const bool done = edit(editor);
  // Whether or not the edit was done, the file is reopened and the summary forgotten, because the
  // length may have shifted. The cursor is then clamped to the new length.
  OpenFile();
  columns_.Forget();
  cursor_ = std::clamp<std::int64_t>(cursor_, 0, std::max<std::int64_t>(0, length_ - 1));
  UpdateScrollBar();
  UpdateStatus();
  area_->update();
  if (done) emit bitsChanged();
  return done;
}

bool BinaryWindow::CopyBlock(PasteBuffer& buffer) {
  CommitStroke();
  if (!file_ || blockStart_ < 0) {
    QApplication::beep();
    return false;
  }
  FileEditor editor(path_, true, undo_, ui_, FileEditor::Settings{undoBufferSize_, nullptr, nullptr});
  // The block end is exclusive, so the copy ends at blockEnd_ - 1.
  return editor.Copy(blockStart_, blockEnd_ - 1, buffer);
}

bool BinaryWindow::CutBlock(PasteBuffer& buffer) {
  if (blockStart_ < 0) {
    QApplication::beep();
    return false;
  }
  const std::int64_t lo = blockStart_;
  const std::int64_t hi = blockEnd_ - 1;
  // The block and cursor change only after a successful cut: the block is cleared and the cursor
  // goes to where the cut began.
  if (!EditFile([&](FileEditor& editor) { return editor.Cut(lo, hi, buffer); })) return false;
  SetBlockFrames(-1, -1, true);
  MoveCursorTo(lo);
  emit cursorMoved(cursor_);
  return true;
}

bool BinaryWindow::PasteInsert(PasteBuffer& buffer) {
  if (!buffer.HoldsData(true)) {
    QApplication::beep();
    return false;
  }
  const std::int64_t at = cursor_;
  return EditFile([&](FileEditor& editor) { return editor.PasteInsert(at, buffer); });
}

bool BinaryWindow::PasteOver(PasteBuffer& buffer) {
  if (!buffer.HoldsData(true)) {
    QApplication::beep();
    return false;
  }
  std::int64_t n = 0;
  {
    // The buffer's length is read first so that the pasted frames can become the block. Pasting 50
    // frames at 200 selects 200..250, end exclusive.
    DetectionFile pasted(&ui_);
    if (!pasted.Open(buffer.Path(true), kOpenRead)) return false;
    n = pasted.GetLength();
  }
  // Pasting over may start at the very end of the file, but no later.
  const std::int64_t at = std::min(cursor_, length_);
  if (!EditFile([&](FileEditor& editor) { return editor.PasteOver(at, buffer); })) return false;
  SetBlockFrames(at, at + n, true);
  return true;
}

bool BinaryWindow::PasteFill(PasteBuffer& buffer) {
  CommitStroke();
  if (blockStart_ < 0) {
    ui_.Error(text::kNoBlockSelected);
    return false;
  }
  if (!buffer.HoldsData(true)) {
    QApplication::beep();
    return false;
  }
  const std::int64_t lo = blockStart_;
  const std::int64_t hi = blockEnd_ - 1;
  return EditFile([&](FileEditor& editor) { return editor.PasteFill(lo, hi, buffer); });
}

void BinaryWindow::ExtendStroke(std::int64_t from, std::int64_t to) {
  // The stroke only grows. Each range is clipped to the file and merged into the pending one, so
  // going back over frames never shrinks it. An empty file gives lo > hi and no stroke.
  const std::int64_t lo = std::max<std::int64_t>(0, std::min(from, to));
  const std::int64_t hi = std::min(length_ - 1, std::max(from, to));
  if (lo > hi) return;
  if (!stroke_.active) {
    stroke_ = {true, lo, hi};
  } else {
    stroke_.lo = std::min(stroke_.lo, lo);
    stroke_.hi = std::max(stroke_.hi, hi);
  }
  area_->update();
}

bool BinaryWindow::CommitStroke() {
  strokeTimer_.stop();
  if (!stroke_.active) return true;
  // The stroke is copied and cleared before EditRange, so it is no longer pending even when the
  // edit fails.
  const Stroke stroke = stroke_;
  stroke_ = {};
  return EditRange(mode_ == Mode::ClearBits ? BitOperation::Clear : BitOperation::Set, stroke.lo, stroke.hi);
}

bool BinaryWindow::UndoLastEdit() {
  CommitStroke();
  if (!file_) return false;
  // The kind and range are read before undo_ is handed to the editor.
  const bool known = undo_.kind != EditKind::Nothing;
  const std::int64_t first = undo_.editFirst;
  const std::int64_t last = undo_.editLast;
  // The engine restores through a file object of its own; ours is read again afterwards.
  file_.reset();
  FileEditor editor(path_, true, undo_, ui_, FileEditor::Settings{undoBufferSize_, nullptr, nullptr});
  const UndoResult result = editor.UndoLastEdit();
  const std::int64_t lengthBefore = length_;
  OpenFile();
  // The summary is patched over the undone range only when the edit's kind was known and the
  // length is unchanged; otherwise it is dropped and rebuilt.
  if (!known || length_ != lengthBefore) {
    columns_.Forget();
  } else {
    columns_.Invalidate(first, last);
  }
  area_->update();
  switch (result) {
    case UndoResult::Done:
      emit bitsChanged();
      return true;
    case UndoResult::NothingToUndo:
      ui_.Information(fmt::format(fmt::runtime(kNothingToUndo), path_));
      return false;
    case UndoResult::FileChanged:
      ui_.Error(fmt::format(fmt::runtime(kChangedSince), path_));
      return false;
    case UndoResult::Failed:
      return false;
  }
  return false;
}

void BinaryWindow::SelectModifiedArea() {
  CommitStroke();
  const auto selection = velt::SelectModifiedArea(modified_, Resolution(), length_);
  if (selection) {
    // The selection's to is inclusive, so one is added for the exclusive block end.
    SetBlockFrames(selection->from, selection->to + 1, true);
  } else {
    SetBlockFrames(-1, -1, true);
  }
}

void BinaryWindow::ChooseVisibleBits() {
  QDialog dialog(this);
  dialog.setWindowTitle("Visible bits");
  auto* layout = new QVBoxLayout(&dialog);
  auto* grid = new QGridLayout;
  std::array<QCheckBox*, 8> boxes{};
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // OK is disabled while no box is checked.
  const auto refresh = [&] {
    bool any = false;
    for (QCheckBox* box : boxes)
      any = any || box->isChecked();
    buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
  };
  for (int bit = 0; bit < 8; ++bit) {
    auto* box = new QCheckBox(QString("&%1  %2").arg(bit).arg(BitName(bit)), &dialog);
    box->setIcon(QIcon(Swatch(bit)));
    box->setChecked((visible_ & bits::Mask(bit)) != 0);
    QObject::connect(box, &QCheckBox::toggled, &dialog, refresh);
    boxes[static_cast<std::size_t>(bit)] = box;
    // Two columns of four, with bits 0 to 3 in the first.
    grid->addWidget(box, bit % 4, bit / 4);
  }
  layout->addLayout(grid);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  refresh();
  if (dialog.exec() != QDialog::Accepted) return;
  std::uint8_t chosen = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (boxes[static_cast<std::size_t>(bit)]->isChecked())
      chosen = static_cast<std::uint8_t>(chosen | bits::Mask(bit));
  }
  // Nothing changes when the dialog is cancelled; otherwise the pending stroke is committed before
  // the lanes change.
  CommitStroke();
  SetVisibleBits(chosen);
}

void BinaryWindow::Reload() {
  CommitStroke();
  // Nothing is written. The file is reopened from the disk, the summary is dropped and the cursor
  // is clamped to the new length.
  file_.reset();
  OpenFile();
  columns_.Forget();
  cursor_ = std::clamp<std::int64_t>(cursor_, 0, std::max<std::int64_t>(0, length_ - 1));
  UpdateScrollBar();
  UpdateStatus();
  area_->update();
}

DeskWindowState BinaryWindow::State() const {
  DeskWindowState state;
  state.kind = DeskWindowState::Kind::Detection;
  state.path = path_;
  const QRect g = geometry();
  state.left = g.left();
  state.top = g.top();
  state.width = g.width();
  state.height = g.height();
  state.firstFrame = first_;
  state.framesPerPixel = fpp_;
  state.cursor = cursor_;
  state.blockStart = blockStart_;
  state.blockEnd = blockEnd_;
  state.maximized = isMaximized();
  return state;
}

void BinaryWindow::RestoreState(const DeskWindowState& state) {
  // A stored geometry is applied only when it has a size. The view goes through ShowView, so it is
  // neither clamped nor announced, and later resizes do not refit it.
  if (state.width > 0 && state.height > 0) setGeometry(state.left, state.top, state.width, state.height);
  ShowView(state.firstFrame, state.framesPerPixel);
  MoveCursorTo(state.cursor);
  ShowBlock(state.blockStart, state.blockEnd);
  if (state.maximized) showMaximized();
}

void BinaryWindow::PressAt(int x, Qt::KeyboardModifiers modifiers) {
  // A new press ends any pending stroke.
  CommitStroke();
  if (length_ <= 0) return;
  const std::int64_t frame = std::clamp<std::int64_t>(FrameAt(x), 0, length_ - 1);
  dragging_ = true;
  // In an edit mode a press starts a one-frame stroke at once. With no active bits, the drag is
  // cancelled and an error shown.
  if (mode_ != Mode::Normal) {
    if (ActiveMask() == 0) {
      dragging_ = false;
      ui_.Error(text::kSelectActiveBits);
      return;
    }
    MoveCursorTo(frame);
    ExtendStroke(frame, frame);
    emit cursorMoved(cursor_);
    return;
  }
  MoveCursorTo(frame);
  emit cursorMoved(cursor_);
  // In Normal mode a drag selects a block, or with ctrlSelectsBlocks_ set only while Ctrl is held;
  // otherwise the drag moves the cursor.
  selecting_ = !ctrlSelectsBlocks_ || (modifiers & Qt::ControlModifier);
  anchor_ = frame;
}

void BinaryWindow::DragTo(int x) {
  if (!dragging_ || length_ <= 0) return;
  const std::int64_t frame = std::clamp<std::int64_t>(FrameAt(x), 0, length_ - 1);
  if (mode_ != Mode::Normal) {
    // The stroke grows from the previous cursor to the new frame, so a fast drag leaves no gaps
    // between mouse events.
    ExtendStroke(cursor_, frame);
    MoveCursorTo(frame);
    emit cursorMoved(cursor_);
    return;
  }
  if (selecting_) {
    // The block runs from the anchor to the frame inclusive, whichever way the drag goes: from 10
    // back to 4 it is 4..11, end exclusive.
    SetBlockFrames(std::min(anchor_, frame), std::max(anchor_, frame) + 1, true);
  } else {
    MoveCursorTo(frame);
    emit cursorMoved(cursor_);
  }
}

void BinaryWindow::Release() {
  if (!dragging_) return;
  dragging_ = false;
  selecting_ = false;
  // Releasing in an edit mode writes the stroke at once, without waiting for the timer.
  if (mode_ != Mode::Normal) CommitStroke();
}

void BinaryWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (key == Qt::Key_F6) return SetMode(Mode::SetBits);
  if (key == Qt::Key_F7) return SetMode(Mode::ClearBits);
  if (key == Qt::Key_F8) return SetMode(Mode::Normal);
  if (ctrl && key == Qt::Key_Z) {
    UndoLastEdit();
    return;
  }
  if (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
    // Keyboard zoom keeps the cursor's column fixed, clamped into the area when the cursor is off
    // screen. Minus doubles frames per pixel, and plus or equals halves it.
    const int x = std::clamp(ColumnOf(cursor_), 0, std::max(0, area_->width() - 1));
    Zoom(key == Qt::Key_Minus ? 2.0 : 0.5, x);
    return;
  }
  std::int64_t target = -1;
  switch (key) {
    case Qt::Key_Left:
      // Arrow keys move by Resolution(), about one column per step.
      target = cursor_ - Resolution();
      break;
    case Qt::Key_Right:
      target = cursor_ + Resolution();
      break;
    case Qt::Key_Home:
      target = 0;
      break;
    case Qt::Key_End:
      target = length_ - 1;
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  if (length_ <= 0) return;
  target = std::clamp<std::int64_t>(target, 0, length_ - 1);
  // In an edit mode each key grows the stroke and restarts the settle timer. The stroke is written
  // when the keys pause for kStrokeSettleMs or when another action commits it.
  if (mode_ != Mode::Normal) {
    if (ActiveMask() == 0) {
      ui_.Error(text::kSelectActiveBits);
      return;
    }
    ExtendStroke(cursor_, target);
    strokeTimer_.start();
  }
  MoveCursorTo(target);
  const int x = ColumnOf(cursor_);
  // A cursor moved off screen is centred, and the view is marked as chosen.
  if (x < 0 || x >= area_->width()) {
    viewGiven_ = true;
    SetView(cursor_ - static_cast<std::int64_t>(area_->width() / 2.0 * fpp_), fpp_, true);
  }
  emit cursorMoved(cursor_);
}

void BinaryWindow::closeEvent(QCloseEvent* event) {
  // A pending stroke is written before the window closes.
  CommitStroke();
  QWidget::closeEvent(event);
}

}  // namespace velt::desk
