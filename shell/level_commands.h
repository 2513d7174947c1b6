#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt scale|maximize|mute|reverse FILE [--range A:B] [-y]; velt fade in|out FILE; velt crossfade A B OUT.
void AddLevelCommands(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
