// The preview group of a tool's dialog: "&Local processing time (in seconds):", "Play &source" and
// "Play &result". The stretch is the local processing time centred on the cursor; Play result first
// checks the dialog's values as "&Process" does, writes the stretch through the run session into a
// temporary soundfile of its own (kept while the values stay as they are) and plays it. Any change of
// a value discards the result, so the next Play result computes it again; closing the dialog removes
// it. A test run of DeNoise and DeHiss is the same group. DeClick, which writes no stretch alone,
// makes its test run from an excerpt of the source that holds the stretch with the context a range
// run reads around it (the model's settling before, the look-ahead after), run whole into a
// temporary result whose stretch is played.
#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "desk/tool_runner.h"
#include "run/run_range.h"

class QLineEdit;
class QPushButton;

namespace velt::desk {

class ToolDialog;

// Plays frames [first, last] of a soundfile; the standard plays through the setup's device and stops
// on Escape. Tests put a recorder in its place.
using PreviewPlayer =
    std::function<void(const std::string& path, std::int64_t first, std::int64_t last, UserInterface& ui)>;
void SetPreviewPlayer(PreviewPlayer player);
// Plays through the player in place (a preview, a NoisePrint's audition sample).
void PlayPreview(const std::string& path, std::int64_t first, std::int64_t last, UserInterface& ui);
// Plays through the setup's play device, Escape stops; the device's troubles are reported.
void PlayThroughDevice(const std::string& path, std::int64_t first, std::int64_t last, UserInterface& ui);

class PreviewGroup final : public QGroupBox {
  Q_OBJECT

 public:
  PreviewGroup(ToolDialog& dialog, const DeskTarget& target, UserInterface& ui);
  // The test run from an excerpt: `before` and `after` frames of context around the stretch.
  void UseExcerpt(std::int64_t before, std::int64_t after);
  ~PreviewGroup() override;

  // The stretch of the local processing time around the cursor; nullopt after the refusal was shown.
  std::optional<Stretch> LocalStretch();
  // The temporary result of the last Play result; empty when there is none.
  const std::string& ResultFile() const { return result_; }
  // The frames of the result that hold the stretch, first and last included.
  std::int64_t ResultFirst() const { return resultFirst_; }
  std::int64_t ResultLast() const { return resultLast_; }
  QPushButton* PlaySourceButton() const { return playSource_; }
  QPushButton* PlayResultButton() const { return playResult_; }
  QLineEdit* LocalTimeField() const { return seconds_; }

 public slots:
  void PlaySource();
  void PlayResult();
  void Discard();

 private:
  ToolDialog& dialog_;
  DeskTarget target_;
  UserInterface& ui_;
  QLineEdit* seconds_ = nullptr;
  QPushButton* playSource_ = nullptr;
  QPushButton* playResult_ = nullptr;
  std::string folder_;
  std::string result_;
  std::int64_t resultFirst_ = 0;
  std::int64_t resultLast_ = -1;
  bool excerpt_ = false;
  std::int64_t before_ = 0;
  std::int64_t after_ = 0;
};

}  // namespace velt::desk
