// velt declick: removes clicks and crackle from a soundfile into a new one, with the detection file
// of every alarm beside it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

#include "core/user_interface.h"
#include "shell/command.h"

namespace velt {
struct RestorationParameters;
}

namespace velt::shell {

void AddDeClickCommand(CLI::App& app, ShellContext& context);

// Passes everything on to the terminal and remembers whether an error was reported, so that a run
// the frame did not start can be told apart: refused (an error was shown) or cancelled at a question.
class WatchedUserInterface final : public UserInterface {
 public:
  explicit WatchedUserInterface(UserInterface& inner) : inner_(inner) {}
  void Error(std::string_view text) override {
    errors_ = true;
    inner_.Error(text);
  }
  void Information(std::string_view text) override { inner_.Information(text); }
  void Warning(std::string_view text) override { inner_.Warning(text); }
  int Ask(const Question& question) override { return inner_.Ask(question); }
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override {
    return inner_.AskText(key, prompt, initial);
  }
  bool ErrorShown() const { return errors_; }

 private:
  UserInterface& inner_;
  bool errors_ = false;
};

// The restoration settings a command line gives, checked in the order and with the words of the
// DeClick dialog (the threshold only when withThreshold). Returns the first failure's text.
std::optional<std::string> CheckDialogValues(const RestorationParameters& parameters, bool withThreshold);

// The system's report with its "\r" line breaks as a terminal wants them.
std::string ReportLines(std::string_view report);

// The limits of the restoration parameters, for --help.
std::string ParameterLimits();

}  // namespace velt::shell
