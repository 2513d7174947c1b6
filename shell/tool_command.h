// Every processing tool on the command line the same way: its options come from the tool's parameter
// table, the run goes through the one run session, and the outcome is shown in one shape (the
// report and a line of what was written, or the figures as JSON) with one set of exit codes.
//
// A command adds only what is its own: extra options that fill parameter values (--gains fills the
// equalizer's ten bands), and checks of its own before the run.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "run/run_session.h"
#include "run/tool.h"
#include "shell/command.h"

namespace velt::shell {

using ToolMaker = std::function<std::unique_ptr<Tool>()>;

// What a tool command reads from its command line besides the table's values.
struct ToolCommandLine {
  std::string source;
  std::string destination;
  std::string detection;
  std::string range;
  std::string previewAt;
  double localTime = 5.0;
  bool play = false;  // play the preview (or test run's result) once written
  bool yes = false;
  bool replace = false;  // an existing destination (and detection file) the user named may be replaced
  bool overwrite = false;
  bool copyMissing = false;
  bool process = false;
  bool registerSource = false;
  bool noRegister = false;
  std::map<std::string, std::string> given;  // table keys to the words typed
  std::map<std::string, bool> switches;      // switch keys that were given
};

struct ToolCommandText {
  std::string summary;          // one line, for the list of commands
  std::string sourceHelp;       // empty: the standard words
  std::string destinationHelp;  // empty: the standard words
  std::string footer;           // notes and examples, after the limits
};

// Hooks of a command: fill values from options of its own (after the table's), refuse with a message
// (returning false, exit status 2).
using ValueHook = std::function<bool(const ToolCommandLine&, ParameterValues&, UserInterface&)>;

struct ToolCommand {
  CLI::App* app = nullptr;
  // What the command line gave; a command's own options write into it before the callback runs.
  std::shared_ptr<ToolCommandLine> line;
};

// A command's own kind of run beside the session's whole-file and range runs (DeNoise's test run):
// asked after the values were read and checked by the hook; an exit status ends the command there.
using OwnRun = std::function<std::optional<int>(const ToolCommandLine&, Tool&, const ParameterValues&)>;

ToolCommand AddToolCommand(CLI::App& parent, ShellContext& context, ToolMaker make,
                           const ToolCommandText& text, ValueHook hook = {}, OwnRun ownRun = {});

// Whether the existing file the user named may be replaced: --replace, else a Yes typed at a terminal
// (-y does not answer it); without a terminal, no. Asks with the session's question key.
bool ReplaceNamedFile(ShellContext& context, const ToolCommandLine& line, const std::string& path);
// The refusal of a run that would have replaced an existing file (exit status 4).
void ReportKeptFile(UserInterface& ui, const std::string& path);

// The exit status and the printed outcome of a run.
int ShowOutcome(ShellContext& context, const Tool& tool, const ParameterValues& values,
                const RunOutcome& outcome);

}  // namespace velt::shell
