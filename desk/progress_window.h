// The progress window of a run: "VELT - Processing" with the tool's name, the percentage, a bar and
// "Abort". Abort and Escape are the run's Break; closing the window is not.
//
// Threading: the run session runs on the GUI thread, as the engines were made to (one call from the
// command to the result, questions asked in between). Each Progress report repaints the bar and
// processes the pending events at most every 30 ms, so the program stays responsive and Abort is
// seen within a block. The window is application-modal while it shows, so no menu, accelerator or
// other window can start a second command inside the run; RunActive() lets a command refuse
// re-entry all the same (a timer's or a script's call). A worker thread was not chosen: every
// question the frame asks mid-run (register? replace? trim?) would have to be marshalled back to
// the GUI thread, and the file layer and soundtree are not thread-safe.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <memory>
#include <string_view>

#include "core/progress.h"
#include "run/run_session.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace velt::desk {

inline constexpr const char* kProgressCaption = "VELT - Processing";

class ProgressDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit ProgressDialog(QWidget* parent);
  void Start(std::string_view caption);
  // Shows the fraction (0..1, held to the bar) and, at most every 30 ms, processes events.
  Flow Report(double fraction);
  bool Aborted() const { return aborted_; }
  int Percent() const;
  QPushButton* AbortButton() const { return abort_; }

 public slots:
  void Abort();
  void reject() override;  // Escape

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* tool_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* abort_ = nullptr;
  QElapsedTimer sincePoll_;
  bool aborted_ = false;
};

class ProgressWindow final : public RunObserver {
 public:
  explicit ProgressWindow(QWidget* parent = nullptr);
  ~ProgressWindow() override;

  Progress& Begin(std::string_view caption) override;
  void End() override;

  // The window while a run shows it; null before and after.
  ProgressDialog* Dialog() const { return dialog_; }
  // Whether the last run was broken off by the user.
  bool Aborted() const { return aborted_; }
  // True while any progress window shows a run.
  static bool RunActive();

 private:
  class Display final : public Progress {
   public:
    explicit Display(ProgressWindow& window) : window_(window) {}
    Flow Report(double fraction) override;

   private:
    ProgressWindow& window_;
  };

  QPointer<QWidget> parent_;
  QPointer<ProgressDialog> dialog_;
  Display display_{*this};
  bool aborted_ = false;
  bool active_ = false;
};

}  // namespace velt::desk
