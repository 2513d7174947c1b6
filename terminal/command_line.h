// Running a command-line program's CLI11 application: --help and --version print and succeed, a wrong
// command line exits with kExitUsage after CLI11's explanation, and otherwise the status is what the
// command that ran left in exitCode.
#pragma once

#include <CLI/CLI.hpp>

#include "terminal/exit_codes.h"

namespace velt {

inline int ParseAndRun(CLI::App& app, int argc, char** argv, const int& exitCode) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  return exitCode;
}

}  // namespace velt
