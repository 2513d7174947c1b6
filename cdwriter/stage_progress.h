// Progress of a device run that goes through named stages ("Writing lead-in track",
// "Writing track #2", "Reading track #3"): the front end shows the stage as the bar's caption.
// The fraction reported is that of the whole run. Never allocates.
#pragma once

#include <string_view>

#include "core/progress.h"

namespace velt::cd {

class StageProgress : public Progress {
 public:
  virtual void Stage(std::string_view text) = 0;
};

// Adapts a plain Progress and drops the stages; for callers that show none.
class UnnamedStages final : public StageProgress {
 public:
  explicit UnnamedStages(Progress& progress) : progress_(progress) {}
  Flow Report(double fraction) override { return progress_.Report(fraction); }
  void Stage(std::string_view) override {}

 private:
  Progress& progress_;
};

}  // namespace velt::cd
