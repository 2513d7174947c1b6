// The restoration journey through velt-desk, scripted so that it can be watched and repeated: open a
// worn transfer, look at it, run DeClick from its dialog, inspect its alarms in the binary window, mark
// a click it missed, rebuild that stretch with DeDurev and accept it in "Select source", take a
// NoisePrint of the lead-in and run DeNoise with it, and save the windows as a group. Every step goes
// through the windows' own commands and dialogs; questions and reports are answered by pressing their
// buttons, as a user would. The screen is saved as a PNG after each step.
//
//   desk_journey SOURCE.wav OUTDIR      (scripts/desk-journey.sh runs it under Xvfb)
//
// Exit status 0 when every step did what it should; 1 with the step and the reason otherwise.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "desk/binary_window.h"
#include "desk/main_window.h"
#include "desk/qt_user_interface.h"
#include "desk/soundfile_window.h"
#include "desk/window_group.h"
#include "shell/settings_startup.h"

namespace velt::desk {
namespace {

std::string outFolder;
int shotNumber = 0;
std::vector<std::string> log;

void Shot(const std::string& name) {
  QApplication::processEvents();
  QPixmap picture;
  if (QGuiApplication::platformName() == "xcb") {
    picture = QGuiApplication::primaryScreen()->grabWindow(0);
  } else if (QWidget* top = QApplication::activeModalWidget()) {
    picture = top->grab();
  } else if (QWidget* main = QApplication::activeWindow()) {
    picture = main->grab();
  }
  char file[300];
  std::snprintf(file, sizeof file, "%s/%02d-%s.png", outFolder.c_str(), ++shotNumber, name.c_str());
  if (!picture.save(file)) std::fprintf(stderr, "desk_journey: cannot save %s\n", file);
  log.push_back(file);
}

[[noreturn]] void Fail(const std::string& step, const std::string& why) {
  std::fprintf(stderr, "desk_journey: %s: %s\n", step.c_str(), why.c_str());
  std::exit(1);
}

// Clicked from the event loop, never from inside the timer that found it: a button that opens a
// modal window runs that window's loop, and the finder must keep running in it.
void Press(QAbstractButton* button) {
  QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

QAbstractButton* ButtonOf(QWidget* window, const QString& text) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (b->text() == text && b->isVisible() && b->isEnabled()) return b;
  }
  return nullptr;
}

QString ClassOf(const QWidget* w) {
  return QString::fromLatin1(w->metaObject()->className());
}

// Answers whatever modal window comes up with the handler of the current step; windows no handler
// takes (the progress window) are left alone.
class Answerer : public QObject {
 public:
  using Handler = std::function<bool(QWidget*)>;

  Answerer() {
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }
  void Expect(std::string step, std::vector<Handler> handlers) {
    step_ = std::move(step);
    handlers_ = std::move(handlers);
  }
  bool Done() const { return handlers_.empty(); }
  const std::string& Step() const { return step_; }

 private:
  void Look() {
    // A pressed button acts from the event loop a moment later; give it time before looking again.
    if (pressed_.isValid() && pressed_.elapsed() < 500) return;
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr || ClassOf(top).contains("Progress")) return;
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
      log.push_back(step_ + ": message \"" + box->text().toStdString() + "\"");
    }
    if (!handlers_.empty() && handlers_.front()(top)) {
      pressed_.start();
      handlers_.erase(handlers_.begin());
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
      Fail(step_, "an unexpected message: " + box->text().toStdString());
    }
  }

  QTimer timer_;
  QElapsedTimer pressed_;
  std::string step_;
  std::vector<Handler> handlers_;
};

// A handler that shoots the window under `name`, then presses `button`.
Answerer::Handler ShootAndPress(std::string name, QString button) {
  return [name, button](QWidget* w) {
    QAbstractButton* b = ButtonOf(w, button);
    if (b == nullptr) return false;
    Shot(name);
    Press(b);
    return true;
  };
}

// The message box of the report or question, answered with the button given.
Answerer::Handler Message(std::string name, QString button) {
  return [name, button](QWidget* w) {
    if (qobject_cast<QMessageBox*>(w) == nullptr) return false;
    return ShootAndPress(name, button)(w);
  };
}

void WaitFor(Answerer& answerer, const std::function<bool()>& done, int seconds = 120) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > seconds * 1000) Fail(answerer.Step(), "timed out");
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

// The first run of alarms in a detection file: [start, end).
std::pair<std::int64_t, std::int64_t> FirstAlarm(const std::string& path) {
  DetectionFile file;
  if (!file.Open(path, kOpenRead)) return {-1, -1};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()));
  file.Read(bytes.data(), file.GetLength());
  std::int64_t start = -1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 0 && start < 0) start = static_cast<std::int64_t>(i);
    if (bytes[i] == 0 && start >= 0) return {start, static_cast<std::int64_t>(i)};
  }
  return {start, static_cast<std::int64_t>(bytes.size())};
}

// The soundfile window opened last (a run's result; the binary window opened with it is active).
SoundfileWindow* NewestWindow(const MainWindow& window) {
  const std::vector<SoundfileWindow*> windows = window.SoundfileWindows();
  return windows.empty() ? nullptr : windows.back();
}

int Journey(const std::string& source) {
  const std::string work = outFolder + "/work";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string take = work + "/SIDE-A.WAV";
  std::filesystem::copy_file(source, take);

  QtUserInterface ui;
  MainWindowOptions options;
  options.ui = &ui;
  options.settings = shell::LoadSettings(ui);
  MainWindow window(std::move(options));
  ui.SetParent(&window);
  window.resize(1180, 760);
  window.show();
  Answerer answerer;

  // 1. Open the transfer and look at it whole.
  answerer.Expect("open", {});
  SoundfileWindow* original = window.OpenSoundfile(take);
  if (original == nullptr) Fail("open", "the soundfile window did not open");
  WaitFor(answerer, [&] { return original->OverviewReady(); });
  Shot("open");

  // 2. DeClick from its dialog (F2) on the source window; the registration is offered and taken.
  window.MarkSource(original);
  answerer.Expect("declick", {ShootAndPress("declick-dialog", "&Process"),
                              Message("declick-register", "&Yes"), Message("declick-keep-name", "&No"),
                              Message("declick-copy", "&Copy"), Message("declick-report", "OK")});
  if (!window.RunTool("declick")) Fail("declick", "no result");
  if (!answerer.Done()) Fail("declick", "the dialog, the registration or the report did not come");
  SoundfileWindow* result = NewestWindow(window);
  if (result == nullptr || result == original) Fail("declick", "the result did not open in a window");
  Shot("declick-result");

  // 3. Inspect the alarms: zoom the result to its first alarm; the binary window follows.
  const std::string detection = DetectionFileName(result->Path());
  const auto [alarm, alarmEnd] = FirstAlarm(detection);
  if (alarm < 0) Fail("inspect", "DeClick marked no alarm");
  result->ShowView(std::max<std::int64_t>(0, alarm - 600), 4.0);
  result->SetCursor(alarm);
  BinaryWindow* binary = window.ActiveBinaryWindow();
  if (binary == nullptr) binary = window.OpenBinaryWindow(result);
  if (binary == nullptr) Fail("inspect", "no binary window");
  binary->ShowView(result->FirstFrame(), result->FramesPerPixel());
  Shot("alarms");

  // 4. Mark a click DeClick left: a stretch with no alarm gets the manual bits set in the binary window.
  const std::int64_t missed = alarmEnd + (result->Length() - alarmEnd) / 3;
  answerer.Expect("mark", {});
  binary->SetSwitchedOnBits(bits::kManualLeft | bits::kManualRight);
  binary->ShowBlock(missed, missed + 40);
  if (!binary->SetBitsInBlock()) Fail("mark", "the bits could not be set");
  result->ReloadDetection();
  result->ShowView(std::max<std::int64_t>(0, missed - 600), 4.0);
  binary->ShowView(result->FirstFrame(), result->FramesPerPixel());
  Shot("marked-click");

  // 5. DeDurev over a block around the marked click, from the original into the result; the
  // "Select source" window compares, and the repaired version is accepted.
  // The registration copied the transfer into the soundtree's first member: that copy is the source.
  SoundfileWindow* registered = window.OpenSoundfile(work + "/SIDE-A00.WAV");
  if (registered == nullptr) Fail("dedurev", "the registered copy of the transfer does not open");
  window.MarkSource(registered);
  window.MarkDestination(result);
  window.Activate(registered);
  registered->SetBlock(missed - 2000, missed + 2000);
  answerer.Expect("dedurev", {[](QWidget* w) {
                                QAbstractButton* block = ButtonOf(w, "&Block");
                                if (block == nullptr || ButtonOf(w, "&Process") == nullptr) return false;
                                Press(block);
                                QTimer::singleShot(300,
                                                   [w] { ShootAndPress("dedurev-dialog", "&Process")(w); });
                                return true;
                              },
                              [](QWidget* w) {
                                if (!ClassOf(w).contains("SelectSource")) return false;
                                QAbstractButton* accept = ButtonOf(w, "&Accept");
                                if (accept == nullptr) return false;
                                Shot("dedurev-select-source");
                                Press(accept);
                                return true;
                              }});
  window.RunTool("dedurev");
  if (!answerer.Done()) Fail("dedurev", "the dialog or the Select source window did not come");
  Shot("dedurev-accepted");

  // 6. DeNoise with a NoisePrint of the lead-in, taken in the NoisePrint dialog.
  window.MarkSource(result);
  window.Activate(result);
  result->SetBlock(0, result->SamplesPerSec() / 4);
  answerer.Expect("denoise",
                  {ShootAndPress("denoise-dialog", "S&elect"), ShootAndPress("noiseprint-dialog", "&Take"),
                   ShootAndPress("noiseprint-taken", "Close"),
                   ShootAndPress("denoise-with-noiseprint", "&Process"), Message("denoise-report", "OK")});
  if (!window.RunTool("denoise")) Fail("denoise", "no result");
  if (!answerer.Done()) Fail("denoise", "a dialog did not come");
  SoundfileWindow* denoised = NewestWindow(window);
  if (denoised == nullptr || denoised == result) Fail("denoise", "the result did not open in a window");
  Shot("denoise-result");

  // 7. Save the windows as a group and read it back.
  std::vector<DeskWindowState> states;
  for (SoundfileWindow* w : window.SoundfileWindows()) {
    DeskWindowState s;
    s.path = w->Path();
    s.firstFrame = w->FirstFrame();
    s.framesPerPixel = w->FramesPerPixel();
    s.cursor = w->Cursor();
    if (w->Block()) {
      s.blockStart = w->Block()->first;
      s.blockEnd = w->Block()->second;
    }
    s.source = w == window.SourceWindow();
    s.destination = w == window.DestinationWindow();
    states.push_back(s);
  }
  const std::string group = work + "/JOURNEY.VGR";
  if (!SaveWindowGroup(group, window.CurrentSettings(), states, ui)) Fail("group", "not saved");
  const auto reopened = LoadWindowGroup(group, ui);
  if (!reopened || reopened->size() != states.size()) Fail("group", "does not read back with its windows");

  for (const std::string& line : log)
    std::printf("%s\n", line.c_str());
  std::printf("desk_journey: every step done; %d pictures in %s\n", shotNumber, outFolder.c_str());
  return 0;
}

}  // namespace
}  // namespace velt::desk

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: desk_journey SOURCE.wav OUTDIR\n");
    return 2;
  }
  velt::desk::outFolder = argv[2];
  std::filesystem::create_directories(velt::desk::outFolder);
  return velt::desk::Journey(argv[1]);
}
