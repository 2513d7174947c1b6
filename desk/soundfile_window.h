// The soundfile window: one soundfile as a waveform with its cursor, block, markers and detection
// marks; the window edit commands on the file; and playing it with the cursor following the sound.
//
// Positions are frames. The block is [start, end) (end exclusive; the edit engine's inclusive ends are
// made at the call). The window owns its read-only WaveFile and DetectionFile for drawing; edits go
// through FileEditor, which opens the file itself, so the window lets go of its file for the edit and
// opens it again afterwards. The window's undo state lives in memory with an undo copy in the
// temporary folder, removed when the window closes. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/play_range.h"
#include "core/detection_bits.h"
#include "core/edit_file.h"
#include "desk/desk_playback.h"
#include "settings/settings.h"

class QScrollBar;
class QTimer;

namespace velt {
class DetectionFile;
class UserInterface;
class WaveFile;
}  // namespace velt

namespace velt::desk {

class Overview;
class OverviewTask;
class WaveformView;

// What every soundfile window of the program shares. All of it outlives the windows.
struct WindowServices {
  UserInterface* ui = nullptr;
  const Settings* settings = nullptr;
  PasteBuffer* paste = nullptr;
  // Where the windows' undo copies go.
  std::string temporaryFolder;
  DeviceFactory playDevice;
};

enum class ProcessRole { None, Source, Destination };

enum class PlayCommand { All, Window, Block, FromCursor, Local, NextLocal, PreviousLocal };

class SoundfileWindow : public QWidget {
  Q_OBJECT

 public:
  // Smallest frames per pixel: single samples 32 pixels apart.
  static constexpr double kMinFramesPerPixel = 1.0 / 32;
  static constexpr int kMaxMarkers = 16;
  // How far a marker's samples are moved towards zero when it plays (16-bit units): a clear tick.
  static constexpr int kMarkerLevel = 8000;

  SoundfileWindow(std::string path, WindowServices services, QWidget* parent = nullptr);
  ~SoundfileWindow() override;

  // Whether the soundfile could be opened (the reason was reported otherwise).
  bool IsOpen() const;
  const std::string& Path() const { return path_; }
  std::int64_t Length() const { return length_; }
  int Channels() const { return channels_; }
  int SamplesPerSec() const { return samplesPerSec_; }

  // The view: first frame shown and frames per pixel.
  qint64 FirstFrame() const { return firstFrame_; }
  double FramesPerPixel() const { return framesPerPixel_; }
  // Pixels of the waveform's width.
  int PlotWidth() const;
  qint64 Cursor() const { return cursor_; }
  // [start, end), or nullopt.
  std::optional<std::pair<qint64, qint64>> Block() const { return block_; }
  const std::vector<FileMarker>& Markers() const { return markers_; }
  ChannelSwitch ActiveChannels() const { return channelSwitch_; }
  ProcessRole Role() const { return role_; }
  // The frames changed by edits since the window opened (inclusive), or nullopt.
  std::optional<std::pair<qint64, qint64>> ModifiedArea() const;
  bool OverviewReady() const;
  WaveformView* View() const { return view_; }

  void SetCursor(qint64 frame);
  void SetBlock(qint64 start, qint64 end);
  void ClearBlock();
  void SetChannelSwitch(ChannelSwitch channels);
  void SetRole(ProcessRole role);
  // Zoom about the cursor when it is visible, else about the middle of the view.
  void ZoomIn();
  void ZoomOut();
  void ZoomAll();
  void ZoomToBlock();
  // Single samples, 16 pixels apart, about the cursor.
  void ZoomToSamples();

  // Markers: one at the cursor (at most 16, a second at the same frame is not added); all removed.
  bool AddMarker();
  void ClearMarkers();

  // The window edit commands. False when nothing was done (a missing block beeps, failures were
  // reported).
  bool Cut();
  bool Copy();
  bool PasteInsert();
  bool PasteOver();
  bool PasteFill();
  bool UndoLastEdit();

  // The file (or its detection file) was changed by someone else, e.g. a tool: read it again.
  void Reload();
  // Only the detection file changed (bits edited in its binary window).
  void ReloadDetection();

  // Playing. Play mix plays this window's file and the other one's from the cursor, starting with
  // this one; Tab (or PressPlayKey(Switch)) changes which one is heard.
  bool Play(PlayCommand command, bool loop);
  bool PlayMix(SoundfileWindow& other);
  bool IsPlaying() const;
  // Playing, or heard in another window's Play mix: the file is not edited meanwhile.
  bool Busy() const;
  void PressPlayKey(PlayKey key);
  DeskPlayback& Playback() { return *playback_; }

 signals:
  void viewChanged(qint64 firstFrame, double framesPerPixel);
  // end exclusive; start == end == -1: no block.
  void blockChanged(qint64 start, qint64 end);
  void cursorMoved(qint64 frame);
  // The file's length or samples changed through this window.
  void fileChanged();
  // Play mix: 0 this window's file is heard, 1 the other's.
  void mixSwitched(int heard);
  void playFinished();

 public slots:
  // Follow another window's view.
  void ShowView(qint64 firstFrame, double framesPerPixel);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Tab belongs to Play mix while a play is under way.
  bool focusNextPrevChild(bool next) override;

 private:
  bool OpenFiles();
  void CloseFiles();
  void StartOverview();
  void PollOverview();
  void UpdateTitle();
  void UpdateScrollBar();
  void SetViewInternal(qint64 firstFrame, double framesPerPixel);
  void ZoomAbout(double factor);
  double WholeFileFramesPerPixel() const;
  void MoveCursorBy(qint64 frames, bool extend);
  void MoveCursorTo(qint64 frame, bool extend);
  void EnsureVisible(qint64 frame);
  void OnPressed(qint64 frame, Qt::KeyboardModifiers modifiers);
  void OnDragged(qint64 frame, Qt::KeyboardModifiers modifiers);
  void OnWheeled(int steps, qint64 frame, Qt::KeyboardModifiers modifiers);
  void OnPlayCursor(qint64 frame);
  void OnPlayFinished(const PlayOutcome& outcome);
  void PushState();
  FileEditor MakeEditor();
  std::int64_t PasteLength() const;
  // After an edit: the files again, the modified area and the view.
  void AfterEdit(std::int64_t from, std::int64_t to);
  bool StartPlay(PlayRequest request, const std::string& mixPath, bool follow);

  std::string path_;
  WindowServices services_;
  std::unique_ptr<WaveFile> file_;
  std::unique_ptr<DetectionFile> detection_;
  std::unique_ptr<Overview> overview_;
  std::unique_ptr<OverviewTask> overviewTask_;
  QTimer* overviewTimer_ = nullptr;
  WaveformView* view_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  std::int64_t scrollUnit_ = 1;
  bool viewFitted_ = false;
  bool wholeShown_ = false;  // the view shows the whole file, and keeps doing so when resized

  std::int64_t length_ = 0;
  int channels_ = 1;
  int samplesPerSec_ = 44100;
  qint64 firstFrame_ = 0;
  double framesPerPixel_ = 1;
  qint64 cursor_ = 0;
  std::optional<std::pair<qint64, qint64>> block_;
  qint64 anchor_ = -1;  // where a block being selected began
  bool selecting_ = false;
  std::vector<FileMarker> markers_;
  ChannelSwitch channelSwitch_ = ChannelSwitch::Both;
  ProcessRole role_ = ProcessRole::None;
  velt::ModifiedArea modified_;
  UndoState undo_;

  std::unique_ptr<DeskPlayback> playback_;
  bool follow_ = false;
  std::int64_t localStart_ = -1;
  // Either window of a Play mix may be closed while it plays.
  QPointer<SoundfileWindow> mixPartner_;  // on the window that plays: the other one
  QPointer<SoundfileWindow> mixLeader_;   // on the other one: the window that plays
};

// The window title: the file's name (its base name without full path names), with " (Source)" or
// " (Destination)" and " [Left]" / " [Right]" when only one channel is active.
std::string SoundfileTitle(const std::string& path, bool fullPathNames, ProcessRole role,
                           ChannelSwitch channels);

}  // namespace velt::desk
