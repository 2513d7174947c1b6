// Sample counts as the time text shown in every window, dialog and report.
#pragma once

#include <cstdint>
#include <string>

namespace velt {

// "1:02:03.000" from an hour on, "01:15.500" from a minute on, "0.500" below a minute.
// A rate of 0 or less gives "0.000".
std::string FormatTime(std::int64_t samples, std::int64_t samplesPerSec);

}  // namespace velt
