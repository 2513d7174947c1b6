#pragma once

#include <string>

#include "shell/command.h"

namespace velt::shell {

// velt play FILE [--range A:B | --from POS | --local POS] [--loop] [--channel left|right] [--device NAME]
// velt play --mix A B [--from POS]
// velt devices
void AddPlayCommands(CLI::App& app, ShellContext& context);

// Plays a whole soundfile a command has just written (a preview, a test run's result) as a file
// without a window, in buffers of 1/5 s through the setup's play device: the time heard on stderr at a
// terminal, Space or Esc stops, Ctrl-C stops with exit status 3. Returns the exit status.
int PlayWrittenFile(TerminalUserInterface& ui, const std::string& path);

}  // namespace velt::shell
