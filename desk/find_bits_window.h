// The modeless Find bits window: a count ("No of bits:", 1 to 32767, 10 at start and kept while the
// program runs) and two arrow buttons that search left or right from the cursor of a binary window for
// that many consecutive marked frames, with the binary window's active and visible bits as the mask.
//
// The search itself is the command line's (core/detection_bits.h), reading the detection file in pieces
// of 1024 frames; a search that has not succeeded after 20 pieces shows a progress window whose Cancel
// ends it quietly. A found stretch is shown by the binary window (cursor on its first frame, in the
// middle of the view), which tells the soundfile window, and is announced by the signal found. Only one
// such window may be open at a time. Qt's user-interface thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "core/detection_bits.h"

class QLabel;
class QSpinBox;
class QToolButton;

namespace velt {
class UserInterface;
}

namespace velt::desk {

class BinaryWindow;

class FindBitsWindow : public QWidget {
  Q_OBJECT

 public:
  // The one Find bits window: made and shown when none is open; otherwise "The 'Find Bits' window is
  // already open." is shown and nullptr returned. ignoreBitSettings is the setup's "Ignore bit settings
  // in 'Find bits'".
  static FindBitsWindow* Open(BinaryWindow* target, UserInterface& ui, bool ignoreBitSettings,
                              QWidget* parent = nullptr);
  // The open one, or nullptr.
  static FindBitsWindow* Current();

  FindBitsWindow(BinaryWindow* target, UserInterface& ui, bool ignoreBitSettings, QWidget* parent = nullptr);
  ~FindBitsWindow() override;

  // The binary window searched (the main window points it at the active one).
  void SetTarget(BinaryWindow* target);
  BinaryWindow* Target() const { return target_; }
  void SetIgnoreBitSettings(bool on);

  int Count() const;
  void SetCount(int count);
  // What the last search ended with (nullopt before the first).
  std::optional<FindBitsOutcome> LastOutcome() const { return last_; }

 public slots:
  bool FindForward() { return Find(FindDirection::Forward); }
  bool FindBackward() { return Find(FindDirection::Backward); }

 signals:
  // The stretch found: [start, end), end = start + count.
  void found(qint64 start, qint64 end);

 private:
  bool Find(FindDirection direction);
  void UpdateMaskText();

  QPointer<BinaryWindow> target_;
  UserInterface& ui_;
  bool ignoreBitSettings_;
  QSpinBox* count_ = nullptr;
  QLabel* mask_ = nullptr;
  QToolButton* backward_ = nullptr;
  QToolButton* forward_ = nullptr;
  std::optional<FindBitsOutcome> last_;
};

}  // namespace velt::desk
