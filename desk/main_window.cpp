#include "desk/main_window.h"

#include <QMenuBar>

namespace velt::desk {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Velt");
  menuBar()->addMenu("&File");
  resize(960, 600);
}

}  // namespace velt::desk
