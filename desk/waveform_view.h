// The drawing of a soundfile window: the waveform of each channel in a lane of its own, the time
// axis, the selected block, the cursor, the file markers, the modified area and the detection marks
// of the file's detection file in their bit colours.
//
// The view draws what the window tells it (frames throughout): the first frame shown and the frames
// per pixel (below 1 when zoomed in beyond single samples). Where a pixel stands for at least one
// overview entry the peaks come from the overview; closer in, or while the overview is still being
// computed and the visible stretch is short, they come straight from the samples, read for the
// visible frames only. Detection marks are summarised per 256 frames as they are first needed and
// kept, so scrolling along a long file reads its detection file once. Mouse input is handed to the
// window as frames; the view keeps no selection logic of its own. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/play_range.h"

namespace velt {
class WaveFile;
class DetectionFile;
}  // namespace velt

namespace velt::desk {

class Overview;

// The colour in which the marks of a detection bit are drawn.
QColor BitColour(int bit);

class WaveformView : public QWidget {
  Q_OBJECT

 public:
  // Layout, in pixels: the strip for markers and the modified area above the lanes, the time axis
  // below them, and the rows of detection marks at the top of each lane.
  static constexpr int kTopStrip = 14;
  static constexpr int kAxisHeight = 20;
  static constexpr int kMarkRow = 3;

  explicit WaveformView(QWidget* parent = nullptr);
  ~WaveformView() override;

  // What to draw from. Any pointer may be null (no file, no overview yet, no detection file). The
  // files stay the window's; the view reads them while painting only.
  void SetSources(WaveFile* file, const Overview* overview, DetectionFile* detection);
  // The file's shape; drawing reads no further than frames.
  void SetShape(int channels, int samplesPerSec, std::int64_t frames);
  // The detection file changed: its summary is read again.
  void ForgetMarks();
  // Shown across the lanes while the overview is computed (fraction 0..1); nullopt: none.
  void SetOverviewProgress(std::optional<double> fraction);

  void SetView(double firstFrame, double framesPerPixel);
  void SetCursor(std::int64_t frame);
  // [start, end), or none.
  void SetBlock(std::optional<std::pair<std::int64_t, std::int64_t>> block);
  void SetMarkers(const std::vector<FileMarker>& markers);
  // Inclusive frames; none when nothing was changed.
  void SetModifiedArea(std::optional<std::pair<std::int64_t, std::int64_t>> area);
  void SetChannelSwitch(ChannelSwitch channels);
  // Marks the view as the one being heard (Play mix).
  void SetPlaying(bool playing);

  double FirstFrame() const { return firstFrame_; }
  double FramesPerPixel() const { return framesPerPixel_; }
  // The x of a frame's left edge, and the frame under an x (clamped to the file).
  double FrameToX(double frame) const { return (frame - firstFrame_) / framesPerPixel_; }
  std::int64_t XToFrame(double x) const;
  // The lanes' rectangle and one lane's.
  QRect LanesRect() const;
  QRect LaneRect(int lane) const;
  // The y of a detection row inside a lane (0 alarms, 1 manual blocks, 2 speech marks, 3 the rest).
  int MarkRowY(int lane, int row) const { return LaneRect(lane).top() + 1 + row * kMarkRow; }

 signals:
  // The user pressed, dragged or released the left button at a frame.
  void pressed(qint64 frame, Qt::KeyboardModifiers modifiers);
  void dragged(qint64 frame, Qt::KeyboardModifiers modifiers);
  void released(qint64 frame, Qt::KeyboardModifiers modifiers);
  // The wheel: steps (positive away from the user); with Ctrl the window zooms about the frame.
  void wheeled(int steps, qint64 frame, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Column {
    float min;
    float max;
  };
  // Peaks per column and channel (column-major) for the visible columns; false when nothing can be
  // drawn yet (no overview and too long a stretch for the samples).
  bool ComputeColumns(int columns, std::vector<Column>& out);
  bool ReadSamples(std::int64_t from, std::int64_t count, std::vector<float>& out);
  // The OR of the detection bytes of each column.
  void ComputeMarks(int columns, std::vector<std::uint8_t>& out);
  std::uint8_t SummaryOf(std::int64_t block);
  void DrawAxis(QPainter& painter);
  void DrawSamples(QPainter& painter, int channel, const QRect& lane);

  WaveFile* file_ = nullptr;
  const Overview* overview_ = nullptr;
  DetectionFile* detection_ = nullptr;
  int channels_ = 1;
  int samplesPerSec_ = 44100;
  std::int64_t frames_ = 0;
  double firstFrame_ = 0;
  double framesPerPixel_ = 1;
  std::int64_t cursor_ = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> block_;
  std::optional<std::pair<std::int64_t, std::int64_t>> modified_;
  std::vector<FileMarker> markers_;
  ChannelSwitch channelSwitch_ = ChannelSwitch::Both;
  bool playing_ = false;
  std::optional<double> overviewProgress_;
  // The detection summary: one byte per 256 frames, and which of them were read.
  std::vector<std::uint8_t> summary_;
  std::vector<bool> summaryKnown_;
  std::vector<float> samples_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Column> columns_;
  std::vector<std::uint8_t> marks_;
};

}  // namespace velt::desk
