// Helpers of the dialog tests: acting on a modal window once it shows (a dialog's exec() or a
// message box does not return until it closes), and a scratch data folder for the program's files.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "testsupport/files.h"

namespace velt::desk::testing {

// Calls act on the next modal window that is not `except` (or on the window of type T found by
// `find`), from the event loop, within `timeoutMs`; gives up silently after that, which the test's
// own checks then show.
void WhenModalShows(std::function<void(QWidget*)> act, QWidget* except = nullptr, int timeoutMs = 10000);
// Calls act on the first visible top-level widget for which `match` is true.
void WhenWindowShows(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act,
                     int timeoutMs = 10000);

// Points the program's data folder (NoisePrints, soundtrees, setup) at a scratch folder for the
// test's lifetime.
class ScratchDataFolder {
 public:
  ScratchDataFolder();
  ~ScratchDataFolder();
  const std::string& Path() const { return dir_.path(); }

 private:
  velt::testing::ScratchDir dir_;
  std::string before_;
  bool had_ = false;
};

}  // namespace velt::desk::testing
