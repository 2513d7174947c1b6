// Every tool library's records and tools in one place, for the programs and the tests that need all.
#pragma once

namespace velt {
class ToolCatalog;
class ToolRegistry;
}  // namespace velt

namespace velt::shell {

// The soundtree descriptors of every tool code.
void RegisterAllRecords(ToolCatalog& catalog);
// Every processing tool, by its command word.
void AddAllTools(ToolRegistry& registry);

}  // namespace velt::shell
