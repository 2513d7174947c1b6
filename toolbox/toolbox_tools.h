// Registers the descriptors of the toolbox's tools with the soundtree's catalog: the equalizer (4),
// the five filters (5 to 9), Fade In and Fade Out (10, 11), Resample / Trim length (15), Stereo (18),
// Mono (19) and CD Format (20); Reverse (16) has no record and describes itself by its name.
#pragma once

namespace velt {

class ToolCatalog;
class ToolRegistry;

void RegisterToolboxTools(ToolCatalog& catalog);
// The toolbox's tools, one line each.
void AddToolboxTools(ToolRegistry& registry);

}  // namespace velt
