// The "NoisePrint" dialog: take a NoisePrint from the marked block, keep it in the library under a
// name, select, rename or remove library entries, and listen to a print's audition sample. The
// current NoisePrint and the library live in the program's data folder, as for the command line,
// so DeNoise (here or in a terminal) uses what was chosen. The library's lock is held while the
// dialog is open, so a command line cannot change it underneath.
#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>
#include <string>

#include "core/store_lock.h"
#include "desk/tool_runner.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_library.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace velt::desk {

// The picture of a NoisePrint: the noise spectrum each channel's model describes (the "Normal"
// frame size), in dB over frequency, left channel blue, right red; "none" without a NoisePrint.
class NoisePrintPicture final : public QWidget {
  Q_OBJECT

 public:
  explicit NoisePrintPicture(QWidget* parent = nullptr);
  void Show(const CurrentNoisePrint& current);
  QSize sizeHint() const override { return {192, 75}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::vector<double>> curves_;  // dB per channel
};

// The spectrum in dB of a NoiseModel at `points` frequencies from 0 to the Nyquist frequency:
// power / |A(e^{jω})|².
std::vector<double> NoiseModelSpectrumDb(const NoiseModel& model, int points);

class NoisePrintDialog final : public QDialog {
  Q_OBJECT

 public:
  // `target` gives the soundfile and block "&Take" uses; without a source "&Take" is disabled.
  NoisePrintDialog(const DeskTarget& target, UserInterface& ui, QWidget* parent = nullptr);

  const CurrentNoisePrint& Current() const { return current_; }
  const NoisePrintLibrary& Library() const { return library_; }
  QComboBox* List() const { return list_; }
  QPushButton* TakeButton() const { return take_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* RenameButton() const { return rename_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* AuditionButton() const { return audition_; }

 public slots:
  void Take();
  void Add();
  void Rename();
  void Remove();
  void Audition();
  void Choose(int index);

 private:
  void Refresh();
  void Store();

  DeskTarget target_;
  UserInterface& ui_;
  std::string folder_;
  StoreLock lock_;
  NoisePrintLibrary library_;
  CurrentNoisePrint current_;
  bool refreshing_ = false;
  NoisePrintPicture* picture_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* rate_ = nullptr;
  QLabel* bits_ = nullptr;
  QLabel* channels_ = nullptr;
  QComboBox* list_ = nullptr;
  QPushButton* take_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* rename_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* audition_ = nullptr;
};

}  // namespace velt::desk
