#pragma once

#include "shell/command.h"

namespace velt::shell {

// velt record FILE [--rate R --channels 1|2 --bits 8|16] [--modify --at POS | --overwrite] [--seconds N]
//                  [--device NAME]
void AddRecordCommand(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
