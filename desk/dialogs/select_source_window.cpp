/*
 * Lists each version of a range as a radio button whose id is its index in the versions, with the
 * last one checked at start. Play reads the chosen file's length and plays it whole. Accept copies
 * the chosen version into the destination at the range's start, skipping index 1. For index 2 or
 * later on a registered source it also records the run as DeDurev's. Re-Edit and Reject only set
 * the choice and end the dialog, and the destructor deletes every version file, whichever button
 * closed the window.
 */
#include "desk/dialogs/select_source_window.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>

#include "core/file_copy.h"
#include "core/temporary_folder.h"
#include "core/wave_file.h"
#include "desk/dialogs/preview_group.h"
#include "desk/tool_runner.h"
#include "run/processing_run.h"
#include "soundtree/registry.h"
#include "soundtree/tool_descriptor.h"

namespace velt::desk {

SelectSourceWindow::SelectSourceWindow(std::vector<SourceVersion> versions, std::string source,
                                       std::string destination, std::int64_t rangeStart, UserInterface& ui,
                                       QWidget* parent)
    : QDialog(parent),
      versions_(std::move(versions)),
      source_(std::move(source)),
      destination_(std::move(destination)),
      rangeStart_(rangeStart),
      ui_(ui) {
  setWindowTitle(QStringLiteral("Select source"));
  group_ = new QButtonGroup(this);
  auto* choices = new QVBoxLayout;
  for (std::size_t i = 0; i < versions_.size(); ++i) {
    auto* button = new QRadioButton(QString::fromStdString(versions_[i].label), this);
    // The id is the index into versions_, so checkedId maps straight back to a version; ids start
    // at 0.
    group_->addButton(button, static_cast<int>(i));
    choices->addWidget(button);
  }
  // With three versions button 2, the result, is checked. With none nothing is checked, Chosen
  // returns -1, and Play and Accept do no work.
  if (!versions_.empty()) group_->button(static_cast<int>(versions_.size()) - 1)->setChecked(true);
  play_ = new QPushButton(QStringLiteral("Play"), this);
  accept_ = new QPushButton(QStringLiteral("&Accept"), this);
  reEdit_ = new QPushButton(QStringLiteral("Re&Edit"), this);
  reject_ = new QPushButton(QStringLiteral("Reje&ct"), this);
  // Play is the default button, so Enter plays the chosen version instead of accepting it.
  play_->setDefault(true);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {play_, accept_, reEdit_, reject_})
    buttons->addWidget(button);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(choices, 1);
  layout->addLayout(buttons);
  connect(play_, &QPushButton::clicked, this, &SelectSourceWindow::Play);
  connect(accept_, &QPushButton::clicked, this, &SelectSourceWindow::Accept);
  connect(reEdit_, &QPushButton::clicked, this, &SelectSourceWindow::ReEdit);
  connect(reject_, &QPushButton::clicked, this, &SelectSourceWindow::Reject);
}

SelectSourceWindow::~SelectSourceWindow() {
  for (const SourceVersion& version : versions_) {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when a file is already gone.
    // Removal happens on every way out, including after Accept copied the data.
    std::filesystem::remove(version.path, ignored);
    ForgetTemporary(version.path);
  }
}

int SelectSourceWindow::Chosen() const {
  // QButtonGroup::checkedId gives -1 while no button is checked.
  return group_->checkedId();
}

void SelectSourceWindow::Choose(int index) {
  // An index with no button gets nullptr from the group and changes nothing.
  if (QAbstractButton* button = group_->button(index)) button->setChecked(true);
}

void SelectSourceWindow::Play() {
  const int index = Chosen();
  if (index < 0) return;
  const std::string& path = versions_[static_cast<std::size_t>(index)].path;
  WaveFile file(&ui_);
  if (!file.Open(path, kOpenRead)) return;
  const std::int64_t frames = file.GetLength();
  file.Close();
  // The last frame is inclusive, so a file of 500 frames plays frames 0 to 499.
  PlayPreview(path, 0, frames - 1, ui_);
}

void SelectSourceWindow::Accept() {
  const int index = Chosen();
  // The second version is the destination's own range before the run: nothing to put back.
  if (index >= 0 && index != 1) {
    WaveFile in(&ui_), out(&ui_);
    const std::string& version = versions_[static_cast<std::size_t>(index)].path;
    if (!in.Open(version, kOpenRead) || !out.Open(destination_, kOpenReadWrite) ||
        out.Seek(rangeStart_, SeekOrigin::Begin) < 0) {
      return;
    }
    const std::int64_t frames = in.GetLength();
    // A short copy, a failed header flush or a failed close also returns before choice_ is set, so
    // the window stays open.
    if (CopyFrames(in, out, 0, frames) != frames || !out.FlushHeader() || !out.Close()) return;
    // A repaired range of a registered source's result is recorded as DeDurev's work.
    if (index >= 2 && IsRegistered(source_)) {
      RunPlan plan;
      plan.source = source_;
      plan.destination = destination_;
      // The range is half-open: rangeStart_ 1000 with 500 frames gives [1000, 1500).
      plan.range = RunRange{rangeStart_, rangeStart_ + frames};
      plan.sourceRegistered = true;
      ProcessingRun frame(ui_, DeskCatalog());
      // If the catalog cannot make the DeDurev descriptor, nothing is registered, but Accept still
      // finishes.
      if (const auto descriptor = DeskCatalog().Make(ToolCode::DeDurev)) frame.Register(plan, *descriptor);
    }
  }
  // No selection and index 1 also arrive here, as Accepted with the destination untouched.
  choice_ = SourceChoice::Accepted;
  accept();
}

void SelectSourceWindow::ReEdit() {
  choice_ = SourceChoice::ReEdit;
  // ReEdit and Reject end exec with the same rejected code; only choice_ tells them apart. Its
  // default of Rejected also covers closing the window from its frame.
  QDialog::reject();
}

void SelectSourceWindow::Reject() {
  choice_ = SourceChoice::Rejected;
  QDialog::reject();
}

}  // namespace velt::desk
