// velt declick: removes clicks and crackle from a soundfile into a new one, with the detection file
// of every alarm beside it.
#pragma once

#include <CLI/CLI.hpp>

#include "shell/command.h"

namespace velt::shell {

void AddDeClickCommand(CLI::App& app, ShellContext& context);

}  // namespace velt::shell
