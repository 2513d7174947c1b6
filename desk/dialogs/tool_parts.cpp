#include "desk/dialogs/tool_parts.h"

#include "desk/tool_dialog.h"
#include "desk/tool_runner.h"

namespace velt::desk {

void AddToolParts(ToolDialog&, const DeskTarget&, UserInterface&) {}

}  // namespace velt::desk
