// DeClick as a tool of the run session: its parameter table (the dialog's values, checked in the
// dialog's order with its words) and the tool that runs the click-restoration engine over a prepared
// plan, writing the detection file beside the destination.
#pragma once

#include <memory>
#include <vector>

#include "run/parameter_table.h"
#include "run/tool.h"

namespace velt {

struct RestorationParameters;

// The rows DeClick and DeDurev share: smoothing, threshold, postfiltering and the maximum alarm
// length (in the order the dialog checks them), and the switches that turn the three stages off.
// Defaults come from RestorationParameters{}.
std::vector<ParameterSpec> RestorationParameterRows();
// The rows' values written into the restoration settings (the switches as 0/1 fields), for a source at
// this rate: a maximum alarm length of "auto" becomes the samples of that rate.
void ApplyRestorationValues(const ParameterValues& values, RestorationParameters& parameters,
                            int samplesPerSec);
// The maximum alarm length "auto" stands for: 50 samples up to 44.1 kHz, as always; above, the same
// time (1.13 ms, the length of the clicks of a worn disc), at most the 100 samples the setting allows.
inline constexpr double kAutoAlarmLength = -1;
int AutoAlarmLength(int samplesPerSec);

const ParameterTable& DeClickParameterTable();
std::unique_ptr<Tool> MakeDeClickTool();

}  // namespace velt
