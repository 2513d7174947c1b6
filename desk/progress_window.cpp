/*
 * Drives the modal progress dialog of a run on the GUI thread. ProgressWindow::Begin creates the
 * dialog on first use and starts it, and the run reports fractions through the Display it returns.
 * End records whether the user aborted, then hides the dialog and schedules its deletion. Report
 * moves the bar only when the whole percent changes and pumps the event queue at most every
 * kPollMilliseconds, which is how a click on Abort or an Escape reaches aborted_. A file-wide
 * count of active runs backs RunActive.
 */
#include "desk/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velt::desk {

namespace {

constexpr qint64 kPollMilliseconds = 30;
// Counts ProgressWindows between Begin and End; active_ keeps a repeated Begin from counting twice
// and an End without a Begin from counting down.
int activeRuns = 0;

}  // namespace

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kProgressCaption));
  setWindowModality(Qt::ApplicationModal);
  tool_ = new QLabel(this);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setTextVisible(true);
  bar_->setMinimumWidth(320);
  auto* marks = new QGridLayout;
  marks->addWidget(new QLabel(QStringLiteral("0%"), this), 0, 0, Qt::AlignLeft);
  marks->addWidget(new QLabel(QStringLiteral("50%"), this), 0, 1, Qt::AlignHCenter);
  marks->addWidget(new QLabel(QStringLiteral("100%"), this), 0, 2, Qt::AlignRight);
  abort_ = new QPushButton(QStringLiteral("Abort"), this);
  abort_->setObjectName(QStringLiteral("abort"));
  abort_->setAutoDefault(false);
  connect(abort_, &QPushButton::clicked, this, &ProgressDialog::Abort);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(abort_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tool_);
  layout->addWidget(bar_);
  layout->addLayout(marks);
  layout->addLayout(buttons);
}

void ProgressDialog::Start(std::string_view caption) {
  tool_->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  bar_->setValue(0);
  aborted_ = false;
  show();
  raise();
  activateWindow();
  // Lets the dialog paint before the run's first block, since nothing else is processed until the
  // first Report.
  QApplication::processEvents();
  sincePoll_.start();
}

Flow ProgressDialog::Report(double fraction) {
  // NaN or infinity shows as 0. For example, 0.257 gives 25.7, which the cast below truncates to
  // 25.
  const double percent = std::isfinite(fraction) ? std::clamp(fraction * 100.0, 0.0, 100.0) : 0.0;
  const int shown = static_cast<int>(percent);
  if (shown != bar_->value()) bar_->setValue(shown);
  // A timer never started (Report before Start) polls at once.
  if (!sincePoll_.isValid() || sincePoll_.elapsed() >= kPollMilliseconds) {
    QApplication::processEvents();
    sincePoll_.restart();
  }
  return aborted_ ? Flow::Stop : Flow::Continue;
}

int ProgressDialog::Percent() const {
  return bar_->value();
}

void ProgressDialog::Abort() {
  aborted_ = true;
}

// Overriding reject keeps Escape from closing the dialog; it only marks the run aborted.
void ProgressDialog::reject() {
  aborted_ = true;
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // The run ends by itself or by Abort; a closed window would leave it running unseen.
  event->ignore();
}

ProgressWindow::ProgressWindow(QWidget* parent) : parent_(parent) {}

ProgressWindow::~ProgressWindow() {
  if (active_) End();
}

Progress& ProgressWindow::Begin(std::string_view caption) {
  if (!dialog_) dialog_ = new ProgressDialog(parent_);
  aborted_ = false;
  if (!active_) ++activeRuns;
  active_ = true;
  dialog_->Start(caption);
  return display_;
}

void ProgressWindow::End() {
  if (dialog_) {
    // Read before the dialog goes, because the flag lives in it; deleteLater defers the deletion
    // until control returns to the event loop.
    aborted_ = dialog_->Aborted();
    dialog_->hide();
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
  if (active_) --activeRuns;
  active_ = false;
}

bool ProgressWindow::RunActive() {
  return activeRuns > 0;
}

Flow ProgressWindow::Display::Report(double fraction) {
  // Reports before Begin or after End go nowhere and never stop the run.
  if (!window_.dialog_) return Flow::Continue;
  return window_.dialog_->Report(fraction);
}

}  // namespace velt::desk
