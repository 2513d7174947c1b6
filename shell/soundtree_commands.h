#pragma once

#include <string>

#include "shell/command.h"

namespace velt::shell {

// velt register FILE [--name NAME] [--copy|--rename] [--yes]
// velt tree FILE [--json]
// velt rm MEMBER [--tree] [--yes]
// velt refresh FILE
void AddSoundtreeCommands(CLI::App& app, ShellContext& context);

// The soundtree part of `velt info`: the info view's lines indented by four, for a registered file (nothing
// for an unregistered one); and the same as a JSON object ("" when unregistered).
std::string SoundtreeInfoText(const std::string& soundfile, const ToolCatalog& tools);
std::string SoundtreeInfoJson(const std::string& soundfile, const ToolCatalog& tools);

}  // namespace velt::shell
