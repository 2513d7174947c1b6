// velt dedurev: repairs a soundfile again from the detection file a user has edited.
#pragma once

#include <CLI/CLI.hpp>

#include "shell/command.h"

namespace velt::shell {

void AddDeDurevCommand(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
