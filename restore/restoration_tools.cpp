#include "restore/restoration_tools.h"

#include <memory>

#include "restore/declick_record.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

void RegisterRestorationTools(ToolCatalog& catalog) {
  catalog.Register(ToolCode::DeClick, [] { return std::make_unique<DeClickDescriptor>(ToolCode::DeClick); });
  catalog.Register(ToolCode::DeClickOld,
                   [] { return std::make_unique<DeClickDescriptor>(ToolCode::DeClickOld); });
}

}  // namespace velt
