/*
 * Hooks the restoration tools into two lists: the catalog gets a DeClick descriptor factory for
 * each of its two codes, and the registry gets the makers of the runnable DeClick and DeDurev
 * tools.
 */
#include "restore/restoration_tools.h"

#include <memory>

#include "restore/declick_record.h"
#include "restore/declick_tool.h"
#include "restore/dedurev_tool.h"
#include "run/tool_registry.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

void RegisterRestorationTools(ToolCatalog& catalog) {
  catalog.Register(ToolCode::DeClick, [] { return std::make_unique<DeClickDescriptor>(ToolCode::DeClick); });
  catalog.Register(ToolCode::DeClickOld,
                   [] { return std::make_unique<DeClickDescriptor>(ToolCode::DeClickOld); });
}

void AddRestorationTools(ToolRegistry& registry) {
  registry.Add(MakeDeClickTool);
  registry.Add(MakeDeDurevTool);
}

}  // namespace velt
