// DeNoise and DeHiss as tools of the run session: their parameter tables (the Weight or Gain with
// the five list words, frame size, smoothing range, overlay and frequency carving as lists, and for
// DeNoise the NoisePrint to make current) and the tool that runs the noise reducer over a prepared
// plan, a range of a copy of the source, or a stretch alone (the test run).
#pragma once

#include <limits>
#include <memory>

#include "run/parameter_table.h"
#include "run/tool.h"
#include "spectral/noise_reduction_settings.h"

namespace velt {

// The DeHiss gain that asks the run to measure the hiss of the source (the command line's default):
// no number the user can type, only the word "measured".
inline constexpr double kMeasuredGain = -std::numeric_limits<double>::infinity();

const ParameterTable& NoiseParameterTable(NoiseTool tool);
// The command word, "denoise" or "dehiss", and the caption, "DeNoise" or "DeHiss".
const char* NoiseToolKey(NoiseTool tool);
const char* NoiseToolCaption(NoiseTool tool);
// The table key of the Weight (DeNoise) or Gain (DeHiss).
const char* NoiseValueKey(NoiseTool tool);
// The settings the values give; the value's list entry is the one the dialog would show for it.
NoiseReductionSettings NoiseSettingsOf(NoiseTool tool, const ParameterValues& values);

std::unique_ptr<Tool> MakeNoiseTool(NoiseTool tool);

}  // namespace velt
