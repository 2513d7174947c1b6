// Registers the descriptors of the restoration tools (DeClick under codes 21 and 1; DeDurev, which
// leaves no record, describes itself by name).
#pragma once

namespace velt {

class ToolCatalog;

void RegisterRestorationTools(ToolCatalog& catalog);

}  // namespace velt
