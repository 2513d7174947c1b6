// velt denoise and velt dehiss: wideband noise reduction into a new soundfile, against the current
// NoisePrint (DeNoise) or a flat hiss level (DeHiss), over the whole file or a range, or as a test run
// on a few seconds around a position.
#pragma once

#include "shell/command.h"

namespace velt::shell {

// Adds both commands.
void AddDeNoiseCommands(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
