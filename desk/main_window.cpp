/*
 * Holds soundfile, binary and soundtree windows as subwindows of an MDI area and gives them shared
 * services: the settings, a play device, a temporary folder and a paste buffer with a sound file
 * and a detection file named in that folder. Menus are built once. Actions that need an active
 * soundfile window go into windowActions_, and those that need a binary window go into
 * binaryActions_. UpdateActions enables them whenever the active subwindow changes or a window is
 * destroyed. Source and destination roles live on the soundfile windows. RunTool reads the roles
 * into a DeskTarget, runs the tool's dialog, then reloads or opens the result. Each open also
 * updates the recent files.
 */
#include "desk/main_window.h"

#include <unistd.h>

#include <QActionGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>

#include "core/detection_file.h"
#include "core/format_time.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "desk/binary_window.h"
#include "desk/find_bits_window.h"
#include "desk/soundtree_window.h"
#include "desk/tool_runner.h"
#include "run/tool_registry.h"

namespace velt::desk {
namespace {

// Empty and absolute paths come back as given. A relative one is resolved by realpath, which needs
// the file to exist and also resolves symbolic links; on failure the path is returned unchanged.
std::string AbsoluteOf(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  // realpath allocated the buffer with malloc because it was given nullptr, so free releases it.
  std::free(real);
  return out;
}

// Drops the ampersands that mark accelerators, so "&Open..." and "Open..." compare equal in
// FindAction.
QString Plain(QString text) {
  return text.remove('&');
}

}  // namespace

// The play device comes from the options or else from the settings. The temporary folder is taken
// from the options, then the settings, then the standard folder, whichever is first non-empty.
MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      ui_(options.ui),
      settings_(std::move(options.settings)),
      playDevice_(options.playDevice ? std::move(options.playDevice) : SystemPlayDevice(settings_)),
      temporaryFolder_(!options.temporaryFolder.empty()     ? options.temporaryFolder
                       : !settings_.temporaryFolder.empty() ? settings_.temporaryFolder
                                                            : TemporaryFolder::Standard().Path()),
      recent_(std::move(options.recentFilesPath)) {
  Q_ASSERT_X(ui_ != nullptr, "MainWindow", "a main window needs a user interface");
  TemporaryFolder folder(temporaryFolder_);
  // The paste buffer gets two fresh names from the temporary folder, one "wav" and one "det"; the
  // destructor unlinks both.
  paste_ = std::make_unique<PasteBuffer>(folder.NextName("wav"), folder.NextName("det"));
  filePlayback_ = std::make_unique<DeskPlayback>(playDevice_);
  setWindowTitle(QString::fromStdString(MainWindowTitle(settings_)));
  area_ = new QMdiArea(this);
  area_->setViewMode(QMdiArea::SubWindowView);
  setCentralWidget(area_);
  BuildMenus();
  connect(area_, &QMdiArea::subWindowActivated, this, [this] { UpdateActions(); });
  UpdateActions();
  statusBar();
  resize(1100, 700);
}

MainWindow::~MainWindow() {
  // Makes UpdateActions return at once while subwindows are deleted below, since their destroyed
  // signals call it.
  closing_ = true;
  // The windows go first: they may still be playing from the paste buffer's folder.
  for (QMdiSubWindow* sub : area_->subWindowList())
    delete sub;
  ::unlink(paste_->Path(false).c_str());
  ::unlink(paste_->Path(true).c_str());
}

// The action runs its command only on the active soundfile window and does nothing when there is
// none. It is collected in windowActions_ so UpdateActions can enable it.
template <typename F>
QAction* MainWindow::AddWindowCommand(QMenu* menu, const QString& text, const QKeySequence& key, F command) {
  QAction* action = menu->addAction(text);
  if (!key.isEmpty()) action->setShortcut(key);
  connect(action, &QAction::triggered, this, [this, command] {
    if (SoundfileWindow* w = ActiveSoundfileWindow()) command(*w);
  });
  windowActions_.push_back(action);
  return action;
}

// The same as AddWindowCommand, but for the active binary window and binaryActions_.
template <typename F>
QAction* MainWindow::AddBinaryCommand(QMenu* menu, const QString& text, const QKeySequence& key, F command) {
  QAction* action = menu->addAction(text);
  if (!key.isEmpty()) action->setShortcut(key);
  connect(action, &QAction::triggered, this, [this, command] {
    if (BinaryWindow* b = ActiveBinaryWindow()) command(*b);
  });
  binaryActions_.push_back(action);
  return action;
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  QAction* open = file->addAction("&Open...");
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, &MainWindow::OpenWithDialog);
  recentMenu_ = file->addMenu("Open &recent");
  UpdateRecentMenu();
  QAction* close = file->addAction("&Close");
  // Close is added to windowActions_ directly, so it is enabled only while a soundfile window is
  // active.
  close->setShortcut(QKeySequence("Ctrl+F4"));
  connect(close, &QAction::triggered, this, [this] { area_->closeActiveSubWindow(); });
  windowActions_.push_back(close);
  AddWindowCommand(file, "&Soundtree", QKeySequence(),
                   [this](SoundfileWindow& w) { OpenSoundtreeWindow(&w); });
  file->addSeparator();
  QAction* exit = file->addAction("E&xit");
  // Exit goes through QWidget::close, so closeEvent stops playback and closes the subwindows.
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu("&Edit");
  AddWindowCommand(edit, "Cu&t", QKeySequence("Shift+Del"), [](SoundfileWindow& w) { w.Cut(); });
  AddWindowCommand(edit, "&Copy", QKeySequence("Ctrl+Ins"), [](SoundfileWindow& w) { w.Copy(); });
  AddWindowCommand(edit, "&Paste", QKeySequence("Shift+Ins"), [](SoundfileWindow& w) { w.PasteInsert(); });
  AddWindowCommand(edit, "Paste o&ver", QKeySequence("Ctrl+V"), [](SoundfileWindow& w) { w.PasteOver(); });
  AddWindowCommand(edit, "Paste &fill", QKeySequence("Ctrl+B"), [](SoundfileWindow& w) { w.PasteFill(); });
  edit->addSeparator();
  AddWindowCommand(edit, "&Undo last edit", QKeySequence("Ctrl+Z"),
                   [](SoundfileWindow& w) { w.UndoLastEdit(); });
  edit->addSeparator();
  AddWindowCommand(edit, "Set &marker", QKeySequence("Ctrl+M"), [](SoundfileWindow& w) { w.AddMarker(); });
  AddWindowCommand(edit, "Remove all mar&kers", QKeySequence(), [](SoundfileWindow& w) { w.ClearMarkers(); });

  QMenu* view = menuBar()->addMenu("&View");
  AddWindowCommand(view, "Zoom &in", QKeySequence("Ctrl+Up"), [](SoundfileWindow& w) { w.ZoomIn(); });
  AddWindowCommand(view, "Zoom &out", QKeySequence("Ctrl+Down"), [](SoundfileWindow& w) { w.ZoomOut(); });
  AddWindowCommand(view, "&Whole file", QKeySequence("Ctrl+Home"), [](SoundfileWindow& w) { w.ZoomAll(); });
  AddWindowCommand(view, "Zoom to &block", QKeySequence("Ctrl+End"),
                   [](SoundfileWindow& w) { w.ZoomToBlock(); });
  AddWindowCommand(view, "&Samples", QKeySequence("Ctrl+PgDown"),
                   [](SoundfileWindow& w) { w.ZoomToSamples(); });

  QMenu* play = menuBar()->addMenu("&Play");
  struct PlayEntry {
    const char* text;
    const char* key;
    PlayCommand command;
  };
  const PlayEntry entries[] = {
      {"Play &all", "Ctrl+Space", PlayCommand::All},
      {"Play &window", "Ctrl+Shift+W", PlayCommand::Window},
      {"Play &block", "Ctrl+Shift+B", PlayCommand::Block},
      {"Play from &cursor", "Shift+Space", PlayCommand::FromCursor},
      {"Play &local", "Ctrl+L", PlayCommand::Local},
      {"Play &next local", "Ctrl+Right", PlayCommand::NextLocal},
      {"Play &previous local", "Ctrl+Left", PlayCommand::PreviousLocal},
  };
  for (const PlayEntry& e : entries) {
    const PlayCommand command = e.command;
    // Loop is read when the command fires, so toggling L&oop affects the next play.
    AddWindowCommand(play, e.text, QKeySequence(e.key),
                     [this, command](SoundfileWindow& w) { w.Play(command, Loop()); });
  }
  AddWindowCommand(play, "&Select local block", QKeySequence(), [this](SoundfileWindow& w) {
    const LocalRange range =
        PlayLocalRange(w.Cursor(), w.Length(), w.SamplesPerSec(), settings_.localPlayTime);
    // PlayLocalRange gives an inclusive last frame, and SetBlock takes an exclusive end. First
    // 1000 and last 1999 become the block [1000, 2000).
    w.SetBlock(range.first, range.last + 1);
  });
  QAction* playPaste = play->addAction("Play paste b&uffer");
  connect(playPaste, &QAction::triggered, this, [this] { PlayPasteBuffer(); });
  play->addSeparator();
  QAction* mix = play->addAction("Play &mix");
  mix->setShortcut(QKeySequence("Ctrl+Shift+M"));
  connect(mix, &QAction::triggered, this, [this] { PlayMix(); });
  play->addSeparator();
  loop_ = play->addAction("L&oop");
  loop_->setCheckable(true);
  loop_->setStatusTip("Allows one to loop play commands");
  QAction* show = play->addAction("Play and S&how");
  show->setCheckable(true);
  show->setChecked(settings_.playAndShow != 0);
  // Mirrored into settings_ as 1 or 0.
  connect(show, &QAction::toggled, this, [this](bool on) { settings_.playAndShow = on ? 1 : 0; });
  play->addSeparator();
  auto* channels = new QActionGroup(this);
  struct ChannelEntry {
    const char* text;
    ChannelSwitch value;
  };
  // Each entry switches the other channel off: "Left channel only" sets RightOff.
  for (const ChannelEntry& e : {ChannelEntry{"&Both channels", ChannelSwitch::Both},
                                ChannelEntry{"L&eft channel only", ChannelSwitch::RightOff},
                                ChannelEntry{"&Right channel only", ChannelSwitch::LeftOff}}) {
    const ChannelSwitch value = e.value;
    QAction* a = AddWindowCommand(play, e.text, QKeySequence(),
                                  [value](SoundfileWindow& w) { w.SetChannelSwitch(value); });
    a->setCheckable(true);
    // The switch value in the data lets UpdateActions check the entry that matches the active
    // window's ActiveChannels.
    a->setData(static_cast<int>(value));
    channels->addAction(a);
  }

  QMenu* process = menuBar()->addMenu("P&rocess");
  AddWindowCommand(process, "Mark as &source", QKeySequence("Ctrl+1"),
                   [this](SoundfileWindow& w) { MarkSource(&w); });
  AddWindowCommand(process, "Mark as &destination", QKeySequence("Ctrl+2"),
                   [this](SoundfileWindow& w) { MarkDestination(&w); });
  process->addSeparator();
  // The test runs of DeHiss and DeNoise are made from their dialogs, around the cursor.
  struct ToolEntry {
    const char* text;
    const char* key;
    const char* tool;
  };
  for (const ToolEntry& e :
       {ToolEntry{"De&Click...", "F2", "declick"}, ToolEntry{"De&Durev...", "F3", "dedurev"},
        ToolEntry{"De&Hiss...", "F4", "dehiss"}, ToolEntry{"DeHiss &test...", "Shift+F4", "dehiss"},
        ToolEntry{"De&Noise...", "F5", "denoise"}, ToolEntry{"DeNoise t&est...", "Shift+F5", "denoise"}}) {
    const std::string tool = e.tool;
    // The window argument goes unused because RunTool picks its own source, yet the action is
    // still enabled only with an active soundfile window.
    AddWindowCommand(process, e.text, QKeySequence(e.key), [this, tool](SoundfileWindow&) { RunTool(tool); });
  }
  // Every other tool of the registry (filters, equalizer, rate and format changes, level and combine
  // operations) runs the same way, from the dialog its parameter table makes.
  QMenu* toolbox = menuBar()->addMenu("&Toolbox");
  for (const std::string& key : DeskTools().Keys()) {
    // These four are in the Process menu already.
    if (key == "declick" || key == "dedurev" || key == "dehiss" || key == "denoise") continue;
    const QString caption = QString::fromStdString(DeskTools().Make(key)->Caption()) + "...";
    AddWindowCommand(toolbox, caption, QKeySequence(), [this, key](SoundfileWindow&) { RunTool(key); });
  }
  QMenu* binary = menuBar()->addMenu("&Binary");
  AddWindowCommand(binary, "&Open binary window", QKeySequence("Ctrl+D"),
                   [this](SoundfileWindow& w) { OpenBinaryWindow(&w); });
  AddBinaryCommand(binary, "&Set bits mode", QKeySequence("F6"), [](BinaryWindow& b) { b.SetBitsMode(); });
  AddBinaryCommand(binary, "&Clear bits mode", QKeySequence("F7"),
                   [](BinaryWindow& b) { b.ClearBitsMode(); });
  AddBinaryCommand(binary, "&Normal mode", QKeySequence("F8"), [](BinaryWindow& b) { b.NormalMode(); });
  AddBinaryCommand(binary, "&Find bits...", QKeySequence("Ctrl+F"), [this](BinaryWindow& b) {
    // Open shows the refusal itself and returns nullptr when a Find bits window is already open.
    FindBitsWindow::Open(&b, *ui_, settings_.ignoreBitSettings, this);
  });
  binary->addSeparator();
  AddBinaryCommand(binary, "Set bits in selected block", QKeySequence(),
                   [](BinaryWindow& b) { b.SetBitsInBlock(); });
  AddBinaryCommand(binary, "Clear bits in selected block", QKeySequence(),
                   [](BinaryWindow& b) { b.ClearBitsInBlock(); });
  AddBinaryCommand(binary, "Toggle bits in selected block", QKeySequence(),
                   [](BinaryWindow& b) { b.ToggleBitsInBlock(); });
  AddBinaryCommand(binary, "&Visible bits...", QKeySequence(),
                   [](BinaryWindow& b) { b.ChooseVisibleBits(); });
  AddBinaryCommand(binary, "Select the &modified area", QKeySequence(),
                   [](BinaryWindow& b) { b.SelectModifiedArea(); });

  QMenu* window = menuBar()->addMenu("&Window");
  // Cascade and Tile act on the area directly and are not tied to any window.
  connect(window->addAction("&Cascade"), &QAction::triggered, area_, &QMdiArea::cascadeSubWindows);
  connect(window->addAction("&Tile"), &QAction::triggered, area_, &QMdiArea::tileSubWindows);
}

void MainWindow::UpdateRecentMenu() {
  recentMenu_->clear();
  int n = 1;
  for (const std::string& path : recent_.Entries()) {
    // Numbered from 1 with an ampersand, so the digit is the entry's accelerator.
    QAction* a = recentMenu_->addAction(QString("&%1 %2").arg(n++).arg(QString::fromStdString(path)));
    // The path is captured by value because the menu and its actions are rebuilt on every update.
    connect(a, &QAction::triggered, this, [this, path] { OpenSoundfile(path); });
  }
  // The submenu is disabled while the list is empty.
  recentMenu_->setEnabled(!recent_.Entries().empty());
}

void MainWindow::UpdateActions() {
  if (closing_) return;
  const bool binary = ActiveBinaryWindow() != nullptr;
  for (QAction* a : binaryActions_)
    a->setEnabled(binary);
  SoundfileWindow* active = ActiveSoundfileWindow();
  for (QAction* a : windowActions_) {
    a->setEnabled(active != nullptr);
    // Only checkable actions that carry data, the channel entries, get their check set here.
    if (active != nullptr && a->isCheckable() && a->data().isValid()) {
      a->setChecked(a->data().toInt() == static_cast<int>(active->ActiveChannels()));
    }
  }
}

void MainWindow::OpenWithDialog() {
  const QString path =
      QFileDialog::getOpenFileName(this, "Open", QString(), "Wave files (*.wav *.WAV);;All files (*)");
  if (!path.isEmpty()) OpenSoundfile(path.toStdString());
}

SoundfileWindow* MainWindow::OpenSoundfile(const std::string& given) {
  // Normalized first so the duplicate check compares paths in the same form.
  const std::string path = AbsoluteOf(given);
  for (SoundfileWindow* w : SoundfileWindows()) {
    // A file already open is activated instead of opened twice, and it still moves up the recent
    // list.
    if (w->Path() == path) {
      Activate(w);
      recent_.Add(path);
      UpdateRecentMenu();
      return w;
    }
  }
  WindowServices services;
  services.ui = ui_;
  services.settings = &settings_;
  services.paste = paste_.get();
  services.temporaryFolder = temporaryFolder_;
  services.playDevice = playDevice_;
  auto* window = new SoundfileWindow(path, services);
  // A file that will not open is dropped from the recent list, and nullptr is returned.
  if (!window->IsOpen()) {
    delete window;
    recent_.Remove(path);
    UpdateRecentMenu();
    return nullptr;
  }
  window->setAttribute(Qt::WA_DeleteOnClose);
  QMdiSubWindow* sub = area_->addSubWindow(window);
  // A new window takes the area's width and a third of its height, below the ones already open while
  // there is room, else cascaded over them.
  const int opened = static_cast<int>(area_->subWindowList().size()) - 1;
  const int height = std::max(240, area_->height() / 3);
  sub->resize(std::max(480, area_->width()), height);
  const bool fits = (opened + 1) * height <= area_->height();
  // With an area 900 high, each height is 300, so windows 0 to 2 sit at y 0, 300 and 600. A fourth
  // gives 4 * 300 > 900 and is cascaded at (72, 72); the offset wraps every 8 windows.
  sub->move(fits ? 0 : (opened % 8) * 24, fits ? opened * height : (opened % 8) * 24);
  connect(window, &SoundfileWindow::cursorMoved, this, [this, window](qint64 frame) {
    // The status bar shows the time only for the active window's cursor.
    if (window == ActiveSoundfileWindow()) {
      statusBar()->showMessage(QString::fromStdString(FormatTime(frame, window->SamplesPerSec())) +
                               QString("  (sample %1)").arg(frame));
    }
  });
  connect(window, &SoundfileWindow::mixSwitched, this, [this](int heard) {
    // A mix switch reporting 0 brings the source window forward, and any other value brings the
    // destination.
    SoundfileWindow* shown = heard == 0 ? SourceWindow() : DestinationWindow();
    if (shown != nullptr) {
      if (QMdiSubWindow* s = SubWindowOf(shown)) area_->setActiveSubWindow(s);
    }
  });
  // Re-enables or disables the menus once the window is gone, for example after the last one
  // closes.
  connect(window, &QObject::destroyed, this, [this] { UpdateActions(); });
  sub->show();
  window->setFocus();
  recent_.Add(path);
  UpdateRecentMenu();
  UpdateActions();
  return window;
}

std::vector<SoundfileWindow*> MainWindow::SoundfileWindows() const {
  std::vector<SoundfileWindow*> out;
  for (QMdiSubWindow* sub : area_->subWindowList()) {
    if (auto* w = qobject_cast<SoundfileWindow*>(sub->widget())) out.push_back(w);
  }
  return out;
}

QMdiSubWindow* MainWindow::SubWindowOf(QWidget* window) const {
  for (QMdiSubWindow* sub : area_->subWindowList()) {
    if (sub->widget() == window) return sub;
  }
  return nullptr;
}

SoundfileWindow* MainWindow::ActiveSoundfileWindow() const {
  QMdiSubWindow* sub = area_->activeSubWindow();
  // activeSubWindow is null while the main window itself is inactive, so the current subwindow
  // stands in.
  if (sub == nullptr) sub = area_->currentSubWindow();
  // qobject_cast yields nullptr when the subwindow holds a binary or soundtree window.
  return sub != nullptr ? qobject_cast<SoundfileWindow*>(sub->widget()) : nullptr;
}

void MainWindow::Activate(SoundfileWindow* window) {
  if (QMdiSubWindow* sub = SubWindowOf(window)) {
    area_->setActiveSubWindow(sub);
    window->setFocus();
  }
}

SoundfileWindow* MainWindow::SourceWindow() const {
  for (SoundfileWindow* w : SoundfileWindows()) {
    if (w->Role() == ProcessRole::Source) return w;
  }
  return nullptr;
}

SoundfileWindow* MainWindow::DestinationWindow() const {
  for (SoundfileWindow* w : SoundfileWindows()) {
    if (w->Role() == ProcessRole::Destination) return w;
  }
  return nullptr;
}

void MainWindow::MarkSource(SoundfileWindow* window) {
  for (SoundfileWindow* w : SoundfileWindows()) {
    // Clears any earlier source, so only one window holds the role.
    if (w->Role() == ProcessRole::Source) w->SetRole(ProcessRole::None);
  }
  if (window != nullptr) window->SetRole(ProcessRole::Source);
}

void MainWindow::MarkDestination(SoundfileWindow* window) {
  for (SoundfileWindow* w : SoundfileWindows()) {
    if (w->Role() == ProcessRole::Destination) w->SetRole(ProcessRole::None);
  }
  if (window == nullptr) return;
  window->SetRole(ProcessRole::Destination);
  // The destination's sound and detection paths are kept in settings_.
  settings_.destinationSoundfile = window->Path();
  settings_.destinationDetection = DetectionFileName(window->Path());
}

bool MainWindow::PlayMix() {
  SoundfileWindow* source = SourceWindow();
  SoundfileWindow* destination = DestinationWindow();
  const bool both = source != nullptr && destination != nullptr;
  // Both paths are empty unless both roles are set. Any text PlayMixRefusal returns is shown as an
  // error.
  if (const char* refusal = PlayMixRefusal(both, both ? source->Path() : std::string(),
                                           both ? destination->Path() : std::string())) {
    ui_->Error(refusal);
    return false;
  }
  // Either file shorter than 2 frames ends the mix without a message.
  if (source->Length() < 2 || destination->Length() < 2) return false;
  Activate(source);
  return source->PlayMix(*destination);
}

BinaryWindow* MainWindow::ActiveBinaryWindow() const {
  QMdiSubWindow* sub = area_->activeSubWindow();
  if (sub == nullptr) sub = area_->currentSubWindow();
  return sub != nullptr ? qobject_cast<BinaryWindow*>(sub->widget()) : nullptr;
}

BinaryWindow* MainWindow::OpenBinaryWindow(SoundfileWindow* window) {
  if (window == nullptr) return nullptr;
  const std::string path = DetectionFileName(window->Path());
  for (QMdiSubWindow* sub : area_->subWindowList()) {
    // A binary window already showing this detection file is brought forward instead of opened
    // again.
    if (auto* b = qobject_cast<BinaryWindow*>(sub->widget()); b != nullptr && b->Path() == path) {
      area_->setActiveSubWindow(sub);
      return b;
    }
  }
  // The detection file must already exist; a binary window is never created for a missing one.
  if (::access(path.c_str(), F_OK) != 0) {
    ui_->Error("There is no detection file " + path + ".");
    return nullptr;
  }
  auto* binary = new BinaryWindow(path, *ui_);
  if (!binary->IsOpen()) {
    delete binary;
    return nullptr;
  }
  binary->setAttribute(Qt::WA_DeleteOnClose);
  // Each new binary window takes the undo buffer size and block selection setting from the
  // settings.
  binary->SetUndoBufferSize(settings_.undoBufferSize);
  binary->SetCtrlSelectsBlocks(settings_.ctrlSelectsBlocks);
  QMdiSubWindow* sub = area_->addSubWindow(binary);
  sub->resize(std::max(480, area_->width()), std::max(240, area_->height() / 3));
  // The two windows show the same frames; a change of bits is drawn over the waveform at once.
  QPointer<SoundfileWindow> sound(window);
  // The view is kept in step both ways, while the block and cursor follow the soundfile window
  // only.
  connect(window, &SoundfileWindow::viewChanged, binary, &BinaryWindow::ShowView);
  connect(window, &SoundfileWindow::blockChanged, binary, &BinaryWindow::ShowBlock);
  connect(window, &SoundfileWindow::cursorMoved, binary, &BinaryWindow::MoveCursorTo);
  connect(binary, &BinaryWindow::viewChanged, window, &SoundfileWindow::ShowView);
  // The QPointer guards against the soundfile window closing before the binary window.
  connect(binary, &BinaryWindow::bitsChanged, window, [sound] {
    if (sound) sound->ReloadDetection();
  });
  connect(binary, &QObject::destroyed, this, [this] { UpdateActions(); });
  // Starts on the soundfile window's frames, block and cursor, so both agree before any signal
  // arrives.
  binary->ShowView(window->FirstFrame(), window->FramesPerPixel());
  if (window->Block()) binary->ShowBlock(window->Block()->first, window->Block()->second);
  binary->MoveCursorTo(window->Cursor());
  sub->show();
  area_->setActiveSubWindow(sub);
  UpdateActions();
  return binary;
}

SoundtreeWindow* MainWindow::OpenSoundtreeWindow(SoundfileWindow* window) {
  if (window == nullptr) return nullptr;
  // Each call opens a new soundtree window; an existing one for the file is not reused.
  auto* tree = new SoundtreeWindow(window->Path(), *ui_);
  if (!tree->IsOpen()) {
    delete tree;
    return nullptr;
  }
  tree->setAttribute(Qt::WA_DeleteOnClose);
  connect(tree, &SoundtreeWindow::openRequested, this,
          [this](const QString& path) { OpenSoundfile(path.toStdString()); });
  QMdiSubWindow* sub = area_->addSubWindow(tree);
  sub->resize(520, 420);
  sub->show();
  area_->setActiveSubWindow(sub);
  return tree;
}

bool MainWindow::RunTool(const std::string& toolKey) {
  SoundfileWindow* source = SourceWindow();
  // The marked source is preferred; without one the active soundfile window is used.
  if (source == nullptr) source = ActiveSoundfileWindow();
  if (source == nullptr) return false;
  DeskTarget target;
  target.source = source->Path();
  if (source->Block()) target.block = RunRange{source->Block()->first, source->Block()->second};
  target.cursor = source->Cursor();
  // The destination is set only when one is marked and it differs from the source; otherwise it
  // stays empty.
  if (SoundfileWindow* destination = DestinationWindow(); destination != nullptr && destination != source) {
    target.destination = destination->Path();
  }
  // nullopt means the dialog produced no result, and nothing is reloaded or opened.
  const std::optional<std::string> result = RunToolWithDialog(this, *ui_, toolKey, target);
  if (!result) return false;
  const std::string path = AbsoluteOf(*result);
  SoundfileWindow* shown = nullptr;
  // Every window showing the result is reloaded, since the loop does not stop at the first.
  for (SoundfileWindow* w : SoundfileWindows()) {
    if (w->Path() == path) {
      w->Reload();
      shown = w;
    }
  }
  if (shown == nullptr) shown = OpenSoundfile(path);
  if (shown == nullptr) return false;
  Activate(shown);
  // For these two tools a detection file beside the result, when present, is shown in a binary
  // window, new or reused, that is reloaded.
  if (toolKey == "declick" || toolKey == "dedurev") {
    if (::access(DetectionFileName(path).c_str(), F_OK) == 0) {
      if (BinaryWindow* b = OpenBinaryWindow(shown)) b->Reload();
    }
  }
  return true;
}

bool MainWindow::PlayPasteBuffer() {
  // Refused while the file playback is playing or while the paste buffer holds no sound.
  if (filePlayback_->IsPlaying() || !paste_->HoldsData(false)) return false;
  const std::string path = paste_->Path(false);
  WaveFile buffer(ui_);
  if (!buffer.Open(path, kOpenRead)) return false;
  const std::int64_t length = buffer.GetLength();
  buffer.Close();
  PlayRequest request;
  request.first = 0;
  request.last = length - 1;
  request.ownFile = false;
  // The progress dialog deletes itself on close, which follows either the end of playback or a
  // failed start.
  auto* progress = new QProgressDialog("Playing...", "Cancel", 0, 100, this);
  progress->setWindowTitle("Playing...");
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setMinimumDuration(0);
  progress->setValue(0);
  DeskPlayback* playback = filePlayback_.get();
  // Cancel presses the cancel key on the playback, which stops it.
  connect(progress, &QProgressDialog::canceled, playback, [playback] { playback->Press(PlayKey::Cancel); });
  connect(playback, &DeskPlayback::cursorMoved, progress, [progress, length](qint64 frame) {
    // The percentage is frame * 100 / (length - 1): frame 500 of 1001 frames gives 50. The check
    // keeps a length of 0 or 1 from dividing by zero.
    if (length > 1) progress->setValue(static_cast<int>(frame * 100 / (length - 1)));
  });
  connect(playback, &DeskPlayback::finished, progress, [progress] { progress->close(); });
  if (!filePlayback_->Start(path, request, {}, settings_, *ui_)) {
    progress->close();
    return false;
  }
  progress->show();
  return true;
}

bool MainWindow::Loop() const {
  // loop_ is null until BuildMenus has made the menu entry.
  return loop_ != nullptr && loop_->isChecked();
}

QAction* MainWindow::FindAction(const QString& text) const {
  // Compares texts without ampersands and returns the first child action that matches, or nullptr.
  const QString wanted = Plain(text);
  for (QAction* a : findChildren<QAction*>()) {
    if (Plain(a->text()) == wanted) return a;
  }
  return nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  for (SoundfileWindow* w : SoundfileWindows()) {
    // Playback is cancelled before the subwindows close.
    if (w->IsPlaying()) w->PressPlayKey(PlayKey::Cancel);
  }
  area_->closeAllSubWindows();
  // The close is always accepted; this handler never refuses it.
  event->accept();
}

}  // namespace velt::desk
