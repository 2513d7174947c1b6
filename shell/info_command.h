#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt info FILE... [--json]
void AddInfoCommand(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
