#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt edit copy|cut|paste-insert|paste-over|paste-fill|undo FILE [--range A:B] [--at POS] [--det]
// velt edit backup|restore-backup FILE;  velt edit save-buffer OUT
void AddEditCommands(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
