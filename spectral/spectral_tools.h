// The soundtree descriptors of the noise-reduction tools, DeNoise (tool code 2) and DeHiss (tool code
// 3), and their registration with the catalog.
//
// Both leave the 48-byte DeNoiseRecord at the start of the 2048-byte parameter field (the rest of the
// field stays zero); they differ in name and in the parameter text (DeHiss shows a gain and no
// NoisePrint). Descriptors are small values; making one allocates only its strings. Not thread-safe
// per object; the catalog is filled once at start-up and only read afterwards.
#pragma once

#include <string>

#include "soundtree/tool_descriptor.h"
#include "spectral/denoise_record.h"

namespace velt {

class NoiseReductionDescriptor final : public ToolDescriptor {
 public:
  // code is ToolCode::DeNoise or ToolCode::DeHiss.
  explicit NoiseReductionDescriptor(ToolCode code, DeNoiseRecord record = {});

  ToolCode Code() const override { return code_; }
  std::string Name() const override { return ToolName(code_); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override;
  const DeNoiseRecord& Record() const { return record_; }

 private:
  ToolCode code_;
  DeNoiseRecord record_;
};

// DeNoise and DeHiss.
void RegisterSpectralTools(ToolCatalog& catalog);

class ToolRegistry;
// DeNoise and DeHiss, for running through a RunSession.
void AddSpectralTools(ToolRegistry& registry);

}  // namespace velt
