/*
 * Builds a Qt dialog from a tool's parameter table and keeps each tool's last accepted values in
 * one process-wide map keyed by tool key. The constructor makes a probe tool, adds a field for
 * each row that is not hidden, adds the range group, output line and buttons, and then fills the
 * fields through SetValues with the remembered values. A tool's own parts can hook in through
 * AddValuePart, AddCheck, OnValuesChanged and TakeOver. On "&Process", accept runs CheckValues,
 * which reads FieldValues and asks a fresh tool for the source format, its Configure refusals and
 * the table's Check, then runs the parts' checks. Only when all of these pass are the values
 * stored and remembered.
 */
#include "desk/tool_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cassert>

#include "core/user_interface.h"
#include "desk/tool_runner.h"
#include "run/tool_registry.h"

namespace velt::desk {

namespace {

// A function-local static map that every dialog shares; it is created on first use and lasts until
// the program ends or ForgetRememberedValues clears it.
std::map<std::string, ParameterValues>& Remembered() {
  static std::map<std::string, ParameterValues> values;
  return values;
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A number field offers its words ("auto", "measured", "very-large") in an editable list.
bool HasWords(const ParameterSpec& row) {
  return !row.entries.empty();
}

}  // namespace

// Starts from the table's defaults and copies over only the keys that the current table has and
// that the remembered values hold, so a row added since keeps its default and a dropped key is
// ignored.
ParameterValues RememberedValues(const Tool& tool) {
  ParameterValues values = tool.Parameters().Defaults();
  const auto found = Remembered().find(tool.Key());
  if (found == Remembered().end()) return values;
  for (const ParameterSpec& row : tool.Parameters().Rows()) {
    if (!found->second.Has(row.key)) continue;
    if (row.kind == ParameterKind::Text) {
      values.SetText(row.key, found->second.Text(row.key));
    } else {
      values.Set(row.key, found->second.Get(row.key));
    }
  }
  return values;
}

void RememberValues(const Tool& tool, const ParameterValues& values) {
  // Replaces the tool's whole entry rather than merging it.
  Remembered()[tool.Key()] = values;
}

void ForgetRememberedValues() {
  Remembered().clear();
}

// Splits only on '/': "/music/a.wav" gives "a.wav", and a path without a slash comes back
// unchanged.
std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ToolDialog::ToolDialog(const std::string& toolKey, std::string source, bool blockMarked, UserInterface& ui,
                       QWidget* parent)
    : QDialog(parent), probe_(DeskTools().Make(toolKey)), key_(toolKey), source_(std::move(source)), ui_(ui) {
  // assert only checks in debug builds; in a release build a missing tool would leave probe_ null.
  assert(probe_ && "a dialog for a tool the registry does not have");
  const Tool& tool = *probe_;
  const ToolAbilities abilities = tool.Abilities();

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  for (const ParameterSpec& row : tool.Parameters().Rows()) {
    // Hidden rows get no field, so Field returns null for them and FieldValues keeps their
    // remembered value.
    if (row.hidden) continue;
    QWidget* field = nullptr;
    switch (row.kind) {
      case ParameterKind::Switch: {
        auto* box = new QCheckBox(Q(row.label), this);
        connect(box, &QCheckBox::toggled, this, &ToolDialog::Changed);
        field = box;
        // The check box carries its own label, so it takes a row with an empty label, and the
        // continue further down skips the separate label line.
        form->addRow(QString(), box);
        break;
      }
      case ParameterKind::Choice: {
        auto* list = new QComboBox(this);
        for (const ListEntry& entry : row.entries) {
          // The item data holds the numeric value: SetValues selects by findData, and FieldValues
          // reads currentData.
          list->addItem(Q(entry.word), entry.value);
          if (!entry.meaning.empty()) list->setItemData(list->count() - 1, Q(entry.meaning), Qt::ToolTipRole);
        }
        connect(list, &QComboBox::currentIndexChanged, this, &ToolDialog::Changed);
        field = list;
        break;
      }
      case ParameterKind::Number:
      case ParameterKind::Whole:
        if (HasWords(row)) {
          auto* list = new QComboBox(this);
          list->setEditable(true);
          // NoInsert keeps typed text from becoming a new item; the typed text is parsed by
          // row.ValueOf when the values are read.
          list->setInsertPolicy(QComboBox::NoInsert);
          for (const ListEntry& entry : row.entries)
            list->addItem(Q(entry.word), entry.value);
          connect(list, &QComboBox::currentTextChanged, this, &ToolDialog::Changed);
          field = list;
          break;
        }
        // A number row without words falls through and gets a plain line edit.
        [[fallthrough]];
      case ParameterKind::Text: {
        auto* edit = new QLineEdit(this);
        connect(edit, &QLineEdit::textEdited, this, &ToolDialog::Changed);
        field = edit;
        break;
      }
    }
    field->setObjectName(Q(row.key));
    if (!row.help.empty()) field->setToolTip(Q(row.help));
    fields_[row.key] = field;
    // Switches already show their label on the check box, so they get no label line, unit or
    // buddy.
    if (row.kind == ParameterKind::Switch) continue;
    auto* line = new QHBoxLayout;
    line->addWidget(field, 1);
    if (!row.unit.empty()) line->addWidget(new QLabel(Q(row.unit), this));
    auto* label = new QLabel(Q(row.label + ":"), this);
    // The buddy lets the label's mnemonic move focus to the field.
    label->setBuddy(field);
    labels_[row.key] = label;
    form->addRow(label, line);
  }
  layout->addLayout(form);

  // The range choice appears only for tools that take ranges and do not work in place; All starts
  // checked, and Block can be picked only when a block is marked.
  if (abilities.ranges && !abilities.inPlace) {
    auto* range = new QGroupBox(QStringLiteral("Processing range"), this);
    auto* buttons = new QHBoxLayout(range);
    all_ = new QRadioButton(QStringLiteral("&All"), range);
    block_ = new QRadioButton(QStringLiteral("&Block"), range);
    all_->setChecked(true);
    block_->setEnabled(blockMarked);
    buttons->addWidget(all_);
    buttons->addWidget(block_);
    buttons->addStretch();
    // Toggling Block changes the declick dialog's title, so the caption follows the choice.
    connect(block_, &QRadioButton::toggled, this, &ToolDialog::UpdateCaption);
    layout->addWidget(range);
  }

  auto* files = new QFormLayout;
  files->addRow(QStringLiteral("Source file:"), new QLabel(Q(source_), this));
  // Tools that work in place get no output line, so Destination returns an empty string and
  // SetDestination does nothing.
  if (!abilities.inPlace) {
    auto* line = new QHBoxLayout;
    output_ = new QLineEdit(this);
    output_->setObjectName(QStringLiteral("output"));
    output_->setPlaceholderText(QStringLiteral("(the tool's default name)"));
    // Typing a name by hand drops the confirmation that the save dialog gave.
    connect(output_, &QLineEdit::textEdited, this, [this] { destinationConfirmed_ = false; });
    auto* change = new QPushButton(QStringLiteral("&Change"), this);
    // Not an auto-default button, so Enter keeps triggering "&Process" even when Change has focus.
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, &ToolDialog::ChooseDestination);
    line->addWidget(output_, 1);
    line->addWidget(change);
    files->addRow(QStringLiteral("Output file:"), line);
  }
  layout->addLayout(files);

  parts_ = new QVBoxLayout;
  layout->addLayout(parts_);

  auto* box = new QDialogButtonBox(this);
  process_ = box->addButton(QStringLiteral("&Process"), QDialogButtonBox::AcceptRole);
  defaults_ = box->addButton(QStringLiteral("De&faults"), QDialogButtonBox::ResetRole);
  cancel_ = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  process_->setDefault(true);
  connect(box, &QDialogButtonBox::accepted, this, &ToolDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &ToolDialog::reject);
  connect(defaults_, &QPushButton::clicked, this, &ToolDialog::ResetToDefaults);
  layout->addWidget(box);

  // Wide enough for a path in the output line even when the tool has one row.
  setMinimumWidth(460);
  // Runs after every field exists; parts added later receive shown_ through AddValuePart.
  SetValues(RememberedValues(tool));
  UpdateCaption();
}

void ToolDialog::UpdateCaption() {
  const Tool& tool = *probe_;
  if (tool.Key() == "declick") {
    // DeClick's dialog is named for the mode the run takes.
    setWindowTitle(BlockChosen() ? QStringLiteral("Run Block") : QStringLiteral("Run All"));
  } else {
    // For example, a source "/music/a.wav" gives "<caption>: a.wav".
    setWindowTitle(Q(tool.Caption() + ": " + BaseName(source_)));
  }
}

void ToolDialog::AddValuePart(std::function<void(ParameterValues&)> read,
                              std::function<void(const ParameterValues&)> show) {
  // Shows the current values straight away, so a part added after construction starts in step with
  // the fields.
  show(shown_);
  partReads_.push_back(std::move(read));
  partShows_.push_back(std::move(show));
}

void ToolDialog::SetValues(const ParameterValues& values) {
  // Kept for parts that are added after this call.
  shown_ = values;
  for (const auto& show : partShows_)
    show(values);
  for (const ParameterSpec& row : probe_->Parameters().Rows()) {
    QWidget* field = Field(row.key);
    if (!field || !values.Has(row.key)) continue;
    if (row.kind == ParameterKind::Text) {
      // Text rows always get a QLineEdit in the constructor, so this cast holds.
      static_cast<QLineEdit*>(field)->setText(Q(values.Text(row.key)));
      continue;
    }
    const double value = values.Get(row.key);
    if (auto* box = qobject_cast<QCheckBox*>(field)) {
      box->setChecked(value != 0);
    } else if (auto* list = qobject_cast<QComboBox*>(field)) {
      if (list->isEditable()) {
        list->setEditText(Q(row.Spell(value)));
      } else {
        // findData returns -1 for a value that is in no entry, which clears the selection;
        // FieldValues then refuses the row.
        list->setCurrentIndex(list->findData(value));
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
      edit->setText(Q(row.Spell(value)));
    }
  }
  // QLineEdit::setText does not emit textEdited, so this final call makes sure listeners hear of
  // every change, even if check boxes and lists have already fired.
  Changed();
}

std::optional<ParameterValues> ToolDialog::FieldValues(std::string* refusal, QWidget** failed) const {
  // Hidden rows keep what the dialog was given (the table's defaults or the last values).
  ParameterValues values = RememberedValues(*probe_);
  for (const ParameterSpec& row : probe_->Parameters().Rows()) {
    QWidget* field = Field(row.key);
    // Taken-over rows keep the base value unless a part's read writes them.
    if (!field || TakenOver(row.key)) continue;
    if (row.kind == ParameterKind::Text) {
      values.SetText(row.key, static_cast<QLineEdit*>(field)->text().trimmed().toStdString());
      continue;
    }
    std::optional<double> value;
    if (auto* box = qobject_cast<QCheckBox*>(field)) {
      value = box->isChecked() ? 1.0 : 0.0;
    } else if (auto* list = qobject_cast<QComboBox*>(field); list && !list->isEditable()) {
      // A fixed list with nothing selected gives no value and leads to the row's refusal.
      if (list->currentIndex() >= 0) value = list->currentData().toDouble();
    } else {
      const QString text =
          list ? list->currentText().trimmed() : static_cast<QLineEdit*>(field)->text().trimmed();
      value = row.ValueOf(text.toStdString());
    }
    if (!value) {
      // The first row without a value stops the read; later rows are not examined.
      if (refusal) *refusal = row.Refusal();
      if (failed) *failed = field;
      return std::nullopt;
    }
    values.Set(row.key, *value);
  }
  // Part reads run last, so they override what the fields put in.
  for (const auto& read : partReads_)
    read(values);
  return values;
}

bool ToolDialog::BlockChosen() const {
  // False when the dialog has no range group.
  return block_ && block_->isChecked();
}

std::string ToolDialog::Destination() const {
  return output_ ? output_->text().trimmed().toStdString() : std::string();
}

void ToolDialog::SetDestination(const std::string& path, bool confirmed) {
  if (!output_) return;
  output_->setText(Q(path));
  destinationConfirmed_ = confirmed;
}

QWidget* ToolDialog::Field(const std::string& key) const {
  const auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second;
}

void ToolDialog::TakeOver(const std::string& key) {
  takenOver_.insert(key);
  // The field and label are only hidden: SetValues still writes to the field, but FieldValues
  // skips it.
  if (QWidget* field = Field(key)) field->hide();
  if (const auto label = labels_.find(key); label != labels_.end()) label->second->hide();
}

void ToolDialog::AddCheck(std::function<std::optional<std::string>(const ParameterValues&)> check) {
  checks_.push_back(std::move(check));
}

void ToolDialog::OnValuesChanged(std::function<void()> changed) {
  changed_.push_back(std::move(changed));
}

void ToolDialog::Changed() {
  // Listeners run in the order they were registered.
  for (const auto& changed : changed_)
    changed();
}

void ToolDialog::ChooseDestination() {
  const QString chosen =
      QFileDialog::getSaveFileName(this, QStringLiteral("Select a new name of the destination file"),
                                   Q(Destination()), QStringLiteral("Wave files (*.WAV *.wav)"));
  // An empty result means the user cancelled, and the destination stays as it was.
  if (chosen.isEmpty()) return;
  QString path = chosen;
  // The extension is appended regardless of case: "take" becomes "take.wav", while "TAKE.WAV" is
  // left as it is.
  if (!path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) path += QStringLiteral(".wav");
  // The save dialog asked before naming an existing file: the user's own word to replace it.
  SetDestination(path.toStdString(), true);
}

void ToolDialog::ResetToDefaults() {
  // The table's defaults, not the remembered values; SetValues also passes them to the parts and
  // fires Changed.
  SetValues(probe_->Parameters().Defaults());
}

bool ToolDialog::CheckValues() {
  std::string refusal;
  QWidget* failed = nullptr;
  // Shows the error, focuses the failed field if one is known, and returns false so the dialog
  // stays open.
  auto refuse = [&](const std::string& text) {
    ui_.Error(text);
    if (failed) failed->setFocus();
    return false;
  };
  const auto values = FieldValues(&refusal, &failed);
  if (!values) return refuse(refusal);
  // The order of the run session: the tool's own words first, then the table's limits.
  const std::unique_ptr<Tool> tool = DeskTools().Make(key_);
  const auto format = tool->SourceFormat(*values, source_, ui_);
  // Returns false without a message of its own here; SourceFormat was handed ui_.
  if (!format) return false;
  const Refusals refusals = tool->Configure(*values, *format);
  // Nothing to do is reported as information rather than errors, but the dialog still stays open.
  if (refusals.nothingToDo) {
    for (const std::string& message : refusals.messages)
      ui_.Information(message);
    return false;
  }
  if (!refusals.Empty()) {
    for (const std::string& message : refusals.messages)
      ui_.Error(message);
    return false;
  }
  if (const auto tableRefusal = tool->Parameters().Check(*values)) {
    for (const ParameterSpec& row : tool->Parameters().Rows()) {
      // The refusal text is matched against each row's refusal to find the field to focus; the
      // last matching row wins, and with no match the focus target stays as FieldValues left it.
      if (row.Refusal() == *tableRefusal) failed = Field(row.key);
    }
    return refuse(*tableRefusal);
  }
  for (const auto& check : checks_) {
    // The first refusal from a part's check stops the checking.
    if (const auto own = check(*values)) return refuse(*own);
  }
  // accepted_ changes only here, so Values() holds the last values that passed every check.
  accepted_ = *values;
  RememberValues(*tool, accepted_);
  return true;
}

void ToolDialog::accept() {
  // When the check fails, the dialog stays open.
  if (CheckValues()) QDialog::accept();
}

}  // namespace velt::desk
