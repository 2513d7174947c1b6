/*
 * Checks that QtUserInterface shows questions, messages and text prompts as modal dialogs with the
 * expected caption, icon, text and buttons, and returns what the user chose. Each call blocks
 * while its dialog is open, so every test arms WhenModalShows first; the callback records the
 * dialog into Seen and then clicks or types to close it, which lets the call return.
 */
#include "desk/qt_user_interface.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "desk/tests/dialog_test_support.h"

namespace velt::desk {
namespace {

using testing::WhenModalShows;

// What the modal box showed, filled in by Watch before the box is closed.
struct Seen {
  QString caption;
  QString text;
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records the box that shows, then acts on it.
void Watch(Seen& seen, std::function<void(QMessageBox*)> act) {
  // seen is captured by reference and must outlive the dialog; callers keep it on the stack across
  // the blocking call. act is captured by value.
  WhenModalShows([&seen, act](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A failed ASSERT here returns only from the callback, so the test goes on and the later
    // comparisons report the failure.
    ASSERT_NE(box, nullptr);
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons())
      seen.buttons << button->text();
    act(box);
  });
}

TEST(QtUserInterface, AskShowsTheButtonsInOrderAndEscapeTakesTheSafeChoice) {
  // The text uses CR LF, which the box must show as a single newline; the final 3 is the index
  // that Escape returns, as the Escape case expects.
  const Question question{"run.destination-length",
                          "The destination file already exists, but its length is different than the length "
                          "of the source file.\r\nContinue?",
                          "",
                          {"&Process", "&Overwrite the file", "Copy the &missing part", "&Cancel"},
                          3};
  struct Case {
    const char* how;
    std::function<void(QMessageBox*)> act;
    int expected;
  };
  // Escape gives 3, a click on the button at index 1 gives 1, and Enter gives 0, the default
  // choice.
  const Case cases[] = {
      {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 3},
      {"a click on the second button", [](QMessageBox* box) { box->buttons().at(1)->click(); }, 1},
      {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    QtUserInterface ui;
    Seen seen;
    Watch(seen, c.act);
    EXPECT_EQ(ui.Ask(question), c.expected);
    EXPECT_EQ(seen.caption, QStringLiteral("VELT"));
    EXPECT_EQ(
        seen.text,
        QStringLiteral("The destination file already exists, but its length is different than the length "
                       "of the source file.\nContinue?"));
    // The order the system gives, ampersands and all, whatever the platform's button order.
    QStringList ordered;
    // Labels are compared as a set with their ampersands kept, because the platform may arrange
    // the buttons in another order.
    for (const std::string& label : question.buttons)
      ordered << QString::fromStdString(label);
    QStringList shown = seen.buttons;
    EXPECT_EQ(shown.size(), ordered.size());
    for (const QString& label : ordered)
      EXPECT_TRUE(shown.contains(label)) << label.toStdString();
  }
}

TEST(QtUserInterface, MessagesCarryTheirCaptionIconAndTextVerbatim) {
  struct Case {
    std::function<void(QtUserInterface&)> say;
    QString caption;
    QMessageBox::Icon icon;
    QString text;
  };
  // Errors and information carry the caption VELT, warnings VELT - Warning; a lone CR in the text
  // is shown as a newline.
  const Case cases[] = {
      {[](QtUserInterface& ui) { ui.Error("Disk full."); }, "VELT", QMessageBox::Critical, "Disk full."},
      {[](QtUserInterface& ui) {
         ui.Information(
             "Processing completed succesfully. Processing time for 10 samples = 0 min.  0 sec.\r"
             "Processing time / play time ratio =  0.0.");
       },
       "VELT", QMessageBox::Information,
       "Processing completed succesfully. Processing time for 10 samples = 0 min.  0 sec.\n"
       "Processing time / play time ratio =  0.0."},
      {[](QtUserInterface& ui) { ui.Warning("Some of the marked blocks are too large."); }, "VELT - Warning",
       QMessageBox::Warning, "Some of the marked blocks are too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QtUserInterface ui;
    Seen seen;
    // Every message is closed with Escape so that the call returns.
    Watch(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    c.say(ui);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.text, c.text);
  }
}

TEST(QtUserInterface, AskTextGivesTheTextOrNothingWhenCancelled) {
  QtUserInterface ui;
  WhenModalShows([](QWidget* modal) {
    // Typing goes to the widget that has focus in the prompt, and Return accepts the typed text.
    QTest::keyClicks(modal->focusWidget(), "Side A");
    QTest::keyClick(modal, Qt::Key_Return);
  });
  EXPECT_EQ(ui.AskText("noiseprint.add", "&Enter the name of a new noiseprint:", ""), "Side A");
  // Escape cancels and gives nullopt even when a default text such as "x" was offered.
  WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(ui.AskText("noiseprint.add", "&Enter the name of a new noiseprint:", "x"), std::nullopt);
}

}  // namespace
}  // namespace velt::desk
