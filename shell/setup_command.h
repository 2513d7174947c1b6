#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt setup show | set KEY VALUE | reset [--yes]
// velt group show FILE
void AddSetupCommands(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
