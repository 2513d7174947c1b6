// Running a built program (velt, orlix) or a peer (cdrdao) from a test, as a user would from a
// shell, and reading what it printed. Each call starts a shell (popen) and waits for it; the output is
// collected in memory, so keep it to what a command prints, not audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velt::testing {

struct ProgramOutcome {
  // The exit status as the shell reports it (128 + n for a program ended by signal n); -1 when the shell
  // could not be started or was ended itself.
  int status = -1;
  std::string out;  // stdout and stderr as they came, interleaved
};

struct RunOptions {
  // The working folder; empty: the test's own.
  std::string folder{};
  // Shell assignments added to the program's environment: "VELT_DATA_DIR=/x TMPDIR=/y".
  std::string environment{};
  // Shell text before the program: commands that set up the shell ("ulimit -f 100; trap '' XFSZ; ") or a
  // command that runs the program ("timeout --preserve-status -s INT 0.4 ").
  std::string prefix{};
};

// Runs the executable with the arguments (shell words, quoted by the caller) and stdin closed, so that
// no terminal can answer a question; stderr goes with stdout.
ProgramOutcome RunProgram(const std::string& executable, const std::string& arguments,
                          const RunOptions& options = {});

// True when the program printed the text anywhere.
bool Has(const ProgramOutcome& outcome, const std::string& text);

// The text as one shell word, whatever it holds.
std::string Quoted(const std::string& text);

// The samples `cdrdao show-data` says a TOC file puts on the disc (left, right, ...), pregaps and
// padding included; empty when cdrdao cannot be run.
std::vector<std::int16_t> CdrdaoShowData(const std::string& toc);

}  // namespace velt::testing
