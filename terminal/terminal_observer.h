// The terminal's side of a run session: a progress bar captioned with the tool's name, and Ctrl-C as
// the user's Break for the time of the run.
#pragma once

#include <optional>
#include <string_view>

#include "run/run_session.h"
#include "terminal/terminal_progress.h"

namespace velt {

class TerminalObserver final : public RunObserver {
 public:
  explicit TerminalObserver(bool quiet = false) : quiet_(quiet) {}
  Progress& Begin(std::string_view caption) override {
    breakScope_.emplace();
    bar_.emplace(std::string(caption), stderr, quiet_);
    return *bar_;
  }
  void End() override {
    if (bar_) bar_->Finish();
    bar_.reset();
    breakScope_.reset();
  }

 private:
  bool quiet_;
  std::optional<BreakScope> breakScope_;
  std::optional<TerminalProgress> bar_;
};

}  // namespace velt
