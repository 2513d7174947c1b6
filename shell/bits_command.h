#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt bits show|set|clear|toggle|find|create|lengthen|check: the detection file of a soundfile, read
// and edited from the command line the way the binary window does it.
void AddBitsCommand(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
