/*
 * Gathers the restoration, spectral and toolbox libraries: RegisterAllRecords adds each library's
 * descriptors to a catalog, and AddAllTools adds each library's tools to a registry.
 */
#include "shell/all_tools.h"

#include "restore/restoration_tools.h"
#include "run/tool_registry.h"
#include "soundtree/tool_descriptor.h"
#include "spectral/spectral_tools.h"
#include "toolbox/toolbox_tools.h"

namespace velt::shell {

void RegisterAllRecords(ToolCatalog& catalog) {
  RegisterRestorationTools(catalog);
  RegisterSpectralTools(catalog);
  RegisterToolboxTools(catalog);
}

void AddAllTools(ToolRegistry& registry) {
  AddRestorationTools(registry);
  AddSpectralTools(registry);
  AddToolboxTools(registry);
}

}  // namespace velt::shell
