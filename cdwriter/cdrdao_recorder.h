// Writing a disc through cdrdao: the device side of the CD writer on Linux.
//
// The TOC (see toc_writer.h) is handed to `cdrdao write` (or `simulate`), which finds the recorder,
// writes disc at once and reports as it goes. Its report is turned into the writer's stages ("Writing
// lead-in track", "Writing track #%d", "Writing lead-out track") and the fraction written; a run that
// ends well shows "Write to CD successfully completed.", one that finds no recorder "Unable to find a
// known CD-Recorder device!". cdrdao runs in its own process group so that a terminal's Ctrl-C reaches
// only this program, which then stops cdrdao with SIGQUIT, the signal cdrdao documents as leaving the
// recorder usable. Blocks until cdrdao has ended. Not thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "cdwriter/stage_progress.h"
#include "core/run_status.h"

namespace velt {
class UserInterface;
}

namespace velt::cd {

struct RecorderOptions {
  std::string program = "cdrdao";
  std::string device;  // empty: cdrdao's own choice
  int speed = 0;       // 0: the recorder's choice
  bool simulate = false;
  bool eject = false;
};

RunStatus WriteWithCdrdao(const std::string& tocPath, const RecorderOptions& options, UserInterface& ui,
                          StageProgress& progress);

// Reads one line of cdrdao's report: the stage it announces, the fraction written, or neither.
struct RecorderLine {
  std::string stage;       // empty when the line names none
  double fraction = -1.0;  // below 0 when the line gives none
  bool finished = false;   // "Writing finished successfully." or its simulation twin
  bool noDevice = false;   // the line says no recorder could be set up
};
RecorderLine ReadRecorderLine(std::string_view line);

}  // namespace velt::cd
