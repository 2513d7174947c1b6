// The workstation's UserInterface: message boxes and questions over a parent window, with the
// system's texts verbatim and the buttons in their order with their accelerator ampersands.
//
// Errors show the stop icon, reports the information icon, warnings the warning icon under the
// caption "VELT - Warning". A question's Escape button is its safe choice, so that a user who only
// wants out never takes the harmful one; Enter takes the first button, as the system's boxes do.
// Everything runs on the GUI thread (the run session runs there too, see progress_window.h).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "core/user_interface.h"

namespace velt::desk {

inline constexpr const char* kMessageCaption = "VELT";
inline constexpr const char* kWarningCaption = "VELT - Warning";

// The engines' texts end lines with CR (the system's report) or CR LF; a box wants LF.
QString BoxText(std::string_view text);

class QtUserInterface final : public UserInterface {
 public:
  explicit QtUserInterface(QWidget* parent = nullptr) : parent_(parent) {}
  // The window the boxes are shown over (a dialog while it is open, else the main window).
  void SetParent(QWidget* parent) { parent_ = parent; }
  QWidget* Parent() const { return parent_; }

  void Error(std::string_view text) override;
  void Information(std::string_view text) override;
  void Warning(std::string_view text) override;
  int Ask(const Question& question) override;
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace velt::desk
