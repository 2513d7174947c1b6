/*
 * Implements the DeNoise and DeHiss descriptors, which share one class and one DeNoiseRecord and
 * differ only by tool code. Both are registered twice: as descriptor factories in a ToolCatalog
 * and as runnable tools in a ToolRegistry.
 */
#include "spectral/spectral_tools.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <optional>

#include "run/tool_registry.h"
#include "spectral/noise_tools.h"

namespace velt {

NoiseReductionDescriptor::NoiseReductionDescriptor(ToolCode code, DeNoiseRecord record)
    : code_(code), record_(std::move(record)) {
  assert((code == ToolCode::DeNoise || code == ToolCode::DeHiss) && "a noise-reduction tool code");
  // DeHiss has no NoisePrint; its name field stays zero whatever the caller left in the record.
  if (code_ == ToolCode::DeHiss) record_.noisePrintName.clear();
}

void NoiseReductionDescriptor::WriteRecord(ParameterRecord& field) const {
  // Zeroing first keeps every byte past the encoded record at zero, whatever the field held
  // before.
  field.fill(0);
  const auto bytes = record_.Encode();
  std::copy(bytes.begin(), bytes.end(), field.begin());
}

bool NoiseReductionDescriptor::ReadRecord(const ParameterRecord& field) {
  const std::optional<DeNoiseRecord> read = DeNoiseRecord::Decode(field);
  // A field that does not decode leaves the current record untouched.
  if (!read) return false;
  record_ = *read;
  return true;
}

std::string NoiseReductionDescriptor::ParameterText() const {
  return code_ == ToolCode::DeHiss ? DeHissParameterText(record_) : DeNoiseParameterText(record_);
}

void RegisterSpectralTools(ToolCatalog& catalog) {
  for (ToolCode code : {ToolCode::DeNoise, ToolCode::DeHiss}) {
    // code is captured by value, so each factory makes a descriptor of its own code with a default
    // record.
    catalog.Register(code, [code] { return std::make_unique<NoiseReductionDescriptor>(code); });
  }
}

void AddSpectralTools(ToolRegistry& registry) {
  registry.Add([] { return MakeNoiseTool(NoiseTool::DeNoise); });
  registry.Add([] { return MakeNoiseTool(NoiseTool::DeHiss); });
}

}  // namespace velt
