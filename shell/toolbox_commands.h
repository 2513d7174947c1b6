// The signal toolbox on the command line: velt filter, eq, eq-preset, resample, adjust-rate,
// trim-length, mono, stereo, cd-format, raw2wav and wav2raw; and what their files share, some of it
// (the watched interface, the registration options) with the restoration commands as well.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/user_interface.h"
#include "run/run_range.h"
#include "shell/command.h"

namespace velt::shell {

// Passes everything on to the terminal and remembers whether an error was shown, so that a run that
// did not start can be told apart: refused (an error was shown) or cancelled at a question.
class ToolUserInterface final : public UserInterface {
 public:
  explicit ToolUserInterface(UserInterface& inner) : inner_(inner) {}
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

// Adds every toolbox command.
void AddToolboxCommands(CLI::App& app, ShellContext& context);

void AddFilterCommand(CLI::App& app, ShellContext& context);
void AddEqualizerCommands(CLI::App& app, ShellContext& context);
void AddRateCommands(CLI::App& app, ShellContext& context);
void AddConversionCommands(CLI::App& app, ShellContext& context);

// What every toolbox run takes from the command line.
struct ToolRunOptions {
  std::string source;
  std::string destination;
  std::string range;
  bool yes = false;
  bool overwrite = false;
  bool copyMissing = false;
  bool process = false;
};

// SOURCE [DESTINATION], --yes, and with a range --range and the answers for a destination of
// another length.
void AddToolRunOptions(CLI::App* command, ToolRunOptions& options, bool withRange);
// Presets the answers the options give.
void ApplyAnswers(ShellContext& context, const ToolRunOptions& options);
// The --range option as frames of the source; RunRange::All() without one; nullopt (reported) when it
// cannot be read.
std::optional<RunRange> ReadRange(const ToolRunOptions& options, UserInterface& ui);

}  // namespace velt::shell
