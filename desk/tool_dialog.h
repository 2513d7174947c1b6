// A tool's dialog, made from its ParameterTable: a row per parameter that is not hidden (label,
// field, unit), numbers and whole numbers as edit fields (an editable list where words stand for
// values, "auto", "measured"), switches as check boxes, choices as lists of their words, texts as
// edit fields; the processing range (All / Block) and the output file for tools that have them;
// "&Process", "De&faults" and "Cancel".
//
// "&Process" checks as the run session does, so the dialog refuses exactly what a run would: a field
// that is no value of its row gets the row's refusal text; then the tool's own Configure against the
// source's format (its texts name the source's limits), then the table's limits in the table's order.
// Every refusal is shown through the UserInterface and keeps the dialog open, the field focused.
// The values accepted are kept per tool for the rest of the program run and start the next dialog.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "run/parameter_table.h"
#include "run/tool.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace velt {
class UserInterface;
}

namespace velt::desk {

// The values last accepted in a tool's dialog during this program run; the table's defaults before.
ParameterValues RememberedValues(const Tool& tool);
void RememberValues(const Tool& tool, const ParameterValues& values);
// Forgets every tool's values (a new program run, and the tests).
void ForgetRememberedValues();

// The file name without its folder, for captions.
std::string BaseName(const std::string& path);

class ToolDialog : public QDialog {
  Q_OBJECT

 public:
  // The dialog of the registry's tool `toolKey` (which must exist); each check makes a fresh tool of
  // that key, so the dialog holds no engine state.
  ToolDialog(const std::string& toolKey, std::string source, bool blockMarked, UserInterface& ui,
             QWidget* parent = nullptr);
  const Tool& Described() const { return *probe_; }

  const std::string& ToolKey() const { return key_; }
  const std::string& Source() const { return source_; }
  // The values the fields hold; nullopt (with the refusal in *refusal and the field in *field) when a
  // field holds no value of its row.
  std::optional<ParameterValues> FieldValues(std::string* refusal = nullptr, QWidget** field = nullptr) const;
  // The values accepted by "&Process".
  const ParameterValues& Values() const { return accepted_; }
  void SetValues(const ParameterValues& values);

  bool BlockChosen() const;
  // Empty: the tool's default name.
  std::string Destination() const;
  // The user named the destination in a save dialog, which already asked whether to replace it.
  bool DestinationConfirmed() const { return destinationConfirmed_; }
  void SetDestination(const std::string& path, bool confirmed);

  // The field of a parameter; null for a hidden one or an unknown key.
  QWidget* Field(const std::string& key) const;
  // A row a tool's own part decides (DeDurev's accepted version is the "Select source" window's):
  // its field is hidden and keeps the dialog's value.
  void TakeOver(const std::string& key);
  bool TakenOver(const std::string& key) const { return takenOver_.count(key) != 0; }
  QPushButton* ProcessButton() const { return process_; }
  QPushButton* DefaultsButton() const { return defaults_; }
  QPushButton* CancelButton() const { return cancel_; }
  // Where a tool's own parts go (pictures, test runs), between the rows and the buttons.
  QVBoxLayout* PartsLayout() const { return parts_; }

  // A check of a tool's own part, after the table's; returns a refusal to show.
  void AddCheck(std::function<std::optional<std::string>(const ParameterValues&)> check);
  // Called whenever a field changes (a picture follows the values, a preview is made stale).
  void OnValuesChanged(std::function<void()> changed);
  // A part that holds values of hidden rows (the equalizer's sliders): `read` puts its values into
  // the dialog's, `show` takes them when the dialog's values are set (defaults, last values).
  void AddValuePart(std::function<void(ParameterValues&)> read,
                    std::function<void(const ParameterValues&)> show);
  // For a part whose own control changed a value.
  void NotifyChanged() { Changed(); }

  // Runs the checks; true when the values are accepted (they are then remembered).
  bool CheckValues();

 public slots:
  void accept() override;
  void ResetToDefaults();

 private:
  void ChooseDestination();
  void UpdateCaption();
  void Changed();

  std::unique_ptr<Tool> probe_;  // a tool of the same key, for the table
  std::string key_;
  std::string source_;
  UserInterface& ui_;
  std::map<std::string, QWidget*> fields_;
  std::map<std::string, QWidget*> labels_;
  std::set<std::string> takenOver_;
  QRadioButton* all_ = nullptr;
  QRadioButton* block_ = nullptr;
  QLineEdit* output_ = nullptr;
  bool destinationConfirmed_ = false;
  QPushButton* process_ = nullptr;
  QPushButton* defaults_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QVBoxLayout* parts_ = nullptr;
  ParameterValues accepted_;
  std::vector<std::function<std::optional<std::string>(const ParameterValues&)>> checks_;
  std::vector<std::function<void()>> changed_;
  std::vector<std::function<void(ParameterValues&)>> partReads_;
  std::vector<std::function<void(const ParameterValues&)>> partShows_;
  ParameterValues shown_;
};

}  // namespace velt::desk
