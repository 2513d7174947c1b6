// Tool descriptors: how the soundtree stores and shows a tool's parameters without understanding them.
//
// For every tool code there is a descriptor that writes the tool's parameter record into the
// 2048-byte field of an info record, reads it back, gives the tool's display name and describes the
// parameters as text for the info view. The registry only ever meets records through descriptors.
//
// A ToolCatalog makes descriptors by code. Each library that owns tools registers its makers once at
// start-up (RegisterRestorationTools, RegisterSpectralTools, ...); a code with no maker registered
// describes itself by its name alone, which is also how "Duplicate", "Unknown" and "DeDurev" describe
// themselves. Makers are registered before use; afterwards the catalog is only read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "soundtree/tool_code.h"

namespace velt {

inline constexpr std::size_t kParameterRecordSize = 2048;
using ParameterRecord = std::array<std::uint8_t, kParameterRecordSize>;

class ToolDescriptor {
 public:
  virtual ~ToolDescriptor() = default;

  virtual ToolCode Code() const = 0;
  // The name shown as "Processing tool:".
  virtual std::string Name() const = 0;
  // Writes the record at the start of the field; the rest of the field is left zero.
  virtual void WriteRecord(ParameterRecord& field) const = 0;
  // Reads the record back; false when the field cannot hold one (the descriptor then keeps defaults).
  virtual bool ReadRecord(const ParameterRecord& field) = 0;
  // The parameters as the info view shows them; empty for a tool without parameters.
  virtual std::string ParameterText() const = 0;
};

// A descriptor of a tool that leaves no parameter record: its name is all there is to say.
class NamedToolDescriptor final : public ToolDescriptor {
 public:
  NamedToolDescriptor(ToolCode code, std::string name) : code_(code), name_(std::move(name)) {}
  ToolCode Code() const override { return code_; }
  std::string Name() const override { return name_; }
  void WriteRecord(ParameterRecord& field) const override { field.fill(0); }
  bool ReadRecord(const ParameterRecord&) override { return true; }
  std::string ParameterText() const override { return {}; }

 private:
  ToolCode code_;
  std::string name_;
};

// The tool names of the string table, by code ("DeClick", "DeNoise", ..., "Unknown" for codes out of
// range).
std::string ToolName(ToolCode code);

class ToolCatalog {
 public:
  using Maker = std::function<std::unique_ptr<ToolDescriptor>()>;

  void Register(ToolCode code, Maker maker) { makers_[code] = std::move(maker); }
  // A descriptor with default parameters for the code.
  std::unique_ptr<ToolDescriptor> Make(ToolCode code) const;
  // A descriptor holding the record stored in the field.
  std::unique_ptr<ToolDescriptor> Read(ToolCode code, const ParameterRecord& field) const;

 private:
  std::map<ToolCode, Maker> makers_;
};

}  // namespace velt
