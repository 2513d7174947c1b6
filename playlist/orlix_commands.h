// The actions of the `orlix` command line, each a subcommand working on a ".orx" playlist.
#pragma once

#include <CLI/CLI.hpp>

#include "playlist/orlix_terminal.h"

namespace velt::orlix {

struct OrlixContext {
  TerminalInterface& ui;
  int exitCode = kExitOk;
  bool quiet = false;
};

void AddOrlixCommands(CLI::App& app, OrlixContext& context);

}  // namespace velt::orlix
