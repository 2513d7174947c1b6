// What every `velt` subcommand gets, and the exit codes of the command line.
//
// A command file adds its subcommand to the application with an Add...Command function and sets
// context.exitCode from its callback. Commands never print their errors themselves: the file layers
// and engines report through context.ui, which the options of each command can pre-answer.
#pragma once

#include <CLI/CLI.hpp>

#include "shell/terminal_user_interface.h"
#include "soundtree/tool_descriptor.h"

namespace velt::shell {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,      // the operation failed; the message went to stderr
  kExitUsage = 2,        // the command line was wrong
  kExitInterrupted = 3,  // the user broke off a run; what was done so far is kept
  kExitCancelled = 4,    // a question was answered with No or Cancel
};

struct ShellContext {
  TerminalUserInterface& ui;
  // Every tool's descriptor, for registering results and showing their parameters.
  const ToolCatalog& tools;
  int exitCode = kExitOk;
  bool json = false;
};

}  // namespace velt::shell
