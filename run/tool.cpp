#include "run/tool.h"

#include "core/wave_file.h"

namespace velt {

WaveHeader EmptyLike(const WaveHeader& format) {
  WaveHeader header = format;
  header.dataSize = 0;
  header.riffSize = 36;
  return header;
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
