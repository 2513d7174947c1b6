// A progress bar on the terminal, and Ctrl-C as the user's Break.
//
// While a BreakScope is alive, SIGINT does not kill the program: it sets a flag that the next
// progress report turns into Flow::Stop, so the run closes what it wrote and reports
// "Processing interrupted by user.". A second Ctrl-C while the flag is pending ends the program.
#pragma once

#include <cstdio>
#include <string>

#include "core/progress.h"

namespace velt::shell {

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
  // The bar is drawn only when out is a terminal; otherwise the run is quiet.
  explicit TerminalProgress(std::string label, std::FILE* out = stderr);
  ~TerminalProgress() override;

  Flow Report(double fraction) override;
  // Clears the bar's line.
  void Finish();

 private:
  std::string label_;
  std::FILE* out_;
  bool visible_;
  int lastPermille_ = -1;
};

}  // namespace velt::shell
