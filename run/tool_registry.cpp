/*
 * Maps command words to makers, in the order the makers were added.
 */
#include "run/tool_registry.h"

#include <cassert>

namespace velt {

void ToolRegistry::Add(Maker maker) {
  // The maker is called once here only to learn the key; that tool object is dropped.
  std::string key = maker()->Key();
  // The assert holds only in debug builds; otherwise a repeated word is added, and Make goes on
  // returning the first maker for it.
  assert(!Make(key) && "two tools with one word");
  entries_.push_back({std::move(key), std::move(maker)});
}

std::unique_ptr<Tool> ToolRegistry::Make(const std::string& key) const {
  for (const Entry& entry : entries_) {
    // Each call runs the maker again, so every caller gets a tool object of its own.
    if (entry.key == key) return entry.maker();
  }
  return nullptr;
}

std::vector<std::string> ToolRegistry::Keys() const {
  std::vector<std::string> keys;
  for (const Entry& entry : entries_)
    keys.push_back(entry.key);
  return keys;
}

}  // namespace velt
