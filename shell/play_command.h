#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt play FILE [--range A:B | --from POS | --local POS] [--loop] [--channel left|right] [--device NAME]
// velt play --mix A B [--from POS]
// velt devices
void AddPlayCommands(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
