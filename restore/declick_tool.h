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
// The rows' values written into the restoration settings (the switches as 0/1 fields).
void ApplyRestorationValues(const ParameterValues& values, RestorationParameters& parameters);

const ParameterTable& DeClickParameterTable();
std::unique_ptr<Tool> MakeDeClickTool();

}  // namespace velt
