// Running a tool from the workstation: its dialog over the window, then the run session with the
// progress window, the report in a box, and the result's path for the caller to open in a window.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "run/run_range.h"
#include "run/run_session.h"

namespace velt {
class ToolCatalog;
class ToolRegistry;
class UserInterface;
}  // namespace velt

namespace velt::desk {

// Every processing tool and every soundtree record, made once for the program run.
const ToolRegistry& DeskTools();
const ToolCatalog& DeskCatalog();

// What a command runs a tool on: the processing source and, when one is marked, its block.
struct DeskTarget {
  std::string source;
  std::optional<RunRange> block{};
  // Where the cursor stands: previews and test runs take the stretch around it.
  std::int64_t cursor = 0;
  // The window marked as processing destination, if any: the output file the dialog proposes (the
  // DeClick result DeDurev repairs).
  std::string destination{};
};

// What a dialog asked for, ready for the session.
struct DeskRun {
  std::string toolKey;
  ParameterValues values;
  SessionRequest request;
};

// Runs a tool through a RunSession with the progress window over parent; the report of a
// whole-file run is shown as information. Refuses (nullopt, nothing run) while another run shows
// its progress window.
std::optional<RunOutcome> RunDeskRequest(QWidget* parent, UserInterface& ui, const DeskRun& run);

// The path a finished run leaves to open in a window: the destination, or the source of a tool that
// works in place; nullopt when the run was refused, cancelled, failed or had nothing to do.
std::optional<std::string> ResultPath(const Tool& tool, const RunOutcome& outcome);

// Shows the tool's dialog over parent, runs it through a RunSession with the progress window;
// returns the result soundfile to open in a window (nullopt: cancelled, refused or failed, reported).
std::optional<std::string> RunToolWithDialog(QWidget* parent, UserInterface& ui, const std::string& toolKey,
                                             const DeskTarget& target);

}  // namespace velt::desk
