#include "run/tool.h"

#include "core/wave_file.h"

namespace velt {

WaveHeader EmptyLike(const WaveHeader& format) {
  WaveHeader header = format;
  header.dataSize = 0;
  header.riffSize = 36;
  return header;
}

std::optional<WaveHeader> Tool::SourceFormat(const ParameterValues&, const std::string& source,
                                             UserInterface& ui) {
  WaveFile probe(&ui);
  if (!probe.Open(source, kOpenRead)) return std::nullopt;
  return probe.Header();
}

std::optional<RunPlan> Tool::Prepare(ProcessingRun& frame, const std::string& source,
                                     const std::string& destination, RunRange range,
                                     const RunOptions& options, UserInterface&) {
  return frame.Prepare(source, destination, range, options);
}

bool OpenRunFiles(const ToolRun& run, WaveFile& source, WaveFile& destination) {
  if (!source.Open(run.plan.source, kOpenRead)) return false;
  if (run.stretchOnly || run.plan.range.WholeFile()) {
    return destination.Open(run.plan.destination, kOpenCreateReadWrite) &&
           destination.SetHeader(EmptyLike(source.Header()));
  }
  return destination.Open(run.plan.destination, kOpenReadWrite);
}

}  // namespace velt
