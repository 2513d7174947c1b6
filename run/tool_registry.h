// Every tool the programs know, by its command word. Each tool library adds its makers once at start-up
// (AddToolboxTools, AddRestorationTools, AddSpectralTools); afterwards the registry is only read. A
// front end, the Filter Builder or a batch runner makes any tool from here and runs it through a
// RunSession without code of its own for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/tool.h"

namespace velt {

class ToolRegistry {
 public:
  using Maker = std::function<std::unique_ptr<Tool>()>;

  void Add(Maker maker);
  // A new tool object for the word; null for a word no tool has.
  std::unique_ptr<Tool> Make(const std::string& key) const;
  // The words, in the order the tools were added.
  std::vector<std::string> Keys() const;

 private:
  struct Entry {
    std::string key;
    Maker maker;
  };
  std::vector<Entry> entries_;
};

}  // namespace velt
