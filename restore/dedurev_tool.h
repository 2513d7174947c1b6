// DeDurev as a tool of the run session: its parameter table (the restoration values DeClick has,
// checked in the dialog's order with its words, then the "Large blocks" choice, the version a range
// run accepts and the name the compared versions are kept under) and the tool that runs DeDurevRun.
//
// DeDurev repairs an existing destination (a DeClick result) from its edited detection file, so it
// keeps its own frame: DeDurevRun scans the detection file, asks before trimming, writes a range
// run's versions and registers an accepted result itself. The session hands it the files as asked
// (RunOptions::ownFrame); the tool's CheckRun scans the detection file first so that a "Large blocks"
// choice the marks do not allow is refused before anything runs.
#pragma once

#include <memory>

#include "run/parameter_table.h"
#include "run/tool.h"

namespace velt {

const ParameterTable& DeDurevParameterTable();
std::unique_ptr<Tool> MakeDeDurevTool();

}  // namespace velt
