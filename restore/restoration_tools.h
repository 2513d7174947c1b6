// Registers the descriptors of the restoration tools (DeClick under codes 21 and 1; DeDurev, which
// leaves no record, describes itself by name).
#pragma once

namespace velt {

class ToolCatalog;
class ToolRegistry;

void RegisterRestorationTools(ToolCatalog& catalog);
// DeClick and DeDurev, for running through a RunSession.
void AddRestorationTools(ToolRegistry& registry);

}  // namespace velt
