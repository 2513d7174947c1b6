// DeDurev's parameters, described once: the restoration values DeClick has, checked in the dialog's
// order with its words (the threshold too: the detector acts besides the marks).
//
// The run itself keeps its own frame (DeDurevRun: the scan of the detection file, the trimming
// question, the comparison versions of a range run and the registration of an accepted result), so
// DeDurev does not run through the run session.
#pragma once

#include "run/parameter_table.h"

namespace velt {

const ParameterTable& DeDurevParameterTable();

}  // namespace velt
