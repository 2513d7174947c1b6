// A progress display that remembers whether the user broke the work off, so that a command can tell a
// Break (exit status 3) from a failure.
#pragma once

#include "core/progress.h"

namespace velt::shell {

class WatchedProgress final : public Progress {
 public:
  explicit WatchedProgress(Progress& inner) : inner_(inner) {}
  Flow Report(double fraction) override {
    const Flow flow = inner_.Report(fraction);
    if (flow == Flow::Stop) stopped_ = true;
    return flow;
  }
  bool Stopped() const { return stopped_; }

 private:
  Progress& inner_;
  bool stopped_ = false;
};

}  // namespace velt::shell
