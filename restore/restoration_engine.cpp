/*
 * Maps run statuses to the engine's codes and drives one run: Run clears the figures and the
 * caller's result, resolves the range, then calls Check, Configure, Process and Finish in that
 * order, and copies the figures into the RunResult.
 */
#include "restore/restoration_engine.h"

#include "core/progress.h"

namespace velt {

// DiskFull and Failed both give 2; callers tell them apart through Status(). The return after the
// switch covers a value outside the enumerators.
int EngineCode(RunStatus status) {
  switch (status) {
    case RunStatus::Done:
      return kEngineDone;
    case RunStatus::BrokenOff:
      return kEngineBrokenOff;
    case RunStatus::OutOfMemory:
      return kEngineOutOfMemory;
    case RunStatus::DiskFull:
    case RunStatus::Failed:
      return kEngineFailed;
  }
  return kEngineFailed;
}

void RestorationEngine::SetProgressCallback(Progress* callback) {
  callback_ = callback;
  callbackSet_ = true;
}

int RestorationEngine::Run(const RestorationParameters& parameters, RunResult& result,
                           const RestorationFiles& files, Progress* progressWindow) {
  figures_ = RunFigures{};
  result = RunResult{};
  const std::int64_t rangeStart = parameters.rangeGiven ? parameters.rangeStart : -1;
  const std::int64_t rangeEnd = parameters.rangeGiven ? parameters.rangeEnd : -1;
  // A report is wanted only when the run covers the whole file (no range, so start is -1) and no
  // callback was ever set.
  reportWanted_ = rangeStart == -1 && !callbackSet_;
  if (!Check()) {
    // Finish runs even when Check fails, so whatever Check took is given back; the result stays
    // zeroed.
    Finish();
    status_ = RunStatus::OutOfMemory;
    return EngineCode(status_);
  }
  Configure(parameters, files);
  // Once a callback has been set it replaces the window passed in, even when that callback is
  // null.
  progress_ = callbackSet_ ? callback_ : progressWindow;
  if (callbackSet_ && progress_) progress_->Report(0.0);
  status_ = Process(rangeStart, rangeEnd, reportWanted_);
  Finish();
  progress_ = nullptr;
  result.ratio = static_cast<float>(figures_.Ratio());
  result.interventions = static_cast<std::int32_t>(figures_.interventions);
  result.interrupted = figures_.interrupted ? 1 : 0;
  return EngineCode(status_);
}

}  // namespace velt
