// velt denoise and velt dehiss: wideband noise reduction into a new soundfile, against the current
// NoisePrint (DeNoise) or a flat hiss level (DeHiss), over the whole file or a range, or as a test run
// on a few seconds around a position.
#pragma once

#include <optional>
#include <string>

#include "shell/command.h"
#include "spectral/noise_reduction_settings.h"

namespace velt::shell {

// Adds both commands.
void AddDeNoiseCommands(CLI::App& app, ShellContext& context);

// A list entry as the command line takes it: the label in any letter case, with or without its blank
// or with a hyphen for it ("very-small", "Very small", "VerySmall"). carving selects the Frequency
// carving list, which starts with "None". nullopt when the text names no entry.
std::optional<int> ParseListChoice(const std::string& text, bool carving);

// The Weight (DeNoise) or Gain (DeHiss) as given: a list entry (its preset; *listIndex is the entry) or
// a number (*listIndex is the entry the dialog would show for it). nullopt when it is neither. Limits
// are checked later, with the dialog's checks.
std::optional<float> ParseNoiseValue(NoiseTool tool, const std::string& text, int* listIndex);

}  // namespace velt::shell
