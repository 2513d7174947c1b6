// The workstation's main window: the menus and accelerators, the soundfile windows inside it, and the
// processing source and destination marks.
//
// The main window owns the program-wide things the windows share: the settings, the two paste buffers
// (temporary files removed when the main window goes) and the recent-files list. Edit and play
// commands go to the active soundfile window; Play mix and the processing commands to the windows
// marked as source and destination. GUI thread only.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "core/edit_file.h"
#include "desk/desk_playback.h"
#include "desk/recent_files.h"
#include "desk/soundfile_window.h"
#include "settings/settings.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace velt {
class UserInterface;
}

namespace velt::desk {

class BinaryWindow;
class SoundtreeWindow;

struct MainWindowOptions {
  UserInterface* ui = nullptr;  // must outlive the window
  Settings settings;
  std::string recentFilesPath;  // "" keeps the list in memory only
  DeviceFactory playDevice;     // empty: the settings' play device
  std::string temporaryFolder;  // "" : the settings' temporary folder, else the system's
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Opens the soundfile in a new window (or brings up its window when it is open already); the
  // window, or nullptr when the file could not be opened (the reason was reported).
  SoundfileWindow* OpenSoundfile(const std::string& path);
  std::vector<SoundfileWindow*> SoundfileWindows() const;
  SoundfileWindow* ActiveSoundfileWindow() const;
  void Activate(SoundfileWindow* window);
  SoundfileWindow* SourceWindow() const;
  SoundfileWindow* DestinationWindow() const;
  // Marking a window takes the mark from every other window; the destination also becomes the
  // restoration tools' destination soundfile and detection file.
  void MarkSource(SoundfileWindow* window);
  void MarkDestination(SoundfileWindow* window);
  // Play mix of the source and destination windows, from the source window's cursor.
  bool PlayMix();
  // Runs a tool (its key: "declick", "dedurev", "dehiss", "denoise" ...) from its dialog on the
  // source window (the active one when none is marked), on its block when it has one; the result
  // opens in a window (or its open window reads it again), with its detection file beside it after
  // DeClick and DeDurev. False when nothing was run or nothing came of it.
  bool RunTool(const std::string& toolKey);
  // The binary window of a soundfile window's detection file, opened when it is not yet; it follows
  // the soundfile window's view and block. nullptr when there is no detection file.
  BinaryWindow* OpenBinaryWindow(SoundfileWindow* window);
  BinaryWindow* ActiveBinaryWindow() const;
  // The soundtree of a soundfile window's file (nullptr, with the reason shown, when it has none);
  // a member opened from it comes up in a soundfile window.
  SoundtreeWindow* OpenSoundtreeWindow(SoundfileWindow* window);

  // The paste buffer as a file without a window, with a small progress window ("Playing...") whose
  // Cancel stops it. False when the buffer holds nothing or a play is under way.
  bool PlayPasteBuffer();
  DeskPlayback& FilePlayback() { return *filePlayback_; }

  const Settings& CurrentSettings() const { return settings_; }
  const RecentFiles& Recent() const { return recent_; }
  bool Loop() const;
  // The menu action with this text (ampersands left out), for tests and the scripted journey.
  QAction* FindAction(const QString& text) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void UpdateRecentMenu();
  void UpdateActions();
  void OpenWithDialog();
  template <typename F>
  QAction* AddWindowCommand(QMenu* menu, const QString& text, const QKeySequence& key, F command);
  QMdiSubWindow* SubWindowOf(QWidget* window) const;
  template <typename F>
  QAction* AddBinaryCommand(QMenu* menu, const QString& text, const QKeySequence& key, F command);

  UserInterface* ui_;
  Settings settings_;
  DeviceFactory playDevice_;
  std::string temporaryFolder_;
  std::unique_ptr<PasteBuffer> paste_;
  std::unique_ptr<DeskPlayback> filePlayback_;
  RecentFiles recent_;
  QMdiArea* area_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QAction* loop_ = nullptr;
  std::vector<QAction*> windowActions_;  // enabled only with an active soundfile window
  std::vector<QAction*> binaryActions_;  // enabled only with an active binary window
  // Set while the window is taken down: the windows' destroyed signals must not look at the half-gone
  // sub-windows around them.
  bool closing_ = false;
};

}  // namespace velt::desk
