// The parts of a tool's dialog that its table cannot describe: pictures of a filter's response,
// test runs and previews, the NoisePrint group. Added once the generic rows are in place.
#pragma once

namespace velt {
class UserInterface;
}

namespace velt::desk {

class ToolDialog;
struct DeskTarget;

// Adds the parts the tool of the dialog has; nothing for a tool whose table says everything.
void AddToolParts(ToolDialog& dialog, const DeskTarget& target, UserInterface& ui);

}  // namespace velt::desk
