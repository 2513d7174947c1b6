// The restoration-engine interface that the DeClick and DeDurev runs drive.
//
// One engine object serves one run: Run calls Check (the work buffers), then Configure, Process and,
// in every case, Finish, and returns the codes the rest of the system knows: 0 the run reached its
// end, -1 the user broke it off, 1 the work buffers could not be had. A run that failed otherwise
// (a file could not be written, the numerics broke down, the input was too short) returns 2; its
// reason was reported through the UserInterface and Status() tells which it was.
//
// Progress: the front end's bar (for example a RunProgress over a terminal bar) is given to Run; a
// chain of tools sets a progress callback instead, after which the run reports through it, ends at
// 0.99 rather than 1.0 and wants no report. Engines never print: the caller shows the report from
// Figures() when ReportWanted(). Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_status.h"
#include "restore/restoration_parameters.h"
#include "run/run_report.h"

namespace velt {

class Progress;
class UserInterface;

// Restoration-engine result codes.
inline constexpr int kEngineDone = 0;
inline constexpr int kEngineBrokenOff = -1;
inline constexpr int kEngineOutOfMemory = 1;
inline constexpr int kEngineFailed = 2;

int EngineCode(RunStatus status);

struct RestorationFiles {
  std::string source;
  std::string destination;
  // The detection file: written by DeClick runs, read by DeDurev runs; empty for none.
  std::string detection;
  // The additional output file of the restored signal before postfiltering (raw PCM in the source's
  // format); written only when the parameters ask for it and the postfilter is active.
  std::string extraOutput;
  // Create the destination anew, holding only the range's frames (the range's first sample at frame
  // 0): DeDurev writes a range's result into a file of its own this way. Otherwise a whole-file run
  // creates the destination and a range run writes into the existing one, which must have the
  // source's format.
  bool separateDestination = false;
  // The run as a new destination's coding history names it ("velt declick threshold=6").
  std::string history{};
};

class RestorationEngine {
 public:
  explicit RestorationEngine(UserInterface& ui) : ui_(ui) {}
  virtual ~RestorationEngine() = default;
  RestorationEngine(const RestorationEngine&) = delete;
  RestorationEngine& operator=(const RestorationEngine&) = delete;

  // Runs the engine over the source (the range comes from parameters.rangeGiven/rangeStart/rangeEnd).
  int Run(const RestorationParameters& parameters, RunResult& result, const RestorationFiles& files,
          Progress* progressWindow = nullptr);
  // From now on the run reports through `callback` (which may be null for none), shows no report and
  // ends its progress at 0.99.
  void SetProgressCallback(Progress* callback);

  RunStatus Status() const { return status_; }
  const RunFigures& Figures() const { return figures_; }
  // The run was a whole-file run without a progress callback: the caller shows the report.
  bool ReportWanted() const { return reportWanted_; }

 protected:
  // Takes the work buffers; false (after reporting) when the run cannot start.
  virtual bool Check() = 0;
  virtual void Configure(const RestorationParameters& parameters, const RestorationFiles& files) = 0;
  // The block loop over [rangeStart, rangeEnd) (-1, -1: the whole file). Fills figures_.
  virtual RunStatus Process(std::int64_t rangeStart, std::int64_t rangeEnd, bool showReport) = 0;
  // Releases the buffers and closes what is still open.
  virtual void Finish() = 0;

  UserInterface& ui_;
  Progress* progress_ = nullptr;  // where Process reports; may be null
  RunFigures figures_;

 private:
  Progress* callback_ = nullptr;
  bool callbackSet_ = false;
  bool reportWanted_ = false;
  RunStatus status_ = RunStatus::Done;
};

}  // namespace velt
