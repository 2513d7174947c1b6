/*
 * Gives Tool its standard behaviour and the helpers tools share. The source format is read from
 * the file's header, and Prepare is handed to the frame. The run's files are opened one of two
 * ways: a whole-file run or a stretch gets a new empty destination that first receives the
 * source's chunks and a coding-history line; a range run reopens the frame's copy. The history
 * line is built from the tool's key and the values it was given.
 */
#include "run/tool.h"

#include "core/wave_file.h"

namespace velt {

// Keeps every format field of the source and drops the samples; 36 is the RIFF size of a canonical
// header whose fmt chunk is 16 bytes and whose data chunk is empty.
WaveHeader EmptyLike(const WaveHeader& format) {
  WaveHeader header = format;
  header.dataSize = 0;
  header.riffSize = 36;
  return header;
}

std::optional<WaveHeader> Tool::SourceFormat(const ParameterValues&, const std::string& source,
                                             UserInterface& ui) {
  // The probe reports an open failure through the user interface, so the caller only sees nullopt.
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
  // A whole-file run or a stretch starts from a new file; the && chain stops at the first step
  // that fails, so chunks are never carried into a destination whose header could not be set.
  if (run.stretchOnly || run.plan.range.WholeFile()) {
    return destination.Open(run.plan.destination, kOpenCreateReadWrite) &&
           destination.SetHeader(EmptyLike(source.Header())) && CarrySourceChunks(run, source, destination);
  }
  // A range run writes into the copy of the source the frame already made, so that file keeps its
  // own samples and chunks.
  return destination.Open(run.plan.destination, kOpenReadWrite);
}

bool CarrySourceChunks(const ToolRun& run, WaveFile& source, WaveFile& destination) {
  return destination.TakeChunksFrom(source, run.history);
}

std::string CodingHistoryText(const Tool& tool, const ParameterValues& values) {
  std::string text = "velt " + tool.Key();
  for (const ParameterSpec& row : tool.Parameters().Rows()) {
    // Rows with no value set are left out of the line.
    if (!values.Has(row.key)) continue;
    text += " " + row.key + "=";
    // Text rows go in as typed; any other row goes through Spell, so a value that hits an entry
    // appears as its word.
    text += row.kind == ParameterKind::Text ? values.Text(row.key) : row.Spell(values.Get(row.key));
  }
  // A line of coding history is comma-separated fields ending in CR LF: a name must not add either.
  for (char& ch : text) {
    if (ch == ',' || ch == '\r' || ch == '\n') ch = ' ';
  }
  return text;
}

}  // namespace velt
