// The "Select source" window of a DeDurev range run: the versions of the range side by side, the
// source's ("&Original"), the destination's before the run ("&Before processing") and the result
// ("After &processing", or one from each side), each playable; "&Accept" puts the chosen version
// into the destination's range, "Re&Edit" and "Reje&ct" leave the destination as it was before the
// run (Re-Edit to mark again and rerun). The version files are the run's temporaries; the window
// removes them when it closes.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace velt {
class UserInterface;
}

namespace velt::desk {

struct SourceVersion {
  std::string label;  // "&Original", "&Before processing", "After &processing" ...
  std::string path;   // the range alone, as a soundfile
};

enum class SourceChoice { Accepted, ReEdit, Rejected };

class SelectSourceWindow final : public QDialog {
  Q_OBJECT

 public:
  // `versions`: original, before, then the result(s); `rangeStart`: where the range lies in the
  // destination.
  SelectSourceWindow(std::vector<SourceVersion> versions, std::string source, std::string destination,
                     std::int64_t rangeStart, UserInterface& ui, QWidget* parent = nullptr);
  ~SelectSourceWindow() override;

  // The version chosen (index into the versions); the last one, the result, at first.
  int Chosen() const;
  void Choose(int index);
  SourceChoice Choice() const { return choice_; }
  QPushButton* PlayButton() const { return play_; }
  QPushButton* AcceptButton() const { return accept_; }
  QPushButton* ReEditButton() const { return reEdit_; }
  QPushButton* RejectButton() const { return reject_; }

 public slots:
  void Play();
  void Accept();
  void ReEdit();
  void Reject();

 private:
  std::vector<SourceVersion> versions_;
  std::string source_;
  std::string destination_;
  std::int64_t rangeStart_;
  UserInterface& ui_;
  QButtonGroup* group_ = nullptr;
  QPushButton* play_ = nullptr;
  QPushButton* accept_ = nullptr;
  QPushButton* reEdit_ = nullptr;
  QPushButton* reject_ = nullptr;
  SourceChoice choice_ = SourceChoice::Rejected;
};

}  // namespace velt::desk
