/*
 * Keeps a single Find bits window through the file-wide openWindow pointer. Open refuses a second
 * window, the constructor takes the slot when it is free, and the destructor frees it. The window
 * follows one BinaryWindow at a time: SetTarget reconnects activeBitsChanged to UpdateMaskText,
 * which enables the arrows only while the target shows some bits and describes the mask in words.
 * Find builds a FindBitsRequest from the target's cursor, resolution and masks and runs FindBits
 * over the detection file with a SearchProgress. It then shows the found stretch or reports the
 * outcome.
 */
#include "desk/find_bits_window.h"

#include <fmt/format.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/detection_file.h"
#include "core/progress.h"
#include "core/user_interface.h"
#include "desk/binary_window.h"

namespace velt::desk {

namespace {

constexpr const char* kAlreadyOpen = "The 'Find Bits' window is already open.";

// Set by the first window constructed while it is null and cleared by that window's destructor.
FindBitsWindow* openWindow = nullptr;
// "No of bits:" keeps its value while the program runs, from one window to the next.
int rememberedCount = FindBitsRequest::kDefaultCount;

// The progress of a long search: a window that appears only when the engine first reports, that is
// after 20 pieces without success, and whose Cancel ends the search.
class SearchProgress final : public Progress {
 public:
  explicit SearchProgress(QWidget* parent) : parent_(parent) {}
  // The progress dialog is made on the first report only, so a search that never reports shows
  // nothing.
  Flow Report(double fraction) override {
    if (!dialog_) {
      dialog_ = std::make_unique<QProgressDialog>("Searching for bits...", "Cancel", 0, 1000, parent_);
      dialog_->setWindowTitle("Find bits");
      dialog_->setWindowModality(Qt::WindowModal);
      dialog_->setMinimumDuration(0);
    }
    // The fraction is clamped to [0, 1] and scaled by 999, so 0.5 becomes 499 on the 0 to 1000
    // scale.
    dialog_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 999));
    // Stop lets FindBits end the search once Cancel has been pressed.
    return dialog_->wasCanceled() ? Flow::Stop : Flow::Continue;
  }

 private:
  QWidget* parent_;
  std::unique_ptr<QProgressDialog> dialog_;
};

// Joins the names BitNames gives for the mask, separated by commas.
QString Names(std::uint8_t mask) {
  QStringList names;
  for (const std::string& name : BitNames(mask))
    names << QString::fromStdString(name);
  return names.join(", ");
}

}  // namespace

FindBitsWindow* FindBitsWindow::Open(BinaryWindow* target, UserInterface& ui, bool ignoreBitSettings,
                                     QWidget* parent) {
  if (openWindow) {
    ui.Error(kAlreadyOpen);
    return nullptr;
  }
  auto* window = new FindBitsWindow(target, ui, ignoreBitSettings, parent);
  // The window deletes itself on close, and its destructor frees the open-window slot.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

FindBitsWindow* FindBitsWindow::Current() {
  return openWindow;
}

FindBitsWindow::FindBitsWindow(BinaryWindow* target, UserInterface& ui, bool ignoreBitSettings,
                               QWidget* parent)
    : QWidget(parent, parent ? Qt::Tool : Qt::Window), ui_(ui), ignoreBitSettings_(ignoreBitSettings) {
  // A window constructed directly while another is open does not take the slot, so Current keeps
  // returning the first.
  if (!openWindow) openWindow = this;
  setWindowTitle("Find bits");

  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("No of bits:", this);
  count_ = new QSpinBox(this);
  count_->setRange(FindBitsRequest::kMinCount, FindBitsRequest::kMaxCount);
  count_->setSingleStep(1);
  count_->setValue(rememberedCount);
  label->setBuddy(count_);
  // Each change is stored at once, so the next window starts with the last count.
  connect(count_, &QSpinBox::valueChanged, this, [](int value) { rememberedCount = value; });
  backward_ = new QToolButton(this);
  backward_->setArrowType(Qt::LeftArrow);
  backward_->setToolTip("Search towards the beginning");
  forward_ = new QToolButton(this);
  forward_->setArrowType(Qt::RightArrow);
  forward_->setToolTip("Search towards the end");
  connect(backward_, &QToolButton::clicked, this, [this] { FindBackward(); });
  connect(forward_, &QToolButton::clicked, this, [this] { FindForward(); });
  row->addWidget(label);
  row->addWidget(count_, 1);
  row->addWidget(backward_);
  row->addWidget(forward_);
  layout->addLayout(row);
  mask_ = new QLabel(this);
  mask_->setWordWrap(true);
  setMinimumWidth(280);
  layout->addWidget(mask_);
  SetTarget(target);
}

FindBitsWindow::~FindBitsWindow() {
  if (openWindow == this) openWindow = nullptr;
}

void FindBitsWindow::SetTarget(BinaryWindow* target) {
  // Drops every connection from the old target, so it no longer updates this window's text.
  if (target_) disconnect(target_, nullptr, this, nullptr);
  target_ = target;
  if (target_) connect(target_, &BinaryWindow::activeBitsChanged, this, &FindBitsWindow::UpdateMaskText);
  UpdateMaskText();
}

void FindBitsWindow::SetIgnoreBitSettings(bool on) {
  ignoreBitSettings_ = on;
  UpdateMaskText();
}

int FindBitsWindow::Count() const {
  return count_->value();
}

void FindBitsWindow::SetCount(int count) {
  count_->setValue(count);
}

void FindBitsWindow::UpdateMaskText() {
  // The arrows are disabled with no target or when the target shows no bits.
  const bool usable = target_ && target_->VisibleBits() != 0;
  backward_->setEnabled(usable);
  forward_->setEnabled(usable);
  if (!target_) {
    mask_->setText("No binary window to search.");
    return;
  }
  const std::uint8_t visible = target_->VisibleBits();
  const std::uint8_t active = target_->ActiveMask();
  // When the active mask is empty or ignored, the visible bits decide. All bits visible reads as
  // "any bit", fewer lists them, and otherwise every active bit must be set.
  if ((active == 0 || ignoreBitSettings_) && visible == bits::kAll) {
    mask_->setText("Marked: any bit.");
  } else if (active == 0 || ignoreBitSettings_) {
    mask_->setText(QString("Marked: any of the visible bits (%1).").arg(Names(visible)));
  } else {
    mask_->setText(QString("Marked: all of %1.").arg(Names(active)));
  }
}

bool FindBitsWindow::Find(FindDirection direction) {
  if (!target_) return false;
  // Finishes any pending edit first, so the search sees the bits as they are shown.
  target_->FinishEdit();
  FindBitsRequest request;
  request.count = Count();
  request.direction = direction;
  request.cursor = target_->Cursor();
  request.resolution = target_->Resolution();
  request.activeMask = target_->ActiveMask();
  request.visibleMask = target_->VisibleBits();
  request.ignoreBitSettings = ignoreBitSettings_;

  DetectionFile file(&ui_);
  if (!file.Open(target_->Path(), kOpenRead)) {
    last_ = FindBitsOutcome::Failed;
    return false;
  }
  FindBitsResult result;
  {
    // Scoped so the progress dialog closes before the outcome is shown or reported.
    SearchProgress progress(this);
    result = FindBits(file, request, &progress);
  }
  last_ = result.outcome;
  switch (result.outcome) {
    case FindBitsOutcome::Found: {
      // The end is exclusive: position 100 with a count of 10 gives [100, 110).
      const qint64 end = result.position + request.count;
      // target_ is a QPointer and becomes null if the binary window was destroyed during the
      // search.
      if (target_) target_->ShowFound(result.position, end);
      emit found(result.position, end);
      return true;
    }
    case FindBitsOutcome::EndOfFile:
    case FindBitsOutcome::BeginningOfFile:
    case FindBitsOutcome::NotFound:
      ui_.Information(FindBitsText(result.outcome));
      return false;
    case FindBitsOutcome::NoActiveBits:
      ui_.Error(FindBitsText(result.outcome));
      return false;
    case FindBitsOutcome::Cancelled:
    // A cancelled search or a failed one ends without a message here.
    case FindBitsOutcome::Failed:
      return false;
  }
  return false;
}

}  // namespace velt::desk
