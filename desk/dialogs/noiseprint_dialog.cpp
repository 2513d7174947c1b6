/*
 * Shows and edits the NoisePrint that DeNoise uses. The constructor takes the library's lock, then
 * loads the library and the current NoisePrint from the program data folder. Most actions change
 * the library or the current print through their own calls, save the library when it changed,
 * write the current print back with Store, and then rebuild every widget through Refresh.
 * NoisePrintPicture draws each channel's noise spectrum, which NoiseModelSpectrumDb computes from
 * the model's all-pole polynomial.
 */
#include "desk/dialogs/noiseprint_dialog.h"

#include <fmt/printf.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <complex>

#include "core/data_folder.h"
#include "core/wave_file.h"
#include "desk/dialogs/preview_group.h"
#include "desk/progress_window.h"
#include "spectral/noise_print_capture.h"
#include "spectral/texts.h"

namespace velt::desk {

namespace {

constexpr int kNormalFrameSize = 2;
// Points per curve: the picture is 192 pixels wide, so the points fall about two pixels apart.
constexpr int kPicturePoints = 96;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Evaluates A = 1 + Σ polynomial[k]·e^{-jω(k+1)} at the middle of each of `points` equal bands, so
// neither 0 nor Nyquist is hit exactly. With 96 points, the first ω is π·0.5/96.
std::vector<double> NoiseModelSpectrumDb(const NoiseModel& model, int points) {
  std::vector<double> db;
  db.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    const double omega = M_PI * (i + 0.5) / points;
    std::complex<double> a = 1.0;
    for (std::size_t k = 0; k < NoiseModel::kCoefficients; ++k)
      a += static_cast<double>(model.polynomial[k]) * std::polar(1.0, -omega * static_cast<double>(k + 1));
    // The 1e-30 floor keeps a zero |A|² from dividing by zero. The 1e-12 floor keeps log10 finite
    // by holding the lowest value at -120 dB.
    const double power = static_cast<double>(model.power) / std::max(std::norm(a), 1e-30);
    db.push_back(10.0 * std::log10(std::max(power, 1e-12)));
  }
  return db;
}

NoisePrintPicture::NoisePrintPicture(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("noiseprint-picture"));
  setFixedSize(192, 75);
}

// Rebuilds the curves from scratch: a stereo record gives two channels and anything else gives
// one. A channel whose model is not valid adds no curve, so a stereo print can show a single curve
// drawn in the first colour.
void NoisePrintPicture::Show(const CurrentNoisePrint& current) {
  curves_.clear();
  if (current.HasNoisePrint()) {
    const int channels = current.Record().channels == 2 ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
      const NoiseModel& model = current.NoiseModels(c, kNormalFrameSize);
      if (model.IsValid()) curves_.push_back(NoiseModelSpectrumDb(model, kPicturePoints));
    }
  }
  update();
}

void NoisePrintPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (curves_.empty()) {
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(text::kNone));
    return;
  }
  // The highest and lowest values are taken over all curves, so both channels share one vertical
  // scale.
  double top = -1e9, bottom = 1e9;
  for (const auto& curve : curves_) {
    top = std::max(top, *std::max_element(curve.begin(), curve.end()));
    bottom = std::min(bottom, *std::min_element(curve.begin(), curve.end()));
  }
  // At most 60 dB shown, so one deep notch does not flatten the rest.
  bottom = std::max(bottom, top - 60.0);
  // The span is at least 1 dB, so a flat curve does not divide by zero.
  const double span = std::max(top - bottom, 1.0);
  const QColor colours[] = {QColor(80, 160, 255), QColor(255, 90, 80)};
  painter.setRenderHint(QPainter::Antialiasing);
  for (std::size_t c = 0; c < curves_.size(); ++c) {
    QPainterPath path;
    for (std::size_t i = 0; i < curves_[c].size(); ++i) {
      // Relies on curves of more than one point; Show always makes them kPicturePoints long.
      const double x = (width() - 1) * static_cast<double>(i) / static_cast<double>(curves_[c].size() - 1);
      // The top maps to y = 2 and the bottom to height - 3. Values under the clipped bottom are
      // held there. With height 75, a value 30 dB under the top of a 60 dB span lands at y = 2 +
      // 70·0.5 = 37.
      const double y = 2 + (height() - 5) * (top - std::max(curves_[c][i], bottom)) / span;
      if (i == 0) {
        path.moveTo(x, y);
      } else {
        path.lineTo(x, y);
      }
    }
    painter.setPen(QPen(colours[c], 1.5));
    painter.drawPath(path);
  }
}

// library_ is built from folder_, which relies on folder_ being declared before library_ in the
// class.
NoisePrintDialog::NoisePrintDialog(const DeskTarget& target, UserInterface& ui, QWidget* parent)
    : QDialog(parent), target_(target), ui_(ui), folder_(ProgramDataFolder()), library_(folder_) {
  setWindowTitle(QStringLiteral("NoisePrint"));
  // Without a data folder nothing is locked or loaded and Take stays disabled. The dialog still
  // opens, with an empty list.
  if (folder_.empty()) {
    ui_.Error("There is no folder for the program's data: set VELT_DATA_DIR or HOME.");
  } else {
    lock_.Take(library_.Path(), ui_);
    library_.Load(ui_, DamagedLibrary::SetAside);
    current_.Load(folder_, &ui_);
  }

  picture_ = new NoisePrintPicture(this);
  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("name"));
  rate_ = new QLabel(this);
  bits_ = new QLabel(this);
  channels_ = new QLabel(this);
  list_ = new QComboBox(this);
  list_->setObjectName(QStringLiteral("library"));
  list_->setMinimumWidth(220);
  take_ = new QPushButton(QStringLiteral("&Take"), this);
  add_ = new QPushButton(QStringLiteral("A&dd"), this);
  rename_ = new QPushButton(QStringLiteral("&Rename"), this);
  remove_ = new QPushButton(QStringLiteral("R&emove"), this);
  audition_ = new QPushButton(QStringLiteral("&Audition"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // Only Close is a default button, so Enter closes the dialog instead of pressing whichever
  // action button last had focus.
  for (QPushButton* button : {take_, add_, rename_, remove_, audition_})
    button->setAutoDefault(false);
  close->setDefault(true);

  auto* texts = new QVBoxLayout;
  for (QLabel* label : {name_, rate_, bits_, channels_})
    texts->addWidget(label);
  texts->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(picture_);
  top->addLayout(texts, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {take_, add_, rename_, remove_, audition_})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* left = new QVBoxLayout;
  left->addLayout(top);
  left->addWidget(list_);
  left->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);

  take_->setEnabled(!target_.source.empty() && !folder_.empty());
  connect(take_, &QPushButton::clicked, this, &NoisePrintDialog::Take);
  connect(add_, &QPushButton::clicked, this, &NoisePrintDialog::Add);
  connect(rename_, &QPushButton::clicked, this, &NoisePrintDialog::Rename);
  connect(remove_, &QPushButton::clicked, this, &NoisePrintDialog::Remove);
  connect(audition_, &QPushButton::clicked, this, &NoisePrintDialog::Audition);
  connect(close, &QPushButton::clicked, this, &NoisePrintDialog::accept);
  // activated fires only on a user's choice, not on setCurrentIndex from Refresh.
  connect(list_, &QComboBox::activated, this, &NoisePrintDialog::Choose);
  Refresh();
}

// refreshing_ makes Choose ignore any signal raised while the list is refilled.
void NoisePrintDialog::Refresh() {
  refreshing_ = true;
  list_->clear();
  for (const NoisePrintRecord& record : library_.Records())
    list_->addItem(Q(record.name));
  const bool present = current_.HasNoisePrint();
  // -1 leaves the list with no selection when there is no current print or it is not a library
  // entry.
  const int selected = present ? current_.SelectedIndex() : -1;
  list_->setCurrentIndex(selected);
  picture_->Show(current_);
  if (present) {
    const NoisePrintRecord& r = current_.Record();
    name_->setText(Q(r.name));
    rate_->setText(Q(fmt::sprintf(text::kHertz, static_cast<long>(r.samplesPerSec))));
    bits_->setText(Q(fmt::sprintf(text::kBitsPerSample, static_cast<int>(r.bitsPerSample))));
    channels_->setText(QString::fromUtf8(r.channels == 1 ? text::kMono : text::kStereo));
  } else {
    for (QLabel* label : {name_, rate_, bits_, channels_})
      label->clear();
  }
  // Add is only for a current print not yet in the library. Rename and Remove need a selected
  // entry. Audition needs a record with hasSample equal to 1.
  add_->setEnabled(present && selected < 0);
  rename_->setEnabled(selected >= 0);
  remove_->setEnabled(selected >= 0);
  audition_->setEnabled(present && current_.Record().hasSample == 1);
  refreshing_ = false;
}

// Writes current_ to the data folder, where DeNoise reads it; does nothing without a folder.
void NoisePrintDialog::Store() {
  if (folder_.empty()) return;
  current_.Save(folder_, &ui_);
}

void NoisePrintDialog::Take() {
  // The block's end is exclusive: a block of start 1000 and end 2000 passes frames 1000 to 1999 to
  // TakeNoisePrint.
  if (!target_.block || target_.block->end <= target_.block->start) {
    ui_.Error(text::kMarkTheBlock);
    return;
  }
  WaveFile source(&ui_);
  if (!source.Open(target_.source, kOpenRead)) return;
  ProgressWindow window(this);
  Progress& progress = window.Begin("NoisePrint");
  TakeNoisePrint(&source, target_.block->start, target_.block->end - 1, current_, folder_, progress, ui_);
  window.End();
  Store();
  Refresh();
}

void NoisePrintDialog::Add() {
  if (!current_.HasNoisePrint()) return;
  // Checked before asking for a name, so a full library never prompts.
  if (static_cast<int>(library_.Records().size()) >= NoisePrintLibrary::kCapacity) {
    ui_.Error(text::kTooManyNoisePrints);
    return;
  }
  const auto name = ui_.AskText("noiseprint.add", "&Enter the name of a new noiseprint:", "");
  if (!name) return;
  // current_ is saved only when both the change and the library save succeed. Refresh runs either
  // way to show what stands.
  if (library_.Add(current_, *name, ui_) && library_.Save(ui_)) Store();
  Refresh();
}

void NoisePrintDialog::Rename() {
  const int index = current_.SelectedIndex();
  if (index < 0) return;
  const auto name = ui_.AskText("noiseprint.rename", "&Enter the new name of a noiseprint:", current_.Name());
  if (!name) return;
  if (library_.Rename(index, *name, current_, ui_) && library_.Save(ui_)) Store();
  Refresh();
}

void NoisePrintDialog::Remove() {
  const int index = current_.SelectedIndex();
  if (index < 0) return;
  if (library_.Remove(index, current_, ui_) && library_.Save(ui_)) Store();
  Refresh();
}

void NoisePrintDialog::Choose(int index) {
  // Also drops the -1 an emptied list reports.
  if (refreshing_ || index < 0) return;
  if (library_.Select(index, current_, ui_)) Store();
  Refresh();
}

void NoisePrintDialog::Audition() {
  if (!current_.HasNoisePrint() || current_.Record().hasSample != 1) return;
  const std::string sample = AuditionSamplePath(folder_, 0);
  WaveFile file(&ui_);
  if (!file.Open(sample, kOpenRead)) return;
  // Only the length is read; the file is closed before playing, since the player opens the path on
  // its own. The whole sample plays, frames 0 to length - 1.
  const std::int64_t frames = file.GetLength();
  file.Close();
  PlayPreview(sample, 0, frames - 1, ui_);
}

}  // namespace velt::desk
