// velt declick: removes clicks and crackle from a soundfile into a new one, with the detection file
// of every alarm beside it; and the options velt dedurev shares with it.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "shell/command.h"

namespace velt {
struct RestorationParameters;
}

namespace velt::shell {

void AddDeClickCommand(CLI::App& app, ShellContext& context);

// --overwrite, --copy-missing and --process: what a range run does with a destination or detection
// file whose length is not the source's. One of them at most.
struct LengthAnswers {
  bool overwrite = false;
  bool copyMissing = false;
  bool process = false;
};
void AddLengthAnswers(CLI::App* command, LengthAnswers& answers);
// Presets the answers to the questions about the destination's and the detection file's length.
void PresetLengthAnswers(TerminalUserInterface& terminal, const LengthAnswers& answers);

// The restoration settings a command line gives, checked in the order and with the words of the
// DeClick dialog (the threshold only when withThreshold). Returns the first failure's text.
std::optional<std::string> CheckDialogValues(const RestorationParameters& parameters, bool withThreshold);

// The limits of the restoration parameters, for --help.
std::string ParameterLimits();

}  // namespace velt::shell
