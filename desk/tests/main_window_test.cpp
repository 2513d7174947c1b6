#include "desk/main_window.h"

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QTest>

namespace velt::desk {
namespace {

TEST(MainWindow, ShowsWithItsMenus) {
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(window.menuBar()->actions().isEmpty());
}

}  // namespace
}  // namespace velt::desk
