// velt-desk: the workstation's windows over the same engines as the velt command.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include "core/user_interface.h"
#include "desk/main_window.h"
#include "shell/settings_startup.h"

namespace {

// Messages and questions as message boxes over the main window.
class MessageBoxUserInterface final : public velt::UserInterface {
 public:
  void Error(std::string_view text) override {
    QMessageBox::critical(QApplication::activeWindow(), "VELT",
                          QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  }
  void Information(std::string_view text) override {
    QMessageBox::information(QApplication::activeWindow(), "VELT",
                             QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  }
  void Warning(std::string_view text) override {
    QMessageBox::warning(QApplication::activeWindow(), "VELT - Warning",
                         QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  }
  int Ask(const velt::Question& question) override {
    QMessageBox box(
        QMessageBox::Question, question.caption.empty() ? "VELT" : QString::fromStdString(question.caption),
        QString::fromStdString(question.text), QMessageBox::NoButton, QApplication::activeWindow());
    std::vector<QAbstractButton*> buttons;
    for (const std::string& label : question.buttons) {
      buttons.push_back(box.addButton(QString::fromStdString(label), QMessageBox::ActionRole));
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    }
    return question.safeChoice;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("velt-desk");
  QApplication::setApplicationVersion(VELT_VERSION);
  MessageBoxUserInterface ui;
  velt::desk::MainWindowOptions options;
  options.ui = &ui;
  options.settings = velt::shell::LoadSettings(ui);
  options.recentFilesPath = velt::desk::RecentFiles::DefaultStorePath();
  velt::desk::MainWindow window(std::move(options));
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.resize(area.width() * 9 / 10, area.height() * 9 / 10);
  }
  window.show();
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i)
    window.OpenSoundfile(args[i].toStdString());
  return QApplication::exec();
}
