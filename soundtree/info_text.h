// The info view of a registered soundfile: its format and length, where it came from, the tool and
// parameters that made it, the steps of a chain and the tools applied to ranges of it since.
//
// The values are the system's texts; parameter texts come from each tool's descriptor and keep their
// "\r\n" line breaks and no-break spaces (U+00A0, as UTF-8). InfoText lays the lines out for a terminal
// (a label, then the value; the lines of a value indented under it). Reads the info file and the
// soundfile's size; writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velt {

class InfoRecord;
class ToolCatalog;

struct InfoLine {
  std::string key;    // a stable name for scripts, e.g. "processingTool"
  std::string label;  // e.g. "Processing tool"
  std::string value;
};

// The lines of the info view; a single "error" line when the info file cannot be read.
std::vector<InfoLine> InfoLines(const std::string& soundfile, const ToolCatalog& tools);
// The same lines as text, one "Label:  value" per line, "\n" between lines.
std::string InfoText(const std::string& soundfile, const ToolCatalog& tools);

// The processing parameters: the tool's parameter text, each history entry as "\r\n", its tool's name,
// ":\r\n" and its text, then "Local processing: " and the local tools' names joined by ", " and ".".
std::string ProcessingParameters(const InfoRecord& record, const ToolCatalog& tools);
// The text of the earlier DeClick record (tool code 0).
std::string OldDeClickText(const InfoRecord& record);
// A packed playing time as "%2ld hrs  %2ld min  %2ld sec", "%2ld min  %2ld sec", "%2ld sec", or
// "1 sec" for less than a second.
std::string PlayingTimeText(std::int32_t packed);

}  // namespace velt
