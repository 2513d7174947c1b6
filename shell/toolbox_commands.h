// The signal toolbox on the command line: velt filter, eq, eq-preset, resample, adjust-rate,
// trim-length, mono, stereo, cd-format, raw2wav and wav2raw.
#pragma once

#include <CLI/CLI.hpp>

#include "shell/command.h"

namespace velt::shell {

// Adds every toolbox command.
void AddToolboxCommands(CLI::App& app, ShellContext& context);

void AddFilterCommand(CLI::App& app, ShellContext& context);
void AddEqualizerCommands(CLI::App& app, ShellContext& context);
void AddRateCommands(CLI::App& app, ShellContext& context);
void AddConversionCommands(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
