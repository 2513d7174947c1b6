// The progress of one run: the percentage shown (0..101, 101 meaning "done") and the Break.
//
// An engine reports fractions through a Progress; RunProgress turns them into percentages the way
// the progress window does and passes them to the front end's Progress (a terminal bar, a dialog),
// whose Flow::Stop is the user's Break. Once broken off, it stays broken off.
#pragma once

#include "core/progress.h"

namespace velt {

class RunProgress final : public Progress {
 public:
  // wholeFile: a fraction of exactly 1.0 then shows 101, which the window takes as "done".
  RunProgress(Progress& frontEnd, bool wholeFile) : frontEnd_(frontEnd), wholeFile_(wholeFile) {}

  Flow Report(double fraction) override;

  int Percent() const { return percent_; }
  bool Aborted() const { return aborted_; }

 private:
  Progress& frontEnd_;
  bool wholeFile_;
  int percent_ = 0;
  bool aborted_ = false;
};

}  // namespace velt
