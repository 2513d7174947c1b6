#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt noiseprint take|list|show|rename|remove|select: NoisePrints for DeNoise, their library in the
// program's data folder, and the current one, kept between runs in the same folder.
void AddNoisePrintCommand(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
