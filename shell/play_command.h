#pragma once

#include <cstdint>
#include <string>

#include "shell/command.h"

namespace velt::shell {

// velt play FILE [--range A:B | --from POS | --local POS] [--loop] [--channel left|right] [--device NAME]
// velt play --mix A B [--from POS]
// velt devices
void AddPlayCommands(CLI::App& app, ShellContext& context);

// Plays a soundfile a command has just written (a preview, a test run's result, a recording) through
// the setup's play device (or the one named), frames first to last (included; -1: to the end), in buffers of
// 1/5 s (a file without a window) or of the setup's buffers per second: the time heard on stderr at a
// terminal, Space or Esc stops, Ctrl-C stops with exit status 3. Returns the exit status.
int PlayWrittenFile(TerminalUserInterface& ui, const std::string& path, std::int64_t first = 0,
                    std::int64_t last = -1, bool ownFile = false, const std::string& deviceName = {});

}  // namespace velt::shell
