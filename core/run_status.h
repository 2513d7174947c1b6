// How a tool's run ended. The numeric codes that other parts of the system expose (0 / -1 / 1 for the
// restoration engines, 0 / 1 / other for the toolbox) come from one mapping at the boundary.
#pragma once

namespace velt {

enum class RunStatus {
  Done,         // reached its end
  BrokenOff,    // the user's Break; what was written so far stays and is closed properly
  OutOfMemory,  // the work buffers could not be had; nothing was written
  DiskFull,     // a block could not be written
  Failed,       // any other failure; the reason was reported
};

}  // namespace velt
