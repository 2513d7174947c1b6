// velt-desk: the workstation's windows over the same engines as the velt command.
#include <QApplication>
#include <QScreen>
#include <QStringList>

#include "desk/main_window.h"
#include "desk/qt_user_interface.h"
#include "shell/settings_startup.h"

// Starts the Qt application and its main window, which works through a Qt user interface and the
// settings loaded through it. It then opens each command-line argument, skipping the program name,
// as a soundfile before running the event loop.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("velt-desk");
  QApplication::setApplicationVersion(VELT_VERSION);
  velt::desk::QtUserInterface ui;
  velt::desk::MainWindowOptions options;
  options.ui = &ui;
  options.settings = velt::shell::LoadSettings(ui);
  options.recentFilesPath = velt::desk::RecentFiles::DefaultStorePath();
  velt::desk::MainWindow window(std::move(options));
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The window takes nine tenths of the free area: 1920×1080 gives 1728×972.
    window.resize(area.width() * 9 / 10, area.height() * 9 / 10);
  }
  ui.SetParent(&window);
  window.show();
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i)
    window.OpenSoundfile(args[i].toStdString());
  return QApplication::exec();
}
