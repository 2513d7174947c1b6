#include "testsupport/programs.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace velt::testing {

namespace {

int ExitStatus(int waited) {
  return waited != -1 && WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
}

}  // namespace

ProgramOutcome RunProgram(const std::string& executable, const std::string& arguments,
                          const RunOptions& options) {
  std::string command;
  if (!options.folder.empty()) command += "cd " + Quoted(options.folder) + " || exit 127; ";
  command += options.prefix;
  // Through env, so that a prefix that runs the program (timeout) still sees one command. A program
  // under test never reads or writes the developer's own setup or edit state: unless the test names
  // folders of its own, both live in the run's folder.
  std::string environment = options.environment;
  const std::string home = options.folder.empty() ? std::string("/nonexistent") : options.folder;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
    if (environment.find(std::string(name) + "=") == std::string::npos)
      environment += " " + std::string(name) + "=" + Quoted(home + "/." + name);
  }
  command += "env " + environment + " ";
  command += executable + " " + arguments + " </dev/null 2>&1";

  ProgramOutcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    outcome.out.append(buffer.data(), got);
  outcome.status = ExitStatus(::pclose(pipe));
  return outcome;
}

bool Has(const ProgramOutcome& outcome, const std::string& text) {
  return outcome.out.find(text) != std::string::npos;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::vector<std::int16_t> CdrdaoShowData(const std::string& toc) {
  std::vector<std::int16_t> samples;
  FILE* pipe = ::popen(("cdrdao show-data " + Quoted(toc) + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return samples;
  long index = 0, left = 0, right = 0;
  char line[128];
  while (std::fgets(line, sizeof line, pipe)) {
    if (std::sscanf(line, " %ld: %ld %ld", &index, &left, &right) == 3) {
      samples.push_back(static_cast<std::int16_t>(left));
      samples.push_back(static_cast<std::int16_t>(right));
    }
  }
  ::pclose(pipe);
  return samples;
}

}  // namespace velt::testing
