/*
 * Fills two tables with the toolbox's tools. RegisterToolboxTools ties each stored ToolCode to a
 * factory for its parameter-record descriptor. AddToolboxTools adds a factory for every tool the
 * toolbox offers, including tools with no catalog entry here, such as Adjust sample rate, the RAW
 * conversions and Reverse. Each factory is a lambda or function that builds a fresh object on
 * every call.
 */
#include "toolbox/toolbox_tools.h"

#include <memory>

#include "run/tool_registry.h"
#include "soundtree/tool_descriptor.h"
#include "toolbox/combine_tools.h"
#include "toolbox/equalizer_engine.h"
#include "toolbox/fades.h"
#include "toolbox/filter_engine.h"
#include "toolbox/filter_parameters.h"
#include "toolbox/format_change.h"
#include "toolbox/format_conversions.h"
#include "toolbox/level_tools.h"
#include "toolbox/rate_operations.h"
#include "toolbox/raw_conversion.h"

namespace velt {

void RegisterToolboxTools(ToolCatalog& catalog) {
  catalog.Register(ToolCode::Equalizer, [] { return std::make_unique<EqualizerDescriptor>(); });
  for (ToolCode code :
       {ToolCode::LowPass, ToolCode::HighPass, ToolCode::BandPass, ToolCode::BandStop, ToolCode::Notch}) {
    // code is captured by value, so each of the five factories builds a FilterDescriptor for its
    // own code; one descriptor type serves all five filters.
    catalog.Register(code, [code] { return std::make_unique<FilterDescriptor>(code); });
  }
  // Trim length has no code of its own in this table; it shares the Resample descriptor, which
  // picks its name from its parameters.
  catalog.Register(ToolCode::Resample, [] { return std::make_unique<ResampleDescriptor>(); });
  catalog.Register(ToolCode::Stereo, [] { return std::make_unique<StereoDescriptor>(); });
  catalog.Register(ToolCode::Mono, [] { return std::make_unique<MonoDescriptor>(); });
  catalog.Register(ToolCode::FadeIn, [] { return std::make_unique<FadeDescriptor>(ToolCode::FadeIn); });
  catalog.Register(ToolCode::FadeOut, [] { return std::make_unique<FadeDescriptor>(ToolCode::FadeOut); });
  catalog.Register(ToolCode::CdFormat, [] { return std::make_unique<CdFormatDescriptor>(); });
}

void AddToolboxTools(ToolRegistry& registry) {
  for (const FilterKind kind : {FilterKind::LowPass, FilterKind::HighPass, FilterKind::BandPass,
                                FilterKind::BandStop, FilterKind::Notch}) {
    // Each lambda keeps its own filter kind, captured by value.
    registry.Add([kind] { return MakeFilterTool(kind); });
  }
  registry.Add(MakeEqualizerTool);
  registry.Add(MakeResampleTool);
  registry.Add(MakeAdjustRateTool);
  registry.Add(MakeTrimLengthTool);
  registry.Add(MakeMonoTool);
  registry.Add(MakeStereoTool);
  registry.Add(MakeCdFormatTool);
  registry.Add(MakeConvertTool);
  registry.Add(MakeRawToWavTool);
  registry.Add(MakeWavToRawTool);
  registry.Add(MakeReverseTool);
  // The direction is fixed inside each lambda, giving two fade tools from one maker.
  registry.Add([] { return MakeFadeTool(FadeDirection::In); });
  registry.Add([] { return MakeFadeTool(FadeDirection::Out); });
  for (const CombineKind kind : {CombineKind::Compare, CombineKind::Mix, CombineKind::Split,
                                 CombineKind::Unite, CombineKind::Crossfade}) {
    // As with the filters, each combine tool's kind is captured by value in its own lambda.
    registry.Add([kind] { return MakeCombineTool(kind); });
  }
}

}  // namespace velt
