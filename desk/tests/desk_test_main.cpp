// One QApplication for every desk test. The offscreen platform is taken unless the caller chose one
// (a developer watching under Xvfb sets QT_QPA_PLATFORM=xcb), so the tests never need a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
