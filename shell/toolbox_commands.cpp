/*
 * Registers the filter, equalizer, rate and conversion commands on the app in one call.
 */
#include "shell/toolbox_commands.h"

namespace velt::shell {

void AddToolboxCommands(CLI::App& app, ShellContext& context) {
  AddFilterCommand(app, context);
  AddEqualizerCommands(app, context);
  AddRateCommands(app, context);
  AddConversionCommands(app, context);
}

}  // namespace velt::shell
