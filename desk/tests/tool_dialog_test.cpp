/*
 * Tests the tool dialog built for each desk tool. Every row not hidden must get a visible field,
 * and the fields must start at and read back as the table's defaults. Refusals must come in the
 * tool's own words and keep the dialog open, and accepted values must start the next dialog of the
 * same tool. The caption must follow the Block or All choice. The fixture writes a short stereo
 * sine source and forgets remembered values before and after each test, so values one test accepts
 * never start another's dialogs.
 */
#include "desk/tool_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "desk/tests/dialog_test_support.h"
#include "desk/tool_runner.h"
#include "run/tool_registry.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::desk {
namespace {

using velt::testing::ScratchDir;
using velt::testing::ScriptedUserInterface;

// Types a value into a field as the user would.
void Type(ToolDialog& dialog, const std::string& key, const QString& text) {
  // Editable combo boxes get edit text and line edits get text. Any other field, or no field at
  // all, fails the test and returns early.
  QWidget* field = dialog.Field(key);
  ASSERT_NE(field, nullptr) << key;
  if (auto* list = qobject_cast<QComboBox*>(field)) {
    ASSERT_TRUE(list->isEditable()) << key;
    list->setEditText(text);
  } else {
    auto* edit = qobject_cast<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr) << key;
    edit->setText(text);
  }
}

// Reads a field as shown, with a check box as "on" or "off". Any other kind, or a missing field,
// gives an empty string.
std::string Shown(ToolDialog& dialog, const std::string& key) {
  QWidget* field = dialog.Field(key);
  if (auto* list = qobject_cast<QComboBox*>(field)) return list->currentText().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text().toStdString();
  if (auto* box = qobject_cast<QCheckBox*>(field)) return box->isChecked() ? "on" : "off";
  return {};
}

class ToolDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetRememberedValues();
    source_ = dir_.File("take.wav");
    velt::testing::WriteCanonicalWave(source_, 2, 44100, 16, velt::testing::Sine(8192, 2, 440, 44100, 8000));
  }
  void TearDown() override { ForgetRememberedValues(); }

  velt::desk::testing::ScratchDataFolder data_;
  ScratchDir dir_;
  std::string source_;
};

TEST_F(ToolDialogTest, EveryToolsDialogShowsEachRowThatIsNotHidden) {
  ScriptedUserInterface ui;
  const auto keys = DeskTools().Keys();
  ASSERT_FALSE(keys.empty());
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    ToolDialog dialog(key, source_, false, ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const ParameterSpec& row : dialog.Described().Parameters().Rows()) {
      QWidget* field = dialog.Field(row.key);
      // A hidden row gets no field at all, not merely an invisible one.
      if (row.hidden) {
        EXPECT_EQ(field, nullptr) << row.key;
        continue;
      }
      ASSERT_NE(field, nullptr) << row.key;
      EXPECT_TRUE(field->isVisible()) << row.key;
    }
    // The fields start at the table's defaults, and read back as them.
    const auto values = dialog.FieldValues();
    ASSERT_TRUE(values.has_value());
    const ParameterValues defaults = dialog.Described().Parameters().Defaults();
    for (const ParameterSpec& row : dialog.Described().Parameters().Rows()) {
      // Text rows compare as text, all others through Get.
      if (row.kind == ParameterKind::Text) {
        EXPECT_EQ(values->Text(row.key), defaults.Text(row.key)) << row.key;
      } else {
        EXPECT_EQ(values->Get(row.key), defaults.Get(row.key)) << row.key;
      }
    }
  }
}

TEST_F(ToolDialogTest, ARefusedValueKeepsTheDialogOpenWithTheToolsOwnText) {
  struct Case {
    const char* tool;
    const char* key;
    const char* typed;
    const char* refusal;
  };
  // Each case types one value its row doesn't accept: below or above a limit, not a number, or not
  // a whole number. Each must bring exactly one error with that tool's text.
  const Case cases[] = {
      {"declick", "threshold", "2.9", "Bad value for threshold parameter.\nIt has to be in <3,10> range."},
      {"declick", "smoothing", "five", "The smoothing factor must be in the range <0,5>."},
      {"declick", "max-alarm", "101",
       "Bad value for maximum length of detection alarms.\nIt has to be an integer in <1,100> range."},
      {"declick", "max-alarm", "7.5",
       "Bad value for maximum length of detection alarms.\nIt has to be an integer in <1,100> range."},
      // The limit depends on the source's rate: the tool's text names it.
      {"lowpass", "cutoff", "20000", "The cutoff frequency must be in the frequency range <20-20000> [Hz]."},
      {"notch", "frequency", "19.9", "The center frequency must be in the frequency range <20-20000> [Hz]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.key + "=" + c.typed);
    ScriptedUserInterface ui;
    ToolDialog dialog(c.tool, source_, false, ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Type(dialog, c.key, c.typed);
    // A refusal leaves the dialog visible and not accepted.
    dialog.ProcessButton()->click();
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors.front(), c.refusal);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
  }
}

TEST_F(ToolDialogTest, BothBandChecksAreShownWhenBothFail) {
  ScriptedUserInterface ui;
  ToolDialog dialog("bandpass", source_, false, ui);
  dialog.show();
  // The lower value lies above the range and also above the higher one, so both checks fail. Both
  // errors must appear, the range one first.
  Type(dialog, "lower", "25000");
  Type(dialog, "higher", "3000");
  dialog.ProcessButton()->click();
  EXPECT_EQ(ui.errors, (std::vector<std::string>{
                           "The cutoff frequencies must be in the frequency range <20-20000> [Hz].",
                           "The lower cutoff frequency must be smaller than the higher cutoff frequency."}));
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ToolDialogTest, AcceptedValuesStartTheNextDialogAndDefaultsRestoresTheTable) {
  ScriptedUserInterface ui;
  {
    ToolDialog dialog("declick", source_, false, ui);
    dialog.show();
    // Accepting with these values stores them for this tool.
    Type(dialog, "threshold", "4.5");
    qobject_cast<QCheckBox*>(dialog.Field("speech"))->setChecked(true);
    dialog.ProcessButton()->click();
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().Get("threshold"), 4.5);
  }
  // A new declick dialog starts from the values last accepted: 4.5 and the check box on.
  ToolDialog again("declick", source_, false, ui);
  EXPECT_EQ(Shown(again, "threshold"), "4.5");
  EXPECT_EQ(Shown(again, "speech"), "on");
  const ParameterSpec& threshold = *again.Described().Parameters().Find("threshold");
  // Spell gives the default as the field writes it. It must differ from 4.5 for the checks below
  // to tell the remembered value from the default.
  const std::string byDefault = threshold.Spell(threshold.defaultValue);
  ASSERT_NE(byDefault, "4.5");
  // Another tool keeps its own values.
  ToolDialog other("dedurev", source_, false, ui);
  EXPECT_EQ(Shown(other, "threshold"), byDefault);
  // Defaults puts every field back to the table's default, "auto" for max-alarm included, even
  // though remembered values began this dialog.
  again.DefaultsButton()->click();
  EXPECT_EQ(Shown(again, "threshold"), byDefault);
  EXPECT_EQ(Shown(again, "speech"), "off");
  EXPECT_EQ(Shown(again, "max-alarm"), "auto");
}

TEST_F(ToolDialogTest, DeClicksCaptionFollowsTheRange) {
  ScriptedUserInterface ui;
  // With the third argument true, the caption reads "Run All" and becomes "Run Block" once Block
  // is chosen. With it false, the caption names the tool and the source, and no block is chosen.
  ToolDialog dialog("declick", source_, true, ui);
  EXPECT_EQ(dialog.windowTitle(), "Run All");
  auto* block = dialog.findChild<QRadioButton*>();
  ASSERT_NE(block, nullptr);
  for (QRadioButton* button : dialog.findChildren<QRadioButton*>()) {
    if (button->text() == "&Block") button->setChecked(true);
  }
  EXPECT_TRUE(dialog.BlockChosen());
  EXPECT_EQ(dialog.windowTitle(), "Run Block");
  ToolDialog noBlock("lowpass", source_, false, ui);
  EXPECT_EQ(noBlock.windowTitle(), "Lowpass filter: take.wav");
  EXPECT_FALSE(noBlock.BlockChosen());
}

}  // namespace
}  // namespace velt::desk
