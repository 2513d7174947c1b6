// A progress bar on the terminal, and Ctrl-C as the user's Break.
//
// While a BreakScope is alive, SIGINT does not kill the program: it sets a flag that the next
// progress report turns into Flow::Stop, so the run closes what it wrote and reports
// "Processing interrupted by user.". A second Ctrl-C while the flag is pending ends the program.
#pragma once

#include <cstdio>
#include <string>

#include "core/progress.h"

namespace velt {

class BreakScope {
 public:
  BreakScope();
  ~BreakScope();
  BreakScope(const BreakScope&) = delete;
  BreakScope& operator=(const BreakScope&) = delete;

  static bool Requested();
  static void Reset();
};

class TerminalProgress final : public Progress {
 public:
  // The bar is drawn only when out is a terminal and quiet is off; otherwise the run is silent.
  explicit TerminalProgress(std::string label, std::FILE* out = stderr, bool quiet = false);
  ~TerminalProgress() override;

  Flow Report(double fraction) override;
  // The caption in front of the bar (a stage of a longer job).
  void SetLabel(std::string_view label);
  bool Visible() const { return visible_; }
  // Clears the bar's line.
  void Finish();

 private:
  std::string label_;
  std::FILE* out_;
  bool visible_;
  int lastPermille_ = -1;
};

}  // namespace velt
