/*
 * Paints a soundfile window from state set through the setters, each of which only stores a value
 * and asks for a repaint. paintEvent draws the top strip, then the lanes with block, detection
 * marks and waveform, then markers, cursor and the time axis. Per-column peaks come from the
 * overview when it matches the file and has a level for the zoom, else from samples read for the
 * visible frames. ComputeMarks ORs detection bytes per column, directly when zoomed in and through
 * a cached per-256-frame summary further out; scratch vectors are members so repaints reuse their
 * storage.
 */
#include "desk/waveform_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/buffered_file.h"
#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/format_time.h"
#include "core/wave_file.h"
#include "desk/binary_window.h"
#include "desk/overview.h"

namespace velt::desk {
namespace {

// Beyond this many visible frames the samples are not read for a paint: the overview is waited for.
constexpr std::int64_t kDirectFrames = 1 << 22;
// Frames per summary byte, and blocks per read: a summary miss reads 64 × 256 = 16384 detection
// bytes at once.
constexpr std::int64_t kSummaryBlock = 256;
constexpr std::int64_t kSummaryPiece = 64;  // summary blocks read at once

const QColor kBackground(250, 250, 246);
const QColor kLaneBackground(255, 255, 255);
const QColor kWave(24, 86, 64);
const QColor kWaveOff(170, 176, 172);
const QColor kZeroLine(200, 204, 200);
const QColor kBlock(196, 222, 255);
const QColor kCursor(208, 16, 16);
const QColor kMarker(200, 0, 160);
const QColor kModified(236, 160, 20);
const QColor kAxisText(60, 60, 60);
const QColor kPlayingFrame(30, 150, 60);

// Which row of a lane a bit's marks take, and whether the bit belongs to the right channel.
int RowOf(int bit) {
  switch (bit) {
    case 1:
    case 3:
      return 0;
    case 2:
    case 4:
      return 1;
    case 6:
    case 7:
      return 2;
    default:
      return 3;
  }
}

// Bits 3, 4 and 7 go on the second lane of a stereo file; with EitherChannelBit, bits 0 and 5 go
// on every lane.
bool RightBit(int bit) {
  return bit == 3 || bit == 4 || bit == 7;
}

bool EitherChannelBit(int bit) {
  return bit == 0 || bit == 5;
}

// A tick step (seconds) that leaves at least minPixels between labels.
double TickStep(double pixelsPerSecond, double minPixels) {
  static constexpr double kSteps[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                      0.1,    0.2,    0.5,    1,     2,     5,     10,   15,   30,
                                      60,     120,    300,    600,   900,   1800,  3600, 7200, 14400};
  // The first step wide enough wins: at 100 pixels per second and 90 minimum, 0.5 s gives 50
  // pixels and 1 s gives 100, so the step is 1 s.
  for (double step : kSteps) {
    if (step * pixelsPerSecond >= minPixels) return step;
  }
  return 28800;
}

}  // namespace

QColor BitColour(int bit) {
  // One colour per bit throughout the workstation: the binary window's.
  return BitColor(bit);
}

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 120);
  setMouseTracking(false);
}

WaveformView::~WaveformView() = default;

void WaveformView::SetSources(WaveFile* file, const Overview* overview, DetectionFile* detection) {
  file_ = file;
  overview_ = overview;
  // The cached summary belongs to one detection file, so it is dropped only when the pointer
  // changes.
  if (detection != detection_) ForgetMarks();
  detection_ = detection;
  update();
}

void WaveformView::SetShape(int channels, int samplesPerSec, std::int64_t frames) {
  // Channels and rate stay at least 1, so lane splits and time divisions never divide by zero; a
  // new frame count also drops the summary.
  channels_ = std::max(1, channels);
  samplesPerSec_ = std::max(1, samplesPerSec);
  if (frames != frames_) ForgetMarks();
  frames_ = std::max<std::int64_t>(0, frames);
  update();
}

void WaveformView::ForgetMarks() {
  summary_.clear();
  summaryKnown_.clear();
  update();
}

void WaveformView::SetOverviewProgress(std::optional<double> fraction) {
  overviewProgress_ = fraction;
  update();
}

void WaveformView::SetView(double firstFrame, double framesPerPixel) {
  firstFrame_ = firstFrame;
  // A zero or negative zoom falls back to one frame per pixel, so FrameToX never divides by zero
  // or turns direction.
  framesPerPixel_ = framesPerPixel > 0 ? framesPerPixel : 1;
  update();
}

void WaveformView::SetCursor(std::int64_t frame) {
  cursor_ = frame;
  update();
}

void WaveformView::SetBlock(std::optional<std::pair<std::int64_t, std::int64_t>> block) {
  block_ = block;
  update();
}

void WaveformView::SetMarkers(const std::vector<FileMarker>& markers) {
  markers_ = markers;
  update();
}

void WaveformView::SetModifiedArea(std::optional<std::pair<std::int64_t, std::int64_t>> area) {
  modified_ = area;
  update();
}

void WaveformView::SetChannelSwitch(ChannelSwitch channels) {
  channelSwitch_ = channels;
  update();
}

void WaveformView::SetPlaying(bool playing) {
  playing_ = playing;
  update();
}

std::int64_t WaveformView::XToFrame(double x) const {
  const double exact = firstFrame_ + x * framesPerPixel_;
  // Zoomed in, a click goes to the nearest frame boundary; further out, to the frame under the
  // pixel. With 0.25 frames per pixel and first frame 0, x 7 gives 1.75, rounded to 2.
  const double frame = framesPerPixel_ < 1 ? std::round(exact) : std::floor(exact);
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(frame), 0, frames_);
}

QRect WaveformView::LanesRect() const {
  // At least 2 pixels tall even when the widget is shorter than the strip and axis together.
  return {0, kTopStrip, width(), std::max(2, height() - kTopStrip - kAxisHeight)};
}

QRect WaveformView::LaneRect(int lane) const {
  const QRect all = LanesRect();
  const int lanes = channels_;
  // Integer splits make the lanes tile without gaps: 100 pixels over 3 lanes give 0–33, 33–66 and
  // 66–100.
  const int top = all.top() + all.height() * lane / lanes;
  const int bottom = all.top() + all.height() * (lane + 1) / lanes;
  return {all.left(), top, all.width(), bottom - top};
}

bool WaveformView::ReadSamples(std::int64_t from, std::int64_t count, std::vector<float>& out) {
  out.clear();
  if (file_ == nullptr || count <= 0) return false;
  from = std::clamp<std::int64_t>(from, 0, frames_);
  count = std::min(count, frames_ - from);
  if (count <= 0) return false;
  out.resize(static_cast<std::size_t>(count * channels_));
  if (file_->Seek(from, SeekOrigin::Begin) < 0) return false;
  const std::int64_t got = file_->ReadSamples(out.data(), count);
  if (got <= 0) return false;
  // A short read shrinks the buffer to the frames actually got; callers take the frame count from
  // its size.
  out.resize(static_cast<std::size_t>(got * channels_));
  return true;
}

bool WaveformView::ComputeColumns(int columns, std::vector<Column>& out) {
  // Each entry starts empty (min above max), which the drawing loop skips; entries are
  // interleaved, channel c of column x at x * channels + c.
  out.assign(static_cast<std::size_t>(columns * channels_), Column{1, -1});
  const double fpp = framesPerPixel_;
  // The overview is used only when it is open, has this file's frames and channels, and has a
  // level for this zoom; otherwise, or when it gives no columns, the samples are read.
  if (overview_ != nullptr && overview_->IsOpen() && overview_->Frames() == frames_ &&
      overview_->Channels() == channels_ && Overview::LevelFor(fpp) >= 0) {
    std::vector<Peak> peaks;
    if (overview_->Columns(firstFrame_, fpp, columns, peaks)) {
      for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = Column{static_cast<float>(peaks[i].min), static_cast<float>(peaks[i].max)};
      }
      return true;
    }
  }
  const std::int64_t from = static_cast<std::int64_t>(std::floor(firstFrame_));
  const std::int64_t count = static_cast<std::int64_t>(std::ceil(columns * fpp)) + 1;
  // Too long a stretch to read per paint: false, and paintEvent shows the overview progress. With
  // 1000 columns at 8192 frames per pixel, count is 8192001, above 1 << 22 = 4194304.
  if (count > kDirectFrames) return false;
  // Nothing readable leaves every column empty but still counts as drawn, so no progress text
  // appears.
  if (!ReadSamples(from, count, samples_)) return true;  // nothing to draw there
  const std::int64_t got = static_cast<std::int64_t>(samples_.size()) / channels_;
  for (std::int64_t i = 0; i < got; ++i) {
    // Each frame falls into the column whose pixel covers its start; frames of the extra read past
    // the right edge land outside and are skipped.
    const int x = static_cast<int>(std::floor((static_cast<double>(from + i) - firstFrame_) / fpp));
    if (x < 0 || x >= columns) continue;
    for (int c = 0; c < channels_; ++c) {
      Column& col = out[static_cast<std::size_t>(x * channels_ + c)];
      const float v = samples_[static_cast<std::size_t>(i * channels_ + c)];
      if (col.min > col.max) {
        col = Column{v, v};
      } else {
        col.min = std::min(col.min, v);
        col.max = std::max(col.max, v);
      }
    }
  }
  return true;
}

std::uint8_t WaveformView::SummaryOf(std::int64_t block) {
  if (detection_ == nullptr || block < 0) return 0;
  const std::int64_t length = detection_->GetLength();
  // Rounded up so a final partial block counts: a 1000-byte detection file has 4 blocks.
  const std::int64_t blocks = (length + kSummaryBlock - 1) / kSummaryBlock;
  if (block >= blocks) return 0;
  // A change in the detection file's length resizes the cache and forgets every block read so far.
  if (static_cast<std::int64_t>(summary_.size()) != blocks) {
    summary_.assign(static_cast<std::size_t>(blocks), 0);
    summaryKnown_.assign(static_cast<std::size_t>(blocks), false);
  }
  if (!summaryKnown_[static_cast<std::size_t>(block)]) {
    // A miss reads the whole aligned piece of 64 blocks around the block: block 130 reads blocks
    // 128 to 191, or up to the last block.
    const std::int64_t first = block / kSummaryPiece * kSummaryPiece;
    const std::int64_t last = std::min(blocks, first + kSummaryPiece);
    const std::int64_t from = first * kSummaryBlock;
    const std::int64_t count = std::min(length, last * kSummaryBlock) - from;
    bytes_.resize(static_cast<std::size_t>(count));
    std::int64_t got = 0;
    // A failed seek leaves got at 0, so the piece is summarised as unmarked.
    if (detection_->Seek(from, SeekOrigin::Begin) >= 0) got = detection_->Read(bytes_.data(), count);
    for (std::int64_t b = first; b < last; ++b) {
      std::uint8_t bits = 0;
      const std::int64_t lo = (b - first) * kSummaryBlock;
      // Blocks past a short read get no bits but are still marked as read, so they are not read
      // again.
      const std::int64_t hi = std::min(got, lo + kSummaryBlock);
      for (std::int64_t i = lo; i < hi; ++i)
        bits |= bytes_[static_cast<std::size_t>(i)];
      summary_[static_cast<std::size_t>(b)] = bits;
      summaryKnown_[static_cast<std::size_t>(b)] = true;
    }
  }
  return summary_[static_cast<std::size_t>(block)];
}

void WaveformView::ComputeMarks(int columns, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<std::size_t>(columns), 0);
  if (detection_ == nullptr) return;
  const double fpp = framesPerPixel_;
  const std::int64_t length = detection_->GetLength();
  // Up to 256 frames per pixel the bytes under the view are read directly, one per frame; further
  // out each column ORs the cached block summaries.
  if (fpp <= static_cast<double>(kSummaryBlock)) {
    const std::int64_t from =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(firstFrame_)), 0, length);
    const std::int64_t count =
        std::min<std::int64_t>(length - from, static_cast<std::int64_t>(std::ceil(columns * fpp)) + 1);
    if (count <= 0) return;
    bytes_.resize(static_cast<std::size_t>(count));
    if (detection_->Seek(from, SeekOrigin::Begin) < 0) return;
    const std::int64_t got = detection_->Read(bytes_.data(), count);
    for (std::int64_t i = 0; i < got; ++i) {
      const std::uint8_t b = bytes_[static_cast<std::size_t>(i)];
      if (b == 0) continue;
      // A sample wider than a pixel marks every column it covers.
      const double x0 = (static_cast<double>(from + i) - firstFrame_) / fpp;
      const int first = std::max(0, static_cast<int>(std::floor(x0)));
      // A frame covers pixels x0 to x0 + 1/fpp: with fpp 0.25 a frame at x0 8 marks columns 8 to
      // 11, with fpp 4 one at x0 2.25 marks column 2 only.
      const int last = std::min(columns - 1, static_cast<int>(std::ceil(x0 + 1.0 / fpp)) - 1);
      for (int x = first; x <= std::max(first, last) && x < columns; ++x)
        out[static_cast<std::size_t>(x)] |= b;
    }
    return;
  }
  for (int x = 0; x < columns; ++x) {
    const double start = firstFrame_ + x * fpp;
    if (start >= static_cast<double>(length)) break;
    const std::int64_t b0 = static_cast<std::int64_t>(std::floor(start)) / kSummaryBlock;
    // The blocks covering the column's frames [start, start + fpp): with fpp 1000 and start 5000
    // they are blocks 19 to 23. Whole blocks are ORed, so a mark can spread up to a block beyond
    // its frames.
    const std::int64_t b1 = (static_cast<std::int64_t>(std::ceil(start + fpp)) - 1) / kSummaryBlock;
    std::uint8_t bits = 0;
    for (std::int64_t b = b0; b <= b1; ++b)
      bits |= SummaryOf(b);
    out[static_cast<std::size_t>(x)] = bits;
  }
}

void WaveformView::DrawSamples(QPainter& painter, int channel, const QRect& lane) {
  const double mid = lane.top() + lane.height() / 2.0;
  // Sample values are scaled so that ±32768 reaches 2 pixels short of the lane's edges.
  const double scale = (lane.height() / 2.0 - 2) / 32768.0;
  // One frame before the view and a few past its right edge are read so the line runs off both
  // sides instead of stopping short.
  const std::int64_t from = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(firstFrame_)) - 1);
  const std::int64_t count = static_cast<std::int64_t>(std::ceil(width() * framesPerPixel_)) + 3;
  if (!ReadSamples(from, count, samples_)) return;
  const std::int64_t got = static_cast<std::int64_t>(samples_.size()) / channels_;
  std::vector<QPointF> points;
  points.reserve(static_cast<std::size_t>(got));
  for (std::int64_t i = 0; i < got; ++i) {
    // Each point stands at the middle of its frame's width: with 0.1 frames per pixel, 5 pixels
    // in.
    const double x = FrameToX(static_cast<double>(from + i)) + 0.5 / framesPerPixel_;
    const double y = mid - samples_[static_cast<std::size_t>(i * channels_ + channel)] * scale;
    points.emplace_back(x, y);
  }
  if (points.empty()) return;
  painter.drawPolyline(points.data(), static_cast<int>(points.size()));
  if (1.0 / framesPerPixel_ >= 6) {
    painter.save();
    painter.setBrush(painter.pen().color());
    for (const QPointF& p : points)
      painter.drawEllipse(p, 2.0, 2.0);
    painter.restore();
  }
}

void WaveformView::DrawAxis(QPainter& painter) {
  const QRect axis(0, height() - kAxisHeight, width(), kAxisHeight);
  painter.fillRect(axis, kBackground);
  painter.setPen(kAxisText);
  painter.drawLine(axis.topLeft(), axis.topRight());
  const double pixelsPerSecond = samplesPerSec_ / framesPerPixel_;
  const double step = TickStep(pixelsPerSecond, 90);
  const double firstSecond = firstFrame_ / samplesPerSec_;
  const double lastSecond = (firstFrame_ + width() * framesPerPixel_) / samplesPerSec_;
  // Times carry milliseconds; closer in than a millisecond between ticks the labels are sample numbers.
  const bool sampleLabels = step < 0.001;
  // For sample labels the same table is read as frame counts against pixels per frame: at 0.1
  // frames per pixel, 10 pixels a frame, the step is 10 frames.
  const double frameStep = sampleLabels ? TickStep(1.0 / framesPerPixel_, 90) : step * samplesPerSec_;
  const double firstTick = sampleLabels ? std::ceil(firstFrame_ / frameStep) * frameStep
                                        : std::ceil(firstSecond / step) * step * samplesPerSec_;
  const double lastTick = lastSecond * samplesPerSec_;
  for (double tick = firstTick; tick <= lastTick; tick += frameStep) {
    const double x = FrameToX(tick);
    painter.drawLine(QPointF(x, axis.top()), QPointF(x, axis.top() + 4));
    const auto frame = static_cast<std::int64_t>(std::llround(tick));
    const QString label =
        sampleLabels ? QString::number(frame) : QString::fromStdString(FormatTime(frame, samplesPerSec_));
    painter.drawText(QRectF(x + 3, axis.top() + 2, 120, kAxisHeight - 3), Qt::AlignLeft | Qt::AlignVCenter,
                     label);
  }
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  const int columns = width();
  const double fpp = framesPerPixel_;
  auto span = [this](std::int64_t a, std::int64_t b) {
    // The columns a frame range [a, b) takes, at least one pixel wide.
    const double x0 = FrameToX(static_cast<double>(a));
    const double x1 = std::max(FrameToX(static_cast<double>(b)), x0 + 1);
    return std::pair<double, double>{x0, x1};
  };

  // The top strip: modified area and markers.
  const QRect top(0, 0, width(), kTopStrip);
  if (modified_) {
    // The modified area is inclusive, hence the + 1 to its last frame.
    const auto [x0, x1] = span(modified_->first, modified_->second + 1);
    painter.fillRect(QRectF(x0, top.bottom() - 4, x1 - x0, 4), kModified);
  }

  const QRect lanes = LanesRect();
  painter.fillRect(lanes, kLaneBackground);
  if (block_) {
    const auto [x0, x1] = span(block_->first, block_->second);
    painter.fillRect(QRectF(x0, 0, x1 - x0, lanes.bottom() + 1), kBlock);
  }

  // Past the end of the file the lanes stay background.
  const double endX = FrameToX(static_cast<double>(frames_));
  if (endX < width())
    painter.fillRect(QRectF(endX, lanes.top(), width() - endX, lanes.height()), kBackground);

  std::vector<std::uint8_t>& marks = marks_;
  // Marks are computed once per paint and shared by every lane.
  ComputeMarks(columns, marks);

  bool drawn = true;
  // Above one frame per pixel the waveform is drawn from column peaks; at one or closer each lane
  // reads its own samples in DrawSamples.
  if (fpp > 1) drawn = ComputeColumns(columns, columns_);
  for (int lane = 0; lane < channels_; ++lane) {
    const QRect r = LaneRect(lane);
    // Only lane 0 of a stereo file dims for LeftOff, and lane 1 for RightOff; other lanes always
    // draw in the normal colour.
    const bool off = (lane == 0 && channelSwitch_ == ChannelSwitch::LeftOff && channels_ == 2) ||
                     (lane == 1 && channelSwitch_ == ChannelSwitch::RightOff);
    const double mid = r.top() + r.height() / 2.0;
    painter.setPen(kZeroLine);
    painter.drawLine(QPointF(0, mid), QPointF(std::min<double>(width(), endX), mid));
    // Detection marks: a tinted column over the waveform and a solid tick in the bit's row.
    for (int x = 0; x < columns; ++x) {
      const std::uint8_t bits = marks[static_cast<std::size_t>(x)];
      if (bits == 0) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if ((bits & bits::Mask(bit)) == 0) continue;
        // Bits 0 and 5, and every bit of a mono file, show on each lane; in a stereo file right
        // bits show on lane 1 and the rest on lane 0.
        const bool onLane = EitherChannelBit(bit) || channels_ == 1 || (RightBit(bit) == (lane == 1));
        if (!onLane) continue;
        QColor tint = BitColour(bit);
        // Translucent, so several bits marked in the same column stay visible.
        tint.setAlpha(80);
        painter.fillRect(QRect(x, r.top(), 1, r.height()), tint);
        painter.fillRect(QRect(x, MarkRowY(lane, RowOf(bit)), 1, kMarkRow), BitColour(bit));
      }
    }
    painter.setPen(off ? kWaveOff : kWave);
    if (fpp <= 1) {
      painter.setRenderHint(QPainter::Antialiasing, true);
      DrawSamples(painter, lane, r);
      painter.setRenderHint(QPainter::Antialiasing, false);
    } else if (drawn) {
      const double scale = (r.height() / 2.0 - 2) / 32768.0;
      float prevMin = 0;
      float prevMax = 0;
      bool prev = false;
      for (int x = 0; x < columns; ++x) {
        Column c = columns_[static_cast<std::size_t>(x * channels_ + lane)];
        if (c.min > c.max) {
          prev = false;
          continue;
        }
        // Joined to the neighbour so that a steep stretch has no gaps between columns.
        if (prev) {
          // Uses the neighbour's unjoined range: previous 100..200 and current 500..600 draw
          // 200..600, so the line meets the previous column.
          c.min = std::min(c.min, prevMax);
          c.max = std::max(c.max, prevMin);
        }
        prevMin = columns_[static_cast<std::size_t>(x * channels_ + lane)].min;
        prevMax = columns_[static_cast<std::size_t>(x * channels_ + lane)].max;
        prev = true;
        const int y0 = static_cast<int>(std::lround(mid - c.max * scale));
        const int y1 = static_cast<int>(std::lround(mid - c.min * scale));
        painter.drawLine(x, y0, x, y1);
      }
    }
    if (channels_ > 1) {
      painter.setPen(kAxisText);
      painter.drawText(QRect(4, r.top() + 4 * kMarkRow, 20, 16), Qt::AlignLeft, lane == 0 ? "L" : "R");
    }
    if (lane > 0) {
      painter.setPen(kZeroLine.darker(130));
      painter.drawLine(0, r.top(), width(), r.top());
    }
  }
  // Only the direct-read refusal in ComputeColumns leaves drawn false.
  if (!drawn) {
    painter.setPen(kAxisText);
    const QString text =
        overviewProgress_
            ? QString("Computing the overview... %1 %").arg(static_cast<int>(*overviewProgress_ * 100))
            : QString("Computing the overview...");
    painter.drawText(lanes, Qt::AlignCenter, text);
  }

  // Markers.
  for (std::size_t i = 0; i < markers_.size(); ++i) {
    const double x = FrameToX(static_cast<double>(markers_[i].position));
    // A marker up to 20 pixels off the left edge is still drawn so part of its number can show.
    if (x < -20 || x > width()) continue;
    QPen pen(kMarker);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(QPointF(x, kTopStrip), QPointF(x, lanes.bottom()));
    painter.setPen(kMarker);
    painter.drawText(QRectF(x + 2, 0, 24, kTopStrip - 1), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(i + 1));
  }

  // The cursor.
  const double cx = FrameToX(static_cast<double>(cursor_));
  if (cx >= -1 && cx <= width()) {
    painter.fillRect(QRectF(std::floor(cx), 0, 1, lanes.bottom() + 1), kCursor);
  }
  DrawAxis(painter);
  if (playing_) {
    QPen pen(kPlayingFrame);
    pen.setWidth(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
  // Only the left button is turned into a frame; other buttons go to QWidget's own handling.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  emit pressed(XToFrame(event->position().x()), event->modifiers());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) == 0) return QWidget::mouseMoveEvent(event);
  emit dragged(XToFrame(event->position().x()), event->modifiers());
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  emit released(XToFrame(event->position().x()), event->modifiers());
}

void WaveformView::wheelEvent(QWheelEvent* event) {
  // One step per 120 units, the usual wheel notch; smaller deltas give 0 steps and the event is
  // left unaccepted.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  emit wheeled(steps, XToFrame(event->position().x()), event->modifiers());
  event->accept();
}

}  // namespace velt::desk
