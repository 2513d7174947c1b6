// velt-desk: the workstation's windows over the same engines as the velt command.
#include <QApplication>

#include "desk/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("velt-desk");
  QApplication::setApplicationVersion(VELT_VERSION);
  velt::desk::MainWindow window;
  window.show();
  return QApplication::exec();
}
