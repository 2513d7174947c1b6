/*
 * Implements the message boxes and name prompts over the current parent widget; each call runs a
 * modal Qt dialog and returns once it closes. BoxText turns the engines' CR and CR LF line ends
 * into LF for every shown text, and Ask maps the clicked button back to its index in the question.
 */
#include "desk/qt_user_interface.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace velt::desk {

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const char* caption, std::string_view text) {
  // Only an OK button, which Escape also takes.
  QMessageBox box(icon, QString::fromUtf8(caption), BoxText(text), QMessageBox::Ok, parent);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

// The captions the system gives its name dialogs.
const char* TextCaption(std::string_view key) {
  // Any other key falls back to the plain caption.
  if (key == "noiseprint.add") return "NoisePrint -- Add new";
  if (key == "noiseprint.rename") return "NoisePrint -- Rename";
  return kMessageCaption;
}

}  // namespace

QString BoxText(std::string_view text) {
  QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // CR LF goes first, so each pair becomes one LF rather than two.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

void QtUserInterface::Error(std::string_view text) {
  ShowBox(parent_, QMessageBox::Critical, kMessageCaption, text);
}

void QtUserInterface::Information(std::string_view text) {
  ShowBox(parent_, QMessageBox::Information, kMessageCaption, text);
}

void QtUserInterface::Warning(std::string_view text) {
  ShowBox(parent_, QMessageBox::Warning, kWarningCaption, text);
}

int QtUserInterface::Ask(const Question& question) {
  QMessageBox box(QMessageBox::Question,
                  QString::fromStdString(question.caption.empty() ? kMessageCaption : question.caption),
                  BoxText(question.text), QMessageBox::NoButton, parent_);
  std::vector<QPushButton*> buttons;
  for (const std::string& label : question.buttons) {
    // ActionRole keeps the buttons in the order the system gives them on every platform style.
    buttons.push_back(box.addButton(QString::fromStdString(label), QMessageBox::ActionRole));
  }
  // A question without buttons shows nothing and returns its safe choice as given.
  if (buttons.empty()) return question.safeChoice;
  const auto safe = static_cast<std::size_t>(question.safeChoice);
  // An out-of-range safe choice falls back to the last button. For example, safeChoice 5 with
  // three buttons makes button 2 the Escape button; a negative value cast to size_t is huge and
  // falls back the same way.
  box.setEscapeButton(buttons[safe < buttons.size() ? safe : buttons.size() - 1]);
  box.setDefaultButton(buttons.front());
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Escape counts as a click on the escape button, so it also yields an index here; the return
    // after the loop covers a box closed with no button recorded.
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  }
  return question.safeChoice;
}

std::optional<std::string> QtUserInterface::AskText(std::string_view key, std::string_view prompt,
                                                    std::string_view initial) {
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(QString::fromUtf8(TextCaption(key)));
  dialog.setLabelText(BoxText(prompt));
  dialog.setTextEchoMode(QLineEdit::Normal);
  dialog.setTextValue(QString::fromUtf8(initial.data(), static_cast<qsizetype>(initial.size())));
  // Cancel or Escape gives nullopt; an accepted empty field gives an empty string.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

}  // namespace velt::desk
