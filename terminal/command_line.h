// Running a command-line program's CLI11 application: --help and --version print and succeed, a wrong
// command line exits with kExitUsage after CLI11's explanation (a mistyped command gets the closest
// one named), and otherwise the status is what the command that ran left in exitCode.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "terminal/exit_codes.h"

namespace velt {

// "'declik' is not a velt command; did you mean 'declick'?" for the first word on the command line that
// should name a command and names none; empty when every such word is a command.
std::string UnknownCommand(const CLI::App& app, int argc, const char* const* argv);

int ParseAndRun(CLI::App& app, int argc, char** argv, const int& exitCode);

}  // namespace velt
