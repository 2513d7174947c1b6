/*
 * Runs test actions from the Qt event loop once a wanted widget appears, because a dialog's exec()
 * blocks the test until it closes. Poll keeps a finder, an action and a deadline in a shared
 * Poller. Each Tick hands the first widget found to the action once, or looks again 5 ms later
 * until the timeout has passed, then stops without a word. WhenModalShows and WhenWindowShows only
 * supply the finders. ScratchDataFolder points VELT_DATA_DIR at a scratch folder, then puts back
 * or unsets the earlier value on destruction.
 */
#include "desk/tests/dialog_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace velt::desk::testing {

namespace {

// The poll's state is shared by the timer callbacks that carry it on, never by itself, so that it goes
// with the last of them.
struct Poller {
  std::function<QWidget*()> find;
  std::function<void(QWidget*)> act;
  int timeoutMs = 0;
  QElapsedTimer clock;
};

void Tick(const std::shared_ptr<Poller>& poller) {
  if (QWidget* found = poller->find()) {
    poller->act(found);
    return;
  }
  // Each reschedule copies the shared_ptr into the next callback, so the Poller lives exactly as
  // long as the chain of pending ticks.
  if (poller->clock.elapsed() < poller->timeoutMs) QTimer::singleShot(5, [poller] { Tick(poller); });
}

void Poll(std::function<QWidget*()> find, std::function<void(QWidget*)> act, int timeoutMs) {
  auto poller = std::make_shared<Poller>();
  poller->find = std::move(find);
  poller->act = std::move(act);
  poller->timeoutMs = timeoutMs;
  poller->clock.start();
  // A zero delay makes the first look happen only once control is back in the event loop, for
  // example after the caller has entered a dialog's exec().
  QTimer::singleShot(0, [poller] { Tick(poller); });
}

}  // namespace

void WhenModalShows(std::function<void(QWidget*)> act, QWidget* except, int timeoutMs) {
  // The QPointer becomes null if `except` is destroyed, so a later modal is then never mistaken
  // for it.
  QPointer<QWidget> skip(except);
  Poll(
      [skip, except] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return static_cast<QWidget*>(nullptr);
        if (except && modal == skip.data()) return static_cast<QWidget*>(nullptr);
        return modal;
      },
      std::move(act), timeoutMs);
}

void WhenWindowShows(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act, int timeoutMs) {
  Poll(
      [match] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (widget->isVisible() && match(widget)) return widget;
        }
        return static_cast<QWidget*>(nullptr);
      },
      std::move(act), timeoutMs);
}

ScratchDataFolder::ScratchDataFolder() {
  // The earlier value is kept so the destructor can restore the environment as it was found.
  if (const char* old = std::getenv("VELT_DATA_DIR")) {
    before_ = old;
    had_ = true;
  }
  setenv("VELT_DATA_DIR", dir_.path().c_str(), 1);
}

ScratchDataFolder::~ScratchDataFolder() {
  if (had_) {
    setenv("VELT_DATA_DIR", before_.c_str(), 1);
  } else {
    unsetenv("VELT_DATA_DIR");
  }
}

}  // namespace velt::desk::testing
