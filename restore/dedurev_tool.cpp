#include "restore/dedurev_tool.h"

#include <string>
#include <utility>
#include <vector>

#include "restore/declick_tool.h"

namespace velt {

const ParameterTable& DeDurevParameterTable() {
  static const ParameterTable table = [] {
    std::vector<ParameterSpec> rows = RestorationParameterRows();
    // What the values mean when the marks decide.
    const std::pair<const char*, const char*> help[] = {
        {"smoothing", "Smoothing factor"},
        {"threshold", "Threshold of the detector, which acts besides the marks"},
        {"max-alarm", "Maximum length of detection alarms; marked alarms longer than this are trimmed"},
        {"no-detection", "Only the marks decide; the detector stays silent"},
    };
    for (ParameterSpec& row : rows) {
      for (const auto& [key, text] : help) {
        if (row.key == key) row.help = text;
      }
    }
    return ParameterTable(std::move(rows));
  }();
  return table;
}

}  // namespace velt
