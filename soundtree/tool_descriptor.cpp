/*
 * Maps each tool code to its display name and makes descriptors through the catalog's registered
 * makers. When a code has no maker, the catalog falls back to a descriptor that knows only the
 * tool's name.
 */
#include "soundtree/tool_descriptor.h"

namespace velt {

std::string ToolName(ToolCode code) {
  switch (code) {
    case ToolCode::DeClickOld:
    // Both DeClick codes show the same name.
    case ToolCode::DeClick:
      return "DeClick";
    case ToolCode::DeNoise:
      return "DeNoise";
    case ToolCode::DeHiss:
      return "DeHiss";
    case ToolCode::Equalizer:
      return "Equalizer";
    case ToolCode::LowPass:
      return "LowPass Filter";
    case ToolCode::HighPass:
      return "HighPass Filter";
    case ToolCode::BandPass:
      return "BandPass Filter";
    case ToolCode::BandStop:
      return "BandStop Filter";
    case ToolCode::Notch:
      return "Notch Filter";
    case ToolCode::FadeIn:
      return "Fade In";
    case ToolCode::FadeOut:
      return "Fade Out";
    case ToolCode::Duplicate:
      return "Duplicate";
    case ToolCode::DeDurev:
      return "DeDurev";
    case ToolCode::Resample:
      return "Resample";
    case ToolCode::Reverse:
      return "Reverse";
    case ToolCode::UserDefined:
      return "User-defined filter";
    case ToolCode::Stereo:
      return "Stereo";
    case ToolCode::Mono:
      return "Mono";
    case ToolCode::CdFormat:
      return "CD Format";
    case ToolCode::None:
    // None, Unknown and any value outside the enum reach the return below and show "Unknown".
    case ToolCode::Unknown:
      break;
  }
  return "Unknown";
}

std::unique_ptr<ToolDescriptor> ToolCatalog::Make(ToolCode code) const {
  if (auto it = makers_.find(code); it != makers_.end()) return it->second();
  // Without a maker, the descriptor writes an all-zero record and shows only the name.
  return std::make_unique<NamedToolDescriptor>(code, ToolName(code));
}

std::unique_ptr<ToolDescriptor> ToolCatalog::Read(ToolCode code, const ParameterRecord& field) const {
  auto descriptor = Make(code);
  // A false return leaves the descriptor with its defaults, and it is returned either way.
  descriptor->ReadRecord(field);
  return descriptor;
}

}  // namespace velt
