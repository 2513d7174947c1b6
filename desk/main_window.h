// The workstation's main window: the menus and accelerators, the soundfile, detection and soundtree
// windows inside it, and the processing source and destination marks.
#pragma once

#include <QMainWindow>

namespace velt::desk {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace velt::desk
