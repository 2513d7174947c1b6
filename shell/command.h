// What every `velt` subcommand gets, and the exit codes of the command line.
//
// A command file adds its subcommand to the application with an Add...Command function and sets
// context.exitCode from its callback. Commands never print their errors themselves: the file layers
// and engines report through context.ui, which the options of each command can pre-answer.
#pragma once

#include <CLI/CLI.hpp>

#include "soundtree/tool_descriptor.h"
#include "terminal/exit_codes.h"
#include "terminal/terminal_user_interface.h"

namespace velt::shell {

struct ShellContext {
  TerminalUserInterface& ui;
  // Every tool's descriptor, for registering results and showing their parameters.
  const ToolCatalog& tools;
  int exitCode = kExitOk;
  bool json = false;
};

}  // namespace velt::shell
